/*
 * Creates the pin, keeps its single current media type under the pin lock, and answers
 * IAMStreamConfig. The pin starts with the default PCM format's type, the same default the
 * filter's settings start from. SetFormat holds the filter lock and turns a host's type into a
 * consistent one. It then hands the type to the filter's ChangeFormat, the path by which the pin's
 * type and the filter's settings change together. GetFormat and GetStreamCaps copy types out to
 * callers, and AgreedBufferBytes reports the buffer length once an allocator is agreed.
 */
#include "filter/AudioSourceOut.h"

#include "diagnostics/DSParsers.h"
#include "filter/AudioSource.h"
#include "filter/FormatRequest.h"

CAudioSourceOut::CAudioSourceOut() : m_tStreamOffset(0), m_tMaxStreamOffset(DEFAULT_MAX_STREAM_OFFSET)
{
    // All -1 means no preference, so AllocatorRequest uses its defaults until a host makes a
    // suggestion.
    m_propsSuggested = {-1, -1, -1, -1};
}

HRESULT CAudioSourceOut::FinalConstruct()
{
    DebugTrace(atlTraceGeneral, 2, L"%s FinalConstruct()\n", ObjectName());
    return CPcmFormat::DEFAULT.BuildType(m_mt);
}

void CAudioSourceOut::FinalRelease()
{
    DebugTrace(atlTraceGeneral, 2, L"%s FinalRelease\n", ObjectName());
}

HRESULT CAudioSourceOut::SetCurrentType(const AM_MEDIA_TYPE* pmt)
{
    CComLockGuard<CAudioSourceOut> lock(this);
    return m_mt.Assign(pmt);
}

HRESULT CAudioSourceOut::CurrentType(CMType& mt)
{
    CComLockGuard<CAudioSourceOut> lock(this);
    return mt.Assign(&m_mt);
}

LONG CAudioSourceOut::AgreedBufferBytes()
{
    CComLockGuard<CAudioSourceOut> lock(this);
    // m_Props holds an agreed length only while an allocator exists.
    return m_spAllocOut ? m_Props.cbBuffer : 0;
}

void CAudioSourceOut::DumpType(const AM_MEDIA_TYPE* pmt)
{
    WCHAR szPrefix[NAME_PREFIX_CCH];
    Debug_MediaType(atlTraceGeneral, 2, pmt, MakeNamePrefix(ObjectName(), szPrefix, NAME_PREFIX_CCH));
}

