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

// The region's checks shared by both kinds, then word(packer) for every frame.
template <class TWord>
HRESULT FillFrames(BYTE* pBuf, DWORD cbLen, const WAVEFORMATEX* pWF, double dblLevel, TWord word)
{
    WORD wValidBits = 0;
    const HRESULT hr = CAudioHelp::CheckRegion(pBuf, cbLen, pWF, &wValidBits);
    if (FAILED(hr))
        return hr;
    DS_ASSERT(-1.0 <= dblLevel && dblLevel <= 1.0);
    if (!(-1.0 <= dblLevel && dblLevel <= 1.0))
        return E_INVALIDARG;
    const CPacker packer(pWF->wBitsPerSample, wValidBits);
    WriteColumn(pWF->wBitsPerSample / 8u, pBuf, cbLen / pWF->nBlockAlign, pWF->nBlockAlign,
                [&](DWORD) { return word(packer); });
    return S_OK;
}
}

HRESULT CAudioHelp::FillNoise(BYTE* pBuf, DWORD cbLen, const WAVEFORMATEX* pWF, const CPinkDesign* pPink,
                              CNoiseState* pNoise, double dblLevel)
{
    if (pNoise == nullptr || (pPink != nullptr && pWF != nullptr && pPink->dwRate != pWF->nSamplesPerSec))
        return E_INVALIDARG;
    if (pPink != nullptr)
        return FillFrames(pBuf, cbLen, pWF, dblLevel, [&](const CPacker& packer) {
            return packer.Pack(CPacker::FromLevel(dblLevel * pNoise->NextPink(*pPink)));
        });
    return FillFrames(pBuf, cbLen, pWF, dblLevel,
                      [&](const CPacker& packer) { return packer.Pack(CPacker::FromLevel(dblLevel * pNoise->NextWhite())); });
}

HRESULT CAudioHelp::FillSweep(BYTE* pBuf, DWORD cbLen, const WAVEFORMATEX* pWF, CSweepState* pSweep, double dblLevel)
{
    if (pSweep == nullptr || (pWF != nullptr && pSweep->Rate() != pWF->nSamplesPerSec))
        return E_INVALIDARG;
    return FillFrames(pBuf, cbLen, pWF, dblLevel,
                      [&](const CPacker& packer) { return packer.SineWordAt(kTwoPi * pSweep->Next(), dblLevel); });
}
