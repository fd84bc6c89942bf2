// The tone generator's output pin "Out": one current media type, the allocator request of
// 8 buffers of 40 ms unless the host suggests otherwise (IAMBufferNegotiation), the capture
// pin category, IAMStreamConfig, and what hosts ask a live source (IAMPushSource).
#pragma once
#include <windows.h>
#include <dshow.h>

#include "framework/DSFilters.h"
#include "support/ComBase.h"

class CAudioSource;

class CAudioSourceOut : public CComObjectRootEx<CComMultiThreadModel>,
                        public COutputPin<CAudioSourceOut, CAudioSource>,
                        public IKsPropertySetWrapper<CAudioSourceOut, &PIN_CATEGORY_CAPTURE>,
                        public IAMStreamConfig,
                        public IAMBufferNegotiation,
                        public IAMPushSource,
                        public CMTSingle
{
public:
    BEGIN_COM_MAP(CAudioSourceOut)
        COM_INTERFACE_ENTRY(IPin)
        COM_INTERFACE_ENTRY(IQualityControl)
        COM_INTERFACE_ENTRY(IKsPropertySet)
        COM_INTERFACE_ENTRY(IAMStreamConfig)
        COM_INTERFACE_ENTRY(IAMBufferNegotiation)
        COM_INTERFACE_ENTRY(IAMPushSource)
        COM_INTERFACE_ENTRY2(IAMLatency, IAMPushSource)
    END_COM_MAP()

    LPCWSTR ObjectName() override { return L"[Tonewell Out]"; }

    HRESULT FinalConstruct();
    void FinalRelease();

    CAudioSourceOut();

    // 8 buffers of 40 ms of the current type, alignment 1, no prefix; what the host
    // suggested instead, where it did.
    void AllocatorRequest(ALLOCATOR_PROPERTIES* pProps);

    // The media-type enumerator's source: the current type, copied under the pin lock since
    // another thread may replace it.
    HRESULT GetMediaType(LONG iPosition, AM_MEDIA_TYPE** ppmt)
    {
        CComLockGuard<CAudioSourceOut> lock(this);
        return CMTSingle::GetMediaType(iPosition, ppmt);
    }

    // Replaces the current type under the pin lock, and copies it.
    HRESULT SetCurrentType(const AM_MEDIA_TYPE* pmt);
    HRESULT CurrentType(CMType& mt);
    // The length of the agreed buffers; 0 while none are agreed.
    LONG AgreedBufferBytes();

    // IAMStreamConfig
    STDMETHOD(SetFormat)(AM_MEDIA_TYPE* pmt) override;
    STDMETHOD(GetFormat)(AM_MEDIA_TYPE** ppmt) override;
    STDMETHOD(GetNumberOfCapabilities)(int* piCount, int* piSize) override;
    STDMETHOD(GetStreamCaps)(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) override;

    // How far ahead of the clock the stream may run: the audio of all agreed buffers but the
    // one being filled, at most what an audio renderer needs to play without a gap (the
    // request's buffers while no allocator is agreed).
    REFERENCE_TIME Latency();

    // IAMLatency and IAMPushSource, in 100 ns units.
    STDMETHOD(GetLatency)(REFERENCE_TIME* prtLatency) override;
    STDMETHOD(GetPushSourceFlags)(ULONG* pFlags) override;
    STDMETHOD(SetPushSourceFlags)(ULONG Flags) override;
    STDMETHOD(SetStreamOffset)(REFERENCE_TIME rtOffset) override;
    STDMETHOD(GetStreamOffset)(REFERENCE_TIME* prtOffset) override;
    STDMETHOD(GetMaxStreamOffset)(REFERENCE_TIME* prtMaxOffset) override;
    STDMETHOD(SetMaxStreamOffset)(REFERENCE_TIME rtMaxOffset) override;

    // IAMBufferNegotiation: a host's buffer count and length for the next connections.
    STDMETHOD(SuggestAllocatorProperties)(const ALLOCATOR_PROPERTIES* pprop) override;
    STDMETHOD(GetAllocatorProperties)(ALLOCATOR_PROPERTIES* pprop) override;

    STDMETHOD(QueryInterface)(REFIID, void**) override = 0;
    STDMETHOD_(ULONG, AddRef)() override = 0;
    STDMETHOD_(ULONG, Release)() override = 0;

    // IAMPushSource's offset, added to every time stamp.
    REFERENCE_TIME StreamOffset();

private:
    void DumpType(const AM_MEDIA_TYPE* pmt);

    // The host's suggestion; a negative member means no preference.
    ALLOCATOR_PROPERTIES m_propsSuggested;
    // IAMPushSource's offset, added to every time stamp, and its bound, under the pin lock;
    // the bound starts at 1 s.
    static constexpr REFERENCE_TIME DEFAULT_MAX_STREAM_OFFSET = 10000000;
    REFERENCE_TIME m_tStreamOffset;
    REFERENCE_TIME m_tMaxStreamOffset;
};
