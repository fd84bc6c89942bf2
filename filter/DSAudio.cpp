// PCM tone synthesis: sample packing, one channel's buffer fill, sample counts to time.
#include "filter/DSAudio.h"

#include <cmath>
#include <cstring>

#include "diagnostics/DSTrace.h"
#include "filter/SampleWord.h"
#include "filter/SineCache.h"

// Stringized here, before NULL and the format tags expand.
#define AUDIO_ASSERT(expr) DebugAssert(!!(expr), "DSAudio", __LINE__, #expr)

namespace
{
// 4 * asin(1) is 2 pi. The function-local static computes it once, and C++11 makes that first
// initialization thread-safe.
double TwoPi()
{
    static const double s_dbl2Pi = 4.0 * std::asin(1.0);
    return s_dbl2Pi;
}

// Every frame's sample of the channel the same word.
void FillConstant(BYTE* pb, DWORD nFrames, unsigned nStride, unsigned cbSample, DWORD dwWord)
{
    WriteColumn(cbSample, pb, nFrames, nStride, [dwWord](DWORD) { return dwWord; });
}

// A sine, triangle or sawtooth per sample from position dwPos on; returns the position after
// the last frame.
DWORD FillPeriodic(BYTE* pb, DWORD nFrames, unsigned nStride, unsigned cbSample, const CPacker& packer, CWave wave,
                   double dblStep, double dblLevel, DWORD dwPos, DWORD dwRate)
{
    // The lambda captures dwPos by reference, so each frame advances it and the final value is
    // returned. It wraps at the rate, so it is the index within the current second. Because the
    // frequency is whole hertz, step * rate = 2 pi f is a whole number of turns, and the restart
    // at 0 keeps the wave continuous. At 48000 Hz, position 47999 is followed by 0.
    WriteColumn(cbSample, pb, nFrames, nStride, [&](DWORD) {
        const DWORD dwWord = packer.PeriodicWord(wave.eKind, wave.dwHz, dblStep, dblLevel, dwPos, dwRate);
        if (++dwPos == dwRate)
            dwPos = 0;
        return dwWord;
    });
    return dwPos;
}
}

// For example, 1000 Hz at 48000 Hz gives 2 pi / 48, about 0.1309 radians per frame.
double CAudioHelp::SineStep(DWORD dwFreqHz, DWORD dwRate)
{
    return TwoPi() * dwFreqHz / dwRate;
}

HRESULT CAudioHelp::FillBuffer(BYTE* pBuf, DWORD cbLen, const WAVEFORMATEX* pWF, DWORD dwFreqHz, DWORD* pdwPos,
                               double dblLevel, CSineCache* pCache)
{
    return FillWave(pBuf, cbLen, pWF, CWave::FromFreq(dwFreqHz), pdwPos, dblLevel, pCache);
}

