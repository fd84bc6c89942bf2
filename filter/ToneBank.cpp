// The tone bank's settings, the carrying of each slot's phase from tone to tone, and the
// per-channel path of a buffer.
#include "filter/ToneBank.h"

#include <cmath>

#include "diagnostics/DSTrace.h"
#include "filter/DSAudio.h"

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
        ch = {{EWaveform::Sine, 1000}, 0.5, {EWaveform::Sine, 1000}, 0};
}

void CToneBank::SetFrequency(int c, int nCode) { SetWave(c, CWave::FromCode(nCode)); }

void CToneBank::SetWave(int c, CWave wave)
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

bool CToneBank::Plays(int nCode, DWORD dwRate)
{
    if (nCode < -1)
        return false;
    const CWave wave = CWave::FromCode(nCode);
    return wave.eKind == EWaveform::Square || CAudioHelp::BelowHalfRate(wave.dwHz, dwRate);
}

void CToneBank::FormatChanged(DWORD dwRate, int nSlots)
{
    const DWORD dwHighest = CAudioHelp::HighestFrequency(dwRate);
    for (int c = 0; c < nSlots && c < TONE_SLOTS; ++c)
    {
        CChannel& ch = m_aChannel[c];
        if (!Plays(ch.wave.Code(), dwRate))
            ch.wave = dwHighest != 0 ? CWave{ch.wave.eKind, dwHighest} : CWave{EWaveform::Constant, 0};
        ch.played = ch.wave;
        ch.dwPos = 0;
    }
    ReleaseMemory();
}

void CToneBank::Restart()
{
    for (CChannel& ch : m_aChannel)
        ch.dwPos = 0;
    ReleaseMemory();
}

void CToneBank::Store(int anFreq[TONE_SLOTS], double adblLevel[TONE_SLOTS]) const
{
    for (int c = 0; c < TONE_SLOTS; ++c)
    {
        anFreq[c] = Frequency(c);
        adblLevel[c] = Level(c);
    }
}

void CToneBank::Take(const int anFreq[TONE_SLOTS], const double adblLevel[TONE_SLOTS])
{
    for (int c = 0; c < TONE_SLOTS; ++c)
    {
        m_aChannel[c].wave = CWave::FromCode(anFreq[c]);
        m_aChannel[c].dblLevel = CAudioHelp::ClampLevel(adblLevel[c], 0.0);
    }
}

void CToneBank::CarryTone(DWORD c, DWORD dwRate)
{
    CChannel& ch = m_aChannel[c];
    if (ch.played == ch.wave)
        return;
    // The position at the new frequency with the same instantaneous phase p * f, by the
    // frequency codes: a constant level starts at 0.
    DWORD dwPos = 0;
    const DWORD dwFreq = ch.wave.Freq();
    if (dwFreq != 0 && dwRate != 0)
    {
        const double dbl = std::floor(double(ch.played.Freq()) * double(ch.dwPos) / double(dwFreq) + 0.5);
        dwPos = DWORD(std::fmod(dbl, double(dwRate)));
    }
    ch.dwPos = dwPos;
    ch.played = ch.wave;
}

HRESULT CToneBank::FillChannel(DWORD c, BYTE* pb, DWORD cbLen, const WAVEFORMATEX* pWF)
{
    CChannel& ch = m_aChannel[c];
    return CAudioHelp::FillWave(pb, cbLen, pWF, ch.played, &ch.dwPos, ch.dblLevel, &m_aSineCache[c]);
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
