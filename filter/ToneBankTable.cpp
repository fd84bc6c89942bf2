// A buffer out of the frame table: the format and every tone checked without a report (any
// doubt leaves the buffer to the per-channel path, which reports), the phases carried, one or
// two copies, then the square waves' columns and every channel's position as the
// per-channel path leaves them.
#include "diagnostics/DSTrace.h"
#include "filter/DSAudio.h"
#include "filter/ToneBank.h"

namespace
{
// The significant bits of a format the synthesis takes, or 0.
WORD TableValidBits(const WAVEFORMATEX* pWF, DWORD cbLen)
{
    const WORD wBits = pWF->wBitsPerSample;
    if (!(wBits == 8 || wBits == 16 || wBits == 24 || wBits == 32))
        return 0;
    if (pWF->nChannels == 0 || pWF->nChannels > TONE_SLOTS || pWF->nSamplesPerSec == 0 ||
        pWF->nBlockAlign != pWF->nChannels * wBits / 8 || cbLen == 0 || cbLen % pWF->nBlockAlign != 0)
        return 0;
    if (pWF->wFormatTag == WAVE_FORMAT_PCM)
        return wBits;
    if (pWF->wFormatTag != WAVE_FORMAT_EXTENSIBLE || pWF->cbSize < sizeof(WAVEFORMATEX) + sizeof(WORD))
        return 0;
    const WORD wValid = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(pWF)->Samples.wValidBitsPerSample;
    return wValid <= wBits ? wValid : 0;
}
}

bool CToneBank::FillFromTable(BYTE* pBuf, DWORD cbLen, const WAVEFORMATEX* pWF)
{
    const WORD wValidBits = TableValidBits(pWF, cbLen);
    if (wValidBits == 0)
        return false;
    const DWORD dwRate = pWF->nSamplesPerSec;
    const WORD nChannels = pWF->nChannels;
    int nFirstPeriodic = -1;
    for (WORD c = 0; c < nChannels; ++c)
    {
        const CChannel& ch = m_aChannel[c];
        // Noise and sweeps are computed per buffer.
        if (ch.wave.IsGenerated() || !Plays(ch.wave, dwRate) || !(-1.0 <= ch.dblLevel && ch.dblLevel <= 1.0))
            return false;
        if (nFirstPeriodic < 0 && ch.wave.IsPeriodic())
            nFirstPeriodic = c;
    }
    // Squares and constant levels alone are cheap on the per-channel path and need no table.
    if (nFirstPeriodic < 0)
        return false;

    // Every tone is accepted: the per-channel path would carry every phase now too.
    for (WORD c = 0; c < nChannels; ++c)
    {
        CarryTone(c, dwRate);
        if (m_aChannel[c].played.eKind != EWaveform::Square)
            m_aChannel[c].dwPos %= dwRate;
    }
    const DWORD dwFrame = m_aChannel[nFirstPeriodic].dwPos;
    CFrameTable::CTones tones;
    tones.dwRate = dwRate;
    tones.nChannels = nChannels;
    tones.wBits = pWF->wBitsPerSample;
    tones.wValidBits = wValidBits;
    for (WORD c = 0; c < nChannels; ++c)
    {
        const CChannel& ch = m_aChannel[c];
        const EWaveform eKind = ch.played.eKind;
        tones.aChannel[c] = {ch.played, ch.played.IsPeriodic() ? (ch.dwPos + dwRate - dwFrame) % dwRate : 0,
                             eKind == EWaveform::Square ? 0.0 : ch.dblLevel};
    }
    const DWORD nFrames = cbLen / pWF->nBlockAlign;
    if (!m_frameTable.Use(tones, nFrames))
        return false;

    // The table stands for the channels' caches: they would only double the memory.
    for (CSineCache& cache : m_aSineCache)
        if (cache.Bytes() != 0)
            cache.Release();
    m_frameTable.Copy(pBuf, nFrames, dwFrame);
    const unsigned cbSample = pWF->wBitsPerSample / 8;
    for (WORD c = 0; c < nChannels; ++c)
    {
        CChannel& ch = m_aChannel[c];
        switch (ch.played.eKind)
        {
        case EWaveform::Square:
        {
            const HRESULT hr = CAudioHelp::FillWave(pBuf + size_t(c) * cbSample, cbLen, pWF, ch.played, &ch.dwPos,
                                                    ch.dblLevel);
            DS_ASSERT(hr == S_OK);
            break;
        }
        case EWaveform::Constant: ch.dwPos = 0; break;
        case EWaveform::Sine:
        case EWaveform::Triangle:
        case EWaveform::Sawtooth: ch.dwPos = DWORD((ULONGLONG(ch.dwPos) + nFrames) % dwRate); break;
        case EWaveform::WhiteNoise:
        case EWaveform::PinkNoise:
        case EWaveform::Sweep: DS_ASSERT(false); break;
        }
    }
    return true;
}