// A zero length returns E_POINTER like the null pointers, while format problems return
// E_INVALIDARG. *pwValidBits is written only on success; for plain PCM it equals the container's
// bits.
HRESULT CAudioHelp::CheckRegion(const BYTE* pBuf, DWORD cbLen, const WAVEFORMATEX* pWF, WORD* pwValidBits)
{
    AUDIO_ASSERT(pBuf != NULL);
    if (pBuf == nullptr)
        return E_POINTER;
    AUDIO_ASSERT(cbLen != 0);
    if (cbLen == 0)
        return E_POINTER;
    AUDIO_ASSERT(pWF != NULL);
    if (pWF == nullptr)
        return E_POINTER;
    AUDIO_ASSERT(pWF->wFormatTag == WAVE_FORMAT_PCM || pWF->wFormatTag == WAVE_FORMAT_EXTENSIBLE);
    if (pWF->wFormatTag != WAVE_FORMAT_PCM && pWF->wFormatTag != WAVE_FORMAT_EXTENSIBLE)
        return E_INVALIDARG;
    WORD wBits = pWF->wBitsPerSample;
    AUDIO_ASSERT(wBits == 8 || wBits == 16 || wBits == 24 || wBits == 32);
    if (!(wBits == 8 || wBits == 16 || wBits == 24 || wBits == 32))
        return E_INVALIDARG;
    WORD wValidBits = wBits;
    if (pWF->wFormatTag == WAVE_FORMAT_EXTENSIBLE)
    {
        AUDIO_ASSERT(sizeof(WAVEFORMATEX) + sizeof(WORD) < pWF->cbSize);
        if (pWF->cbSize < sizeof(WAVEFORMATEX) + sizeof(WORD))
            return E_INVALIDARG;
        wValidBits = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(pWF)->Samples.wValidBitsPerSample;
        AUDIO_ASSERT(wValidBits <= wBits);
        if (wValidBits > wBits)
            return E_INVALIDARG;
        // No significant bits would leave nothing to write.
        AUDIO_ASSERT(wValidBits > 0);
        if (wValidBits == 0)
            return E_INVALIDARG;
    }
    AUDIO_ASSERT(pWF->nChannels > 0);
    if (pWF->nChannels == 0)
        return E_INVALIDARG;
    // Stereo at 24 bits needs nBlockAlign = 2 * 24 / 8 = 6. Any padded layout is refused.
    AUDIO_ASSERT(pWF->nBlockAlign == (pWF->nChannels * wBits)/8);
    if (pWF->nBlockAlign != (pWF->nChannels * wBits) / 8)
        return E_INVALIDARG;
    // With 4-byte frames (stereo, 16 bits), 4096 bytes pass and 4094 are refused.
    AUDIO_ASSERT((cbLen % pWF->nBlockAlign) == 0);
    if ((cbLen % pWF->nBlockAlign) != 0)
        return E_INVALIDARG;
    *pwValidBits = wValidBits;
    return S_OK;
}

// All the checks come before any write, so on failure the buffer and *pdwPos are both left
// unchanged.
HRESULT CAudioHelp::FillWave(BYTE* pBuf, DWORD cbLen, const WAVEFORMATEX* pWF, CWave wave, DWORD* pdwPos,
                             double dblLevel, CSineCache* pCache)
{
    WORD wValidBits = 0;
    const HRESULT hrRegion = CheckRegion(pBuf, cbLen, pWF, &wValidBits);
    if (FAILED(hrRegion))
        return hrRegion;
    // Noise and sweeps carry a state of their own: FillNoise and FillSweep write them.
    AUDIO_ASSERT(!wave.IsGenerated());
    if (wave.IsGenerated())
        return E_INVALIDARG;
    // A square wave plays at any rate; a sine and a constant level (0 Hz) below half of it.
    const bool bPlays = wave.eKind == EWaveform::Square || BelowHalfRate(wave.dwHz, pWF->nSamplesPerSec);
    DebugAssert(bPlays, "DSAudio", __LINE__, "dwFreqHz == (DWORD)-1 || 2 * ULONGLONG(dwFreqHz) < pWF->nSamplesPerSec");
    if (!bPlays)
        return E_INVALIDARG;
    AUDIO_ASSERT(-1.0 <= dblLevel && dblLevel <= 1.0);
    if (!(-1.0 <= dblLevel && dblLevel <= 1.0))
        return E_INVALIDARG;

    const DWORD nFrames = cbLen / pWF->nBlockAlign;
    const unsigned nStride = pWF->nBlockAlign;
    const WORD wBits = pWF->wBitsPerSample;
    const unsigned cbSample = wBits / 8;
    const CPacker packer(wBits, wValidBits);
    DWORD dwPos = pdwPos != nullptr ? *pdwPos : 0;

    switch (wave.eKind)
    {
    // A constant level has no phase, so the position is reset to 0 whatever it was.
    case EWaveform::Constant:
        FillConstant(pBuf, nFrames, nStride, cbSample, packer.Pack(CPacker::FromLevel(dblLevel)));
        dwPos = 0;
        break;
    case EWaveform::Square:
    {
        // The position is a toggle. With 0, the first half of the frames is at +level and the rest
        // at -level, then the toggle becomes 1 and the next buffer starts at -level. Each level
        // therefore lasts one buffer length across the boundary. With 5 frames, nHalf is 2, so 2
        // frames go at one level and 3 at the other.
        const double dblFirst = dwPos == 0 ? dblLevel : -dblLevel;
        const DWORD nHalf = nFrames / 2;
        FillConstant(pBuf, nHalf, nStride, cbSample, packer.Pack(CPacker::FromLevel(dblFirst)));
        FillConstant(pBuf + size_t(nHalf) * nStride, nFrames - nHalf, nStride, cbSample,
                     packer.Pack(CPacker::FromLevel(-dblFirst)));
        dwPos = dwPos == 0 ? 1 : 0;
        break;
    }
    case EWaveform::Sine:
    case EWaveform::Triangle:
    case EWaveform::Sawtooth:
    {
        const DWORD dwRate = pWF->nSamplesPerSec;
        const double dblStep = SineStep(wave.dwHz, dwRate);
        // A position carried from a higher rate is brought inside the second; for example, 46000
        // at a new rate of 44100 becomes 1900.
        if (dwPos >= dwRate)
            dwPos %= dwRate;
        // A sine comes from the channel's cache of its words when there is one.
        const CSineTone tone = {dwRate, wave.dwHz, dblLevel, wBits, wValidBits};
        // When the cache does not fill the region, each sample is computed instead. Either way
        // dwPos ends at the position after the last frame.
        if (wave.eKind != EWaveform::Sine || pCache == nullptr ||
            !pCache->Fill(tone, packer, dblStep, pBuf, nFrames, nStride, &dwPos))
            dwPos = FillPeriodic(pBuf, nFrames, nStride, cbSample, packer, wave, dblStep, dblLevel, dwPos, dwRate);
        break;
    }
    case EWaveform::WhiteNoise:
    case EWaveform::PinkNoise:
    case EWaveform::Sweep: break;
    }
    // Only a sine uses the cache: a channel that left it frees it.
    if (pCache != nullptr && wave.eKind != EWaveform::Sine)
        pCache->Release();
    if (pdwPos != nullptr)
        *pdwPos = dwPos;
    return S_OK;
}

