// The tone bank's settings, the carrying of each slot's phase from tone to tone, and the
// per-channel path of a buffer.
#include "filter/ToneBank.h"

#include <cmath>

#include "diagnostics/DSTrace.h"
#include "filter/DSAudio.h"
#include "filter/SampleWord.h"

namespace
{
// Channels are written in runs of frames of about this many bytes, every channel of a run
// before the next run, so that the run stays in the processor's data cache: channel by channel
// over a whole buffer, 32 channels would walk a 1 MB buffer 32 times.
const DWORD kRunBytes = 16384;
}

CToneBank::CToneBank()
{
    for (CChannel& ch : m_aChannel)
        ch = {{EWaveform::Sine, 1000}, 0.5, {EWaveform::Sine, 1000}, 0, {}, {}};
}

int CToneBank::CodeOf(const CWave& wave, DWORD dwRate)
{
    switch (wave.eKind)
    {
    case EWaveform::WhiteNoise:
    case EWaveform::PinkNoise:
    {
        // Before any format (rate 0) the 1000 Hz stands.
        const DWORD dwHighest = CAudioHelp::HighestFrequency(dwRate);
        return dwRate == 0 || dwHighest >= 1000 ? 1000 : int(dwHighest);
    }
    case EWaveform::Sweep: return int(wave.sweep.dwStartHz);
    default: return int(wave.Freq());
    }
}

void CToneBank::SetFrequency(int c, int nCode) { SetWave(c, m_aChannel[c].wave.WithCode(nCode)); }

void CToneBank::SetWave(int c, const CWave& wave)
{
    if (m_aChannel[c].wave != wave)
        m_aSineCache[c].Release();
    m_aChannel[c].wave = wave;
}

void CToneBank::SetLevel(int c, double dblLevel)
{
    if (m_aChannel[c].dblLevel != dblLevel)
    {
        m_aChannel[c].dblLevel = dblLevel;
        m_aSineCache[c].Release();
    }
}

bool CToneBank::Plays(const CWave& wave, DWORD dwRate)
{
    switch (wave.eKind)
    {
    case EWaveform::Square:
    case EWaveform::WhiteNoise:
    case EWaveform::PinkNoise: return true;
    case EWaveform::Sweep:
        return CAudioHelp::BelowHalfRate(wave.sweep.dwStartHz, dwRate) &&
               CAudioHelp::BelowHalfRate(wave.sweep.dwEndHz, dwRate);
    default: return CAudioHelp::BelowHalfRate(wave.dwHz, dwRate);
    }
}

void CToneBank::FormatChanged(DWORD dwRate, int nSlots)
{
    m_dwRate = dwRate;
    const DWORD dwHighest = CAudioHelp::HighestFrequency(dwRate);
    auto lower = [dwHighest](DWORD dwHz) { return dwHz < dwHighest ? dwHz : dwHighest; };
    for (int c = 0; c < nSlots && c < TONE_SLOTS; ++c)
    {
        CChannel& ch = m_aChannel[c];
        // A slot's sweep is kept playable whatever it plays now.
        ch.wave.sweep.dwStartHz = lower(ch.wave.sweep.dwStartHz);
        ch.wave.sweep.dwEndHz = lower(ch.wave.sweep.dwEndHz);
        if (!Plays(ch.wave, dwRate))
            ch.wave = dwHighest != 0 ? CWave{ch.wave.eKind, dwHighest, ch.wave.dwSeed, ch.wave.sweep}
                                     : ch.wave.WithCode(0);
        ch.played = ch.wave;
        ch.dwPos = 0;
        StartGenerated(c, dwRate);
    }
    ReleaseMemory();
}

void CToneBank::Restart()
{
    for (DWORD c = 0; c < TONE_SLOTS; ++c)
    {
        m_aChannel[c].dwPos = 0;
        StartGenerated(c, m_dwRate);
    }
    ReleaseMemory();
}

void CToneBank::StartGenerated(DWORD c, DWORD dwRate)
{
    CChannel& ch = m_aChannel[c];
    if (ch.played.eKind == EWaveform::Sweep)
        ch.sweep.Start(ch.played.sweep, dwRate, 0.0);
    else if (ch.played.IsGenerated())
        ch.noise.Start(ch.played.dwSeed, c);
}

void CToneBank::Store(int anFreq[TONE_SLOTS], double adblLevel[TONE_SLOTS]) const
{
    for (int c = 0; c < TONE_SLOTS; ++c)
    {
        anFreq[c] = Frequency(c);
        adblLevel[c] = Level(c);
    }
}

void CToneBank::Take(const int anFreq[TONE_SLOTS], const double adblLevel[TONE_SLOTS], const CWave* pWaves)
{
    for (int c = 0; c < TONE_SLOTS; ++c)
    {
        m_aChannel[c].wave = pWaves != nullptr ? pWaves[c] : CWave::FromCode(anFreq[c]);
        m_aChannel[c].dblLevel = CAudioHelp::ClampLevel(adblLevel[c], 0.0);
    }
}

double CToneBank::PlayedPhase(DWORD c, DWORD dwRate) const
{
    const CChannel& ch = m_aChannel[c];
    if (ch.played.IsPeriodic() && dwRate != 0)
        return PhaseOf(ch.played.dwHz, ch.dwPos % dwRate, dwRate);
    return ch.played.eKind == EWaveform::Sweep ? ch.sweep.Phase() : 0.0;
}

