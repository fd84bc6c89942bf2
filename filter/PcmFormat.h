// The filter's output format as one value: channels, channel mask, container, significant
// bits and rate, with the one test of whether it describes a stream the filter can make.
#pragma once
#include <windows.h>
#include <dshow.h>

#include "framework/DSTypes.h"

struct CPcmFormat
{
    WORD nChannels;
    DWORD nChannelMask;  // 0 for a plain type (and "one bit per channel" when asked for)
    WORD nBitsPerSample;
    WORD nValidBitsPerSample;
    DWORD nSamplesPerSec;

    // What a new filter makes, and what settings that describe no stream are replaced with:
    // 2 channels of 16 bits at 48000 Hz.
    static const CPcmFormat DEFAULT;

    // The format of SetParameters' arguments (already checked for range): the container is
    // the significant bits rounded up to whole bytes.
    static CPcmFormat FromParameters(int nValidBitsPerSample, int nChannels, int nChannelMask, int nSamplesPerSec);

    // The media type of the pin for this format, built without a report; E_INVALIDARG when
    // the format describes no stream: 1..32 channels, a container of 8, 16, 24 or 32 bits
    // holding 8 or more significant bits, a rate, and a byte rate within 32 bits.
    HRESULT BuildType(CMType& mt) const;

    bool operator==(const CPcmFormat&) const = default;
};

// The format of an integer PCM type that Filter_QueryAcceptMT admits; false when it cannot
// be held as settings (fewer than 8 significant bits).
bool PcmFormatOf(const AM_MEDIA_TYPE& mt, CPcmFormat& fmt);