// A type the pin would connect in is taken as it is; otherwise a capture tool's edit of three
// fields is made consistent (FormatRequest.h). The filter's format settings follow the type
// (CAudioSource::ChangeFormat).
COM_DECLSPEC_NOTHROW STDMETHODIMP CAudioSourceOut::SetFormat(AM_MEDIA_TYPE* pmt)
{
    DebugTrace(atlTraceCOM, 2, L"%s IAMStreamConfig::SetFormat()\n", ObjectName());
    DumpType(pmt);
    if (m_pFilter == nullptr)
        return E_UNEXPECTED;
    // ChangeFormat requires the filter lock, and the stopped state is checked under it, so the
    // state cannot change between the check and the change.
    CComLockGuard<CAudioSource> filterLock(m_pFilter);
    if (m_pFilter->FilterState() != State_Stopped)
        return VFW_E_NOT_STOPPED;
    CMType mt;
    HRESULT hr;
    // A null type resets the pin to the default format. An acceptable type is copied as it is; any
    // other type goes through MTFromFormatRequest.
    if (pmt == nullptr)
        hr = CPcmFormat::DEFAULT.BuildType(mt);
    else if (m_pFilter->Filter_QueryAcceptMT(m_nIndex, pmt))
        hr = mt.Assign(pmt);
    else
        hr = MTFromFormatRequest(pmt, mt);
    CPcmFormat fmt;
    // A type refused by either path, or one that yields no PCM format, is reported as
    // VFW_E_INVALIDMEDIATYPE. Other failures, such as a failed copy, pass through unchanged.
    if (hr == VFW_E_INVALIDMEDIATYPE || (SUCCEEDED(hr) && !PcmFormatOf(mt, fmt)))
    {
        DebugTrace(atlTraceGeneral, 2, L"###Err### %s IAMStreamConfig::SetFormat(): m_pFilter->Filter_QueryAcceptMT()=FALSE\n",
                   ObjectName());
        return VFW_E_INVALIDMEDIATYPE;
    }
    if (FAILED(hr))
        return hr;
    CFormatFailure failed;
    hr = m_pFilter->ChangeFormat(fmt, mt, nullptr, failed);
    // Only a failed reconnection is traced; ChangeFormat's result is returned in every case.
    if (failed.eStep == EFormatStep::Reconnect)
        DebugTrace(atlTraceGeneral, 2, L"###Err### %s IAMStreamConfig::SetFormat(): m_pFilter->ReconnectPin()=0x%X\n",
                   ObjectName(), failed.hr);
    return hr;
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CAudioSourceOut::GetFormat(AM_MEDIA_TYPE** ppmt)
{
    DebugTrace(atlTraceGeneral, 2, L"%s IAMStreamConfig::GetFormat()\n", ObjectName());
    DS_ASSERT(ppmt != NULL);
    if (ppmt == nullptr)
        return E_POINTER;
    HRESULT hr;
    {
        // The current type may be replaced on another thread; copy it whole under the pin lock.
        CComLockGuard<CAudioSourceOut> lock(this);
        hr = m_mt.CopyTo(ppmt);
    }
    // A copy that reports S_OK but yields no type becomes E_FAIL, so a caller never gets S_OK
    // without a type.
    if (hr == S_OK && *ppmt == nullptr)
        hr = E_FAIL;
    if (hr == S_OK)
        DumpType(*ppmt);
    return hr;
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CAudioSourceOut::GetNumberOfCapabilities(int* piCount, int* piSize)
{
    DebugTrace(atlTraceCOM, 2, L"%s IAMStreamConfig::GetNumberOfCapabilities()\n", ObjectName());
    DS_ASSERT(piCount != NULL);
    DS_ASSERT(piSize != NULL);
    if (piCount == nullptr || piSize == nullptr)
        return E_POINTER;
    *piCount = 1;
    *piSize = sizeof(AUDIO_STREAM_CONFIG_CAPS);
    return S_OK;
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CAudioSourceOut::GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC)
{
    DebugTrace(atlTraceCOM, 2, L"%s IAMStreamConfig::GetStreamCaps()\n", ObjectName());
    DS_ASSERT(ppmt != NULL);
    DS_ASSERT(pSCC != NULL);
    if (ppmt == nullptr || pSCC == nullptr)
        return E_POINTER;
    // There is one capability, at index 0; any index from 1 up answers S_FALSE.
    if (iIndex >= 1)
        return S_FALSE;
    *ppmt = nullptr;
    auto* pCaps = reinterpret_cast<AUDIO_STREAM_CONFIG_CAPS*>(pSCC);
    // Zeroing leaves every field that is not set below at 0.
    ZeroMemory(pCaps, sizeof(*pCaps));
    pCaps->guid = MEDIATYPE_Audio;
    pCaps->MinimumChannels = 1;
    pCaps->MaximumChannels = 32;
    pCaps->ChannelsGranularity = 1;
    pCaps->MinimumBitsPerSample = 8;
    pCaps->MaximumBitsPerSample = 32;
    pCaps->BitsPerSampleGranularity = 1;
    pCaps->MinimumSampleFrequency = 1;
    pCaps->MaximumSampleFrequency = 192000;
    pCaps->SampleFrequencyGranularity = 1;
    CMType mt;
    // The example type handed back with the ranges is the default format's type, not the current
    // one.
    HRESULT hr = CPcmFormat::DEFAULT.BuildType(mt);
    if (FAILED(hr))
        return hr;
    hr = mt.CopyTo(ppmt);
    return hr == S_OK && *ppmt == nullptr ? E_FAIL : hr;
}