void CToneBank::CarryTone(DWORD c, DWORD dwRate)
{
    CChannel& ch = m_aChannel[c];
    if (ch.played == ch.wave)
        return;
    DWORD dwPos = 0;
    const DWORD dwFreq = ch.wave.Freq();
    // Into or out of a sweep by the phase in cycles; noise from its start.
    if (ch.wave.eKind == EWaveform::Sweep)
        ch.sweep.Start(ch.wave.sweep, dwRate, PlayedPhase(c, dwRate));
    else if (ch.wave.IsGenerated())
        ch.noise.Start(ch.wave.dwSeed, c);
    else if (ch.played.eKind == EWaveform::Sweep)
    {
        if (ch.wave.IsPeriodic())
            dwPos = DWORD(std::fmod(std::floor(PlayedPhase(c, dwRate) * dwRate / dwFreq + 0.5), double(dwRate)));
    }
    else if (dwFreq != 0 && dwRate != 0)
    {
        // The position at the new frequency with the same instantaneous phase p * f, by the
        // frequency codes: a constant level starts at 0.
        const double dbl = std::floor(double(ch.played.Freq()) * double(ch.dwPos) / double(dwFreq) + 0.5);
        dwPos = DWORD(std::fmod(dbl, double(dwRate)));
    }
    ch.dwPos = dwPos;
    ch.played = ch.wave;
}

HRESULT CToneBank::FillChannel(DWORD c, BYTE* pb, DWORD cbLen, const WAVEFORMATEX* pWF)
{
    CChannel& ch = m_aChannel[c];
    if (!ch.played.IsGenerated())
        return CAudioHelp::FillWave(pb, cbLen, pWF, ch.played, &ch.dwPos, ch.dblLevel, &m_aSineCache[c]);
    m_aSineCache[c].Release();
    const DWORD dwRate = pWF != nullptr ? pWF->nSamplesPerSec : 0;
    if (ch.played.eKind == EWaveform::Sweep)
    {
        // A sweep made for another rate goes on from its phase at this one.
        if (ch.sweep.Rate() != dwRate)
            ch.sweep.Start(ch.played.sweep, dwRate, ch.sweep.Phase());
        return CAudioHelp::FillSweep(pb, cbLen, pWF, &ch.sweep, ch.dblLevel);
    }
    if (ch.played.eKind == EWaveform::PinkNoise && m_pink.dwRate != dwRate)
        m_pink = CPinkDesign(dwRate);
    return CAudioHelp::FillNoise(pb, cbLen, pWF, ch.played.eKind == EWaveform::PinkNoise ? &m_pink : nullptr,
                                 &ch.noise, ch.dblLevel);
}

HRESULT CToneBank::Fill(BYTE* pBuf, DWORD cbLen, const WAVEFORMATEX* pWF, DWORD* pnRefused)
{
    if (FillFromTable(pBuf, cbLen, pWF))
        return S_OK;
    const DWORD cbSample = pWF->wBitsPerSample / 8;
    const DWORD nChannels = pWF->nChannels < TONE_SLOTS ? pWF->nChannels : TONE_SLOTS;
    // Whole frames per run; a length the synthesis refuses goes as one run, refused whole.
    DWORD cbRun = cbLen;
    const DWORD cbFrame = pWF->nBlockAlign;
    if (cbFrame != 0 && cbLen % cbFrame == 0)
    {
        const DWORD nRunFrames = kRunBytes / cbFrame > 0 ? kRunBytes / cbFrame : 1;
        if (nRunFrames * cbFrame < cbLen)
            cbRun = nRunFrames * cbFrame;
    }
    auto fill = [&](DWORD c, DWORD cbFrom, DWORD cb) {
        return FillChannel(c, pBuf + cbFrom + size_t(c) * cbSample, cb, pWF);
    };
    // The square wave's halves span the buffer: it alone is written in one call.
    auto inRuns = [this](DWORD c) { return m_aChannel[c].played.eKind != EWaveform::Square; };

    // The first run carries each channel's phase and meets any refusal: the channels before a
    // refused one are completed, the rest are not touched.
    for (DWORD c = 0; c < nChannels; ++c)
    {
        CarryTone(c, pWF->nSamplesPerSec);
        const HRESULT hr = fill(c, 0, inRuns(c) ? cbRun : cbLen);
        if (FAILED(hr))
        {
            for (DWORD d = 0; d < c; ++d)
                if (inRuns(d) && cbRun < cbLen)
                    fill(d, cbRun, cbLen - cbRun);
            *pnRefused = c;
            return hr;
        }
    }
    // The later runs repeat accepted calls on whole frames.
    for (DWORD cbFrom = cbRun; cbFrom < cbLen; cbFrom += cbRun)
        for (DWORD c = 0; c < nChannels; ++c)
            if (inRuns(c))
            {
                const HRESULT hr = fill(c, cbFrom, cbLen - cbFrom < cbRun ? cbLen - cbFrom : cbRun);
                DS_ASSERT(hr == S_OK);
            }
    return S_OK;
}

void CToneBank::ReleaseMemory()
{
    for (CSineCache& cache : m_aSineCache)
        cache.Release();
    m_frameTable.Reset();
}

size_t CToneBank::MemoryBytes() const
{
    size_t cb = m_frameTable.Bytes();
    for (const CSineCache& cache : m_aSineCache)
        cb += cache.Bytes();
    return cb;
}
