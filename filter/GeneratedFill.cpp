// A buffer's channel of noise or of a sweep: values from the channel's generator, frame by
// frame, through the one packing of SampleWord.h.
#include "diagnostics/DSTrace.h"
#include "filter/DSAudio.h"
#include "filter/Noise.h"
#include "filter/SampleWord.h"
#include "filter/Sweep.h"

namespace
{
constexpr double kTwoPi = 6.283185307179586476925;
// Noise is made this many frames at a time before it is packed.
constexpr DWORD kNoiseRun = 256;

// The region's checks shared by every generated kind, then fill(packer, frames) to write it.
template <class TFill>
HRESULT FillRegion(BYTE* pBuf, DWORD cbLen, const WAVEFORMATEX* pWF, double dblLevel, TFill fill)
{
    WORD wValidBits = 0;
    const HRESULT hr = CAudioHelp::CheckRegion(pBuf, cbLen, pWF, &wValidBits);
    if (FAILED(hr))
        return hr;
    DS_ASSERT(-1.0 <= dblLevel && dblLevel <= 1.0);
    if (!(-1.0 <= dblLevel && dblLevel <= 1.0))
        return E_INVALIDARG;
    fill(CPacker(pWF->wBitsPerSample, wValidBits), cbLen / pWF->nBlockAlign);
    return S_OK;
}
}

HRESULT CAudioHelp::FillNoise(BYTE* pBuf, DWORD cbLen, const WAVEFORMATEX* pWF, const CPinkDesign* pPink,
                              CNoiseState* pNoise, double dblLevel)
{
    if (pNoise == nullptr || (pPink != nullptr && pWF != nullptr && pPink->dwRate != pWF->nSamplesPerSec))
        return E_INVALIDARG;
    return FillRegion(pBuf, cbLen, pWF, dblLevel, [&](const CPacker& packer, DWORD nFrames) {
        const unsigned nStride = pWF->nBlockAlign, cbSample = pWF->wBitsPerSample / 8u;
        double adblRun[kNoiseRun];
        for (DWORD nDone = 0; nDone < nFrames;)
        {
            const DWORD nRun = nFrames - nDone < kNoiseRun ? nFrames - nDone : kNoiseRun;
            if (pPink != nullptr)
                pNoise->NextPink(*pPink, adblRun, nRun);
            else
                pNoise->NextWhite(adblRun, nRun);
            WriteColumn(cbSample, pBuf + size_t(nDone) * nStride, nRun, nStride,
                        [&](DWORD n) { return packer.Pack(CPacker::FromLevel(dblLevel * adblRun[n])); });
            nDone += nRun;
        }
    });
}

HRESULT CAudioHelp::FillSweep(BYTE* pBuf, DWORD cbLen, const WAVEFORMATEX* pWF, CSweepState* pSweep, double dblLevel)
{
    if (pSweep == nullptr || (pWF != nullptr && pSweep->Rate() != pWF->nSamplesPerSec))
        return E_INVALIDARG;
    return FillRegion(pBuf, cbLen, pWF, dblLevel, [&](const CPacker& packer, DWORD nFrames) {
        WriteColumn(pWF->wBitsPerSample / 8u, pBuf, nFrames, pWF->nBlockAlign,
                    [&](DWORD) { return packer.SineWordAt(kTwoPi * pSweep->Next(), dblLevel); });
    });
}
