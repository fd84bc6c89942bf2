// The output format value: its default, its media type and the way back from a type.
#include "filter/PcmFormat.h"

// Two channels, mask 0, a 16-bit container with 16 significant bits, at 48000 Hz; the mask of 0
// makes BuildType give one bit per channel.
const CPcmFormat CPcmFormat::DEFAULT = {2, 0, 16, 16, 48000};

CPcmFormat CPcmFormat::FromParameters(int nValidBitsPerSample, int nChannels, int nChannelMask, int nSamplesPerSec)
{
    // The container rounds the significant bits up to whole bytes: 20 gives (20 + 7) & ~7 = 24,
    // while 24 stays 24.
    return {WORD(nChannels), DWORD(nChannelMask), WORD((nValidBitsPerSample + 7) & ~7), WORD(nValidBitsPerSample),
            DWORD(nSamplesPerSec)};
}

HRESULT CPcmFormat::BuildType(CMType& mt) const
{
    const bool bContainer = nBitsPerSample == 8 || nBitsPerSample == 16 || nBitsPerSample == 24 || nBitsPerSample == 32;
    if (!(1 <= nChannels && nChannels <= 32 && bContainer && 8 <= nValidBitsPerSample &&
          nValidBitsPerSample <= nBitsPerSample && nSamplesPerSec != 0))
        return E_INVALIDARG;
    // The remaining refusal: a byte rate beyond 32 bits.
    return CMTHelp::MTCreatePCMEx(mt, nSamplesPerSec, nChannels, nBitsPerSample, nValidBitsPerSample,
                                  nChannelMask != 0 ? nChannelMask : 0xFFFFFFFF);
}

bool PcmFormatOf(const AM_MEDIA_TYPE& mt, CPcmFormat& fmt)
{
    if (mt.pbFormat == nullptr || mt.cbFormat < sizeof(WAVEFORMATEX))
        return false;
    const auto* pWF = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
    // A plain block has mask 0 and counts every container bit as significant.
    CPcmFormat f = {pWF->nChannels, 0, pWF->wBitsPerSample, pWF->wBitsPerSample, pWF->nSamplesPerSec};
    if (pWF->wFormatTag == WAVE_FORMAT_EXTENSIBLE)
    {
        if (mt.cbFormat < sizeof(WAVEFORMATEXTENSIBLE))
            return false;
        const auto* pWFE = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(pWF);
        // Both fields are taken as the block gives them; a mask of 0 stays 0.
        f.nValidBitsPerSample = pWFE->Samples.wValidBitsPerSample;
        f.nChannelMask = pWFE->dwChannelMask;
    }
    // Refuses, for example, 4 significant bits in an 8-bit container, or 24 in a 16-bit one.
    if (f.nValidBitsPerSample < 8 || f.nValidBitsPerSample > f.nBitsPerSample)
        return false;
    fmt = f;
    return true;
}