// Clamping to -1.0..1.0 first means an out-of-range or NaN level reaches the packer as full scale
// or silence.
DWORD CAudioHelp::LevelToSample(double dblLevel, WORD wBitsPerSample, WORD wValidBits)
{
    AUDIO_ASSERT(-1.0 <= dblLevel && dblLevel <= 1.0);
    // Beyond full scale the conversion to 32 bits would overflow.
    return PackSample(CPacker::FromLevel(ClampLevel(dblLevel, -1.0)), wBitsPerSample, wValidBits);
}

// For example, 1.5 becomes 1.0, -2.0 with dblMin -1.0 becomes -1.0, and NaN becomes 0.0.
double CAudioHelp::ClampLevel(double dblLevel, double dblMin)
{
    // Each test is written so that NaN fails it and falls through to silence.
    if (dblLevel >= dblMin && dblLevel <= 1.0)
        return dblLevel;
    if (dblLevel > 1.0)
        return 1.0;
    if (dblLevel < dblMin)
        return dblMin;
    return 0.0;
}

// The container must be 8, 16, 24 or 32 bits, and the significant bits must be 4..32 and no more
// than the container. These are checked here only by assertion.
DWORD CAudioHelp::PackSample(LONG lValue, WORD wBitsPerSample, WORD wValidBits)
{
    AUDIO_ASSERT(wBitsPerSample == 8 || wBitsPerSample == 16 || wBitsPerSample == 24 || wBitsPerSample == 32);
    AUDIO_ASSERT(4 <= wValidBits && wValidBits <= 32);
    AUDIO_ASSERT(wValidBits <= wBitsPerSample);
    return CPacker(wBitsPerSample, wValidBits).Pack(lValue);
}

// Whole seconds and the remainder are scaled separately, so llSamples * 10000000 never has to fit
// in 64 bits. At 44100 Hz, 22050 frames give 5000000 (0.5 s). One frame gives 226 rounded down, or
// (10000000 + 44099) / 44100 = 227 rounded up.
REFERENCE_TIME CAudioHelp::SamplesToTime(LONGLONG llSamples, const WAVEFORMATEX* pWF, BOOL bRoundUp)
{
    AUDIO_ASSERT(pWF != NULL);
    if (pWF == nullptr)
        return 0;
    AUDIO_ASSERT(pWF->nSamplesPerSec != 0);
    if (pWF->nSamplesPerSec == 0)
        return 0;
    const LONGLONG llRate = pWF->nSamplesPerSec;
    return (llSamples / llRate) * 10000000 + ((llSamples % llRate) * 10000000 + (bRoundUp ? llRate - 1 : 0)) / llRate;
}
