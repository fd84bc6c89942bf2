// The filter's stored settings: the block IPersistStream writes, 414 bytes of these members'
// raw bytes one after the other, in this order. Saved graphs and settings files hold it, so
// its layout is a file format: the assertions below stop a changed member type from
// changing it silently.
#pragma once
#include <windows.h>

#include <cstddef>

#include "filter/PcmFormat.h"
#include "filter/ToneBank.h"

struct CStoredSettings
{
    CLSID m_clsid;
    WORD m_nChannels;
    DWORD m_nChannelMask;
    WORD m_nBitsPerSample;
    WORD m_nValidBitsPerSample;
    DWORD m_nSamplesPerSec;
    int m_anFreq[TONE_SLOTS];
    double m_adblLevel[TONE_SLOTS];

    CPcmFormat Format() const
    {
        return {m_nChannels, m_nChannelMask, m_nBitsPerSample, m_nValidBitsPerSample, m_nSamplesPerSec};
    }
    void SetFormat(const CPcmFormat& fmt)
    {
        m_nChannels = fmt.nChannels;
        m_nChannelMask = fmt.nChannelMask;
        m_nBitsPerSample = fmt.nBitsPerSample;
        m_nValidBitsPerSample = fmt.nValidBitsPerSample;
        m_nSamplesPerSec = fmt.nSamplesPerSec;
    }
};

// Where each member starts in the stream, and its end.
constexpr size_t STORED_CHANNELS_AT = 16, STORED_MASK_AT = 18, STORED_BITS_AT = 22, STORED_VALID_BITS_AT = 24,
                 STORED_RATE_AT = 26, STORED_FREQ_AT = 30, STORED_LEVEL_AT = 158, STORED_BYTES = 414;
static_assert(sizeof(CStoredSettings::m_clsid) == STORED_CHANNELS_AT);
static_assert(STORED_CHANNELS_AT + sizeof(CStoredSettings::m_nChannels) == STORED_MASK_AT);
static_assert(STORED_MASK_AT + sizeof(CStoredSettings::m_nChannelMask) == STORED_BITS_AT);
static_assert(STORED_BITS_AT + sizeof(CStoredSettings::m_nBitsPerSample) == STORED_VALID_BITS_AT);
static_assert(STORED_VALID_BITS_AT + sizeof(CStoredSettings::m_nValidBitsPerSample) == STORED_RATE_AT);
static_assert(STORED_RATE_AT + sizeof(CStoredSettings::m_nSamplesPerSec) == STORED_FREQ_AT);
static_assert(STORED_FREQ_AT + sizeof(CStoredSettings::m_anFreq) == STORED_LEVEL_AT);
static_assert(STORED_LEVEL_AT + sizeof(CStoredSettings::m_adblLevel) == STORED_BYTES);
