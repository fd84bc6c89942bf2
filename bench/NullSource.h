// A source that does nothing but deliver: the module's own filter and pin templates for the
// connection, and the framework's streaming thread, whose hook only sets each buffer's length
// and time stamps. What a buffer costs here is the platform graph's share of a buffer's way,
// with the streaming thread's own.
#pragma once
#include <windows.h>
#include <dshow.h>

#include <atomic>

#include "framework/DSFilters.h"
#include "framework/SourceStreaming.h"
#include "support/ComBase.h"

namespace bench
{
class CNullSource;

class CNullSourceOut : public CComObjectRootEx<CComMultiThreadModel>,
                       public COutputPin<CNullSourceOut, CNullSource>,
                       public CMTSingle
{
public:
    BEGIN_COM_MAP(CNullSourceOut)
        COM_INTERFACE_ENTRY(IPin)
        COM_INTERFACE_ENTRY(IQualityControl)
    END_COM_MAP()

    LPCWSTR ObjectName() override { return L"[Null Out]"; }
    HRESULT FinalConstruct() { return S_OK; }
    void FinalRelease() {}

    // The same request as the tone filter's pin: 8 buffers of 40 ms.
    void AllocatorRequest(ALLOCATOR_PROPERTIES* pProps)
    {
        const WAVEFORMATEX* pWF = m_mt.GetWaveFormat();
        pProps->cBuffers = 8;
        pProps->cbBuffer = pWF != nullptr ? LONG(pWF->nAvgBytesPerSec / 25) : 0;
        pProps->cbAlign = 1;
        pProps->cbPrefix = 0;
    }
    HRESULT GetMediaType(LONG iPosition, AM_MEDIA_TYPE** ppmt)
    {
        CComLockGuard<CNullSourceOut> lock(this);
        return CMTSingle::GetMediaType(iPosition, ppmt);
    }

    STDMETHOD(QueryInterface)(REFIID, void**) override = 0;
    STDMETHOD_(ULONG, AddRef)() override = 0;
    STDMETHOD_(ULONG, Release)() override = 0;
};

class CNullSource : public CComObjectRootEx<CComMultiThreadModel>,
                    public CSourceFilter<CNullSource, CNullSourceOut>,
                    public IBaseFilterImpl<CNullSource>,
                    public CSourceStreaming<CNullSource>
{
public:
    BEGIN_COM_MAP(CNullSource)
        COM_INTERFACE_ENTRY2(IPersist, IBaseFilter)
        COM_INTERFACE_ENTRY2(IMediaFilter, IBaseFilter)
        COM_INTERFACE_ENTRY(IBaseFilter)
    END_COM_MAP()

    static const CLSID& GetObjectCLSID()
    {
        static const CLSID s_clsid = {0x5d1c2a7e, 0x3b0f, 0x4c59, {0x9a, 0x61, 0x0e, 0x2d, 0x44, 0x8b, 0x91, 0x13}};
        return s_clsid;
    }
    LPCWSTR ObjectName() override { return L"[Null Source]"; }

    HRESULT FinalConstruct()
    {
        HRESULT hr = CreateOutputPin(nullptr);
        return SUCCEEDED(hr) ? InitStreaming() : hr;
    }
    void FinalRelease()
    {
        EndStreaming();
        DestroyPins();
    }

    // The pin's one type, set before the connection.
    HRESULT SetFormat(const WAVEFORMATEX& wf)
    {
        return m_apOut->m_mt.Set(&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM, &FORMAT_WaveFormatEx, sizeof(wf), &wf);
    }
    BOOL Filter_QueryAcceptMT(int /*nIndex*/, const AM_MEDIA_TYPE* pmt)
    {
        return pmt != nullptr && pmt->majortype == MEDIATYPE_Audio;
    }

    STDMETHOD(Run)(REFERENCE_TIME tStart) override
    {
        HRESULT hr = IBaseFilterImpl<CNullSource>::Run(tStart);
        return hr == S_OK ? StartStreaming() : hr;
    }
    // A live source: nothing to cue, so the graph does not wait for it while paused.
    STDMETHOD(GetState)(DWORD dwMilliSecsTimeout, FILTER_STATE* pState) override
    {
        return LiveState(IBaseFilterImpl<CNullSource>::GetState(dwMilliSecsTimeout, pState), pState);
    }
    // The streaming thread is idle on return.
    STDMETHOD(Stop)() override
    {
        HRESULT hr = IBaseFilterImpl<CNullSource>::Stop();
        StopStreaming();
        return hr;
    }

    // Buffers made for the downstream pin since the filter was made.
    std::atomic<LONGLONG> m_llBuffers{0};

    STDMETHOD(QueryInterface)(REFIID, void**) override = 0;
    STDMETHOD_(ULONG, AddRef)() override = 0;
    STDMETHOD_(ULONG, Release)() override = 0;

private:
    friend class CSourceStreaming<CNullSource>;

    // The streaming thread's hooks: every buffer whole, 40 ms apart, as fast as taken.
    DWORD MsUntilDue() { return 0; }
    HRESULT FillSample(CSampleT& smp)
    {
        smp.SetActualDataLength(smp.m_cbBuf);
        smp.SetTime(m_tNext, m_tNext + BUFFER_TIME);
        return S_OK;
    }
    void SampleMade(const CSampleT& /*smp*/)
    {
        m_tNext += BUFFER_TIME;
        ++m_llBuffers;
    }
    void StreamStarting() {}
    void StreamStopped() { m_tNext = 0; }

    static constexpr REFERENCE_TIME BUFFER_TIME = 400000;
    REFERENCE_TIME m_tNext = 0;  // under the filter lock
};

inline CNullSource& NullSourceOf(IBaseFilter* pFilter)
{
    return *static_cast<CNullSource*>(static_cast<IBaseFilterImpl<CNullSource>*>(pFilter));
}
}
