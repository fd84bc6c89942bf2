/*
 * Implements a test downstream filter with one input pin whose answers are set by public switch
 * members. The filter owns the pin through one reference and serves it by index or by Id. The pin
 * holds a wrapping allocator that it offers, and it creates type enumerators that read its list
 * through a back reference. An upstream pin connects through ReceiveConnection, negotiates the
 * allocator, then calls Receive. Most steps record what they saw under the pin's lock or
 * m_csRecords, and signal events that the Wait helpers watch; Stop lets a Receive blocked by
 * BlockReceive go.
 */
#include "filters/FakeDownstream.h"

#include <string.h>

#include "support/ComCreate.h"

// Pcm(44100, 2) gives nBlockAlign 4 and nAvgBytesPerSec 176400; cbFormat equals the block's real
// size, so the record is consistent.
CFakeType CFakeType::Pcm(DWORD nRate, WORD nChannels)
{
    WAVEFORMATEX wf = {};
    wf.wFormatTag = WAVE_FORMAT_PCM;
    wf.nChannels = nChannels;
    wf.nSamplesPerSec = nRate;
    wf.wBitsPerSample = 16;
    wf.nBlockAlign = WORD(nChannels * 2);
    wf.nAvgBytesPerSec = nRate * wf.nBlockAlign;
    CFakeType type;
    type.cbFormat = sizeof(wf);
    // The struct's bytes go into the block, from which Build copies them into pbFormat.
    type.block.assign(reinterpret_cast<BYTE*>(&wf), reinterpret_cast<BYTE*>(&wf) + sizeof(wf));
    return type;
}

// ---------------------------------------------------------------- allocator

HRESULT CFakeAllocator::FinalConstruct()
{
    // Auto-reset, so each WaitNoBuffer consumes one timeout signal.
    m_hNoBuffer = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (m_hNoBuffer == nullptr)
        return E_OUTOFMEMORY;
    // The inner allocator holds the real buffers; this wrapper only changes what gets reported.
    return CMemoryAllocator::CreateInstance(&m_spInner);
}

void CFakeAllocator::FinalRelease()
{
    m_spInner.Release();
    if (m_hNoBuffer != nullptr)
        CloseHandle(m_hNoBuffer);
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CFakeAllocator::GetBuffer(IMediaSample** pp, REFERENCE_TIME* pStart, REFERENCE_TIME* pEnd, DWORD dwFlags)
{
    HRESULT hr = m_spInner->GetBuffer(pp, pStart, pEnd, dwFlags);
    // Only a timeout signals the event; every result, including the timeout, passes through
    // unchanged.
    if (hr == VFW_E_TIMEOUT)
        SetEvent(m_hNoBuffer);
    return hr;
}

// A zero switch leaves its field alone. Count and size are capped, but alignment is replaced
// outright: with m_nMaxBuffers 2, a cBuffers of 4 becomes 2.
void CFakeAllocator::Bend(ALLOCATOR_PROPERTIES* pProps) const
{
    if (m_nMaxBuffers != 0 && pProps->cBuffers > m_nMaxBuffers)
        pProps->cBuffers = m_nMaxBuffers;
    if (m_cbMaxBuffer != 0 && pProps->cbBuffer > m_cbMaxBuffer)
        pProps->cbBuffer = m_cbMaxBuffer;
    if (m_cbReportAlign != 0)
        pProps->cbAlign = m_cbReportAlign;
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CFakeAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual)
{
    if (pRequest == nullptr || pActual == nullptr)
        return E_POINTER;
    ++m_nSetProperties;
    // Kept before bending, so tests see what the caller really asked for.
    m_propsRequested = *pRequest;
    ALLOCATOR_PROPERTIES request = *pRequest;
    // The inner allocator gets the capped count and size, so the buffers it really makes match the
    // caps.
    Bend(&request);
    // The inner allocator has no odd alignment: it gets the one asked for.
    request.cbAlign = pRequest->cbAlign;
    HRESULT hr = m_spInner->SetProperties(&request, pActual);
    if (SUCCEEDED(hr))
        Bend(pActual);
    return hr;
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CFakeAllocator::GetProperties(ALLOCATOR_PROPERTIES* pProps)
{
    HRESULT hr = m_spInner->GetProperties(pProps);
    // Bent the same way as SetProperties so the two answers agree.
    if (SUCCEEDED(hr))
        Bend(pProps);
    return hr;
}

// ---------------------------------------------------------------- type enumerator

// Hands out the pin's list as m_eTypeList says; each record is new task memory.
class CFakeTypeEnum : public CComObjectRootEx<CComMultiThreadModel>, public IEnumMediaTypes
{
public:
    BEGIN_COM_MAP(CFakeTypeEnum)
        COM_INTERFACE_ENTRY(IEnumMediaTypes)
    END_COM_MAP()

    STDMETHOD(Next)(ULONG cTypes, AM_MEDIA_TYPE** ppTypes, ULONG* pcFetched) override
    {
        // Only one record per call is served; any batch request gets E_INVALIDARG.
        if (ppTypes == nullptr || cTypes != 1)
            return E_INVALIDARG;
        *ppTypes = nullptr;
        ULONG cFetched = 0;
        HRESULT hr = S_OK;
        // The mode is read from the pin on every call, so changing m_eTypeList mid-enumeration
        // changes the next answer.
        switch (m_spPin->m_eTypeList)
        {
        case EFakeTypeList::NullType:
            cFetched = 1;
            break;
        case EFakeTypeList::NoneFetched:
            break;
        case EFakeTypeList::NextFails:
            hr = E_UNEXPECTED;
            break;
        // Ignores m_nPos, so the list never ends.
        case EFakeTypeList::Endless:
        {
            CFakeType video;
            video.majortype = MEDIATYPE_Video;
            video.subtype = MEDIASUBTYPE_RGB24;
            video.formattype = FORMAT_None;
            *ppTypes = Build(video);
            cFetched = 1;
            break;
        }
        default:
            // With two entries, the first two calls return them and the third returns S_FALSE with
            // none fetched.
            if (m_nPos >= m_spPin->m_types.size())
                hr = S_FALSE;
            else
            {
                *ppTypes = Build(m_spPin->m_types[m_nPos++]);
                cFetched = 1;
            }
            break;
        }
        if (*ppTypes != nullptr)
            ++m_spPin->m_nTypesEnumerated;
        if (pcFetched != nullptr)
            *pcFetched = cFetched;
        return hr;
    }
    STDMETHOD(Skip)(ULONG cTypes) override
    {
        // May move past the end and only reports it. With two entries at position 1, Skip(3) gives
        // 4 and S_FALSE, and Next then answers S_FALSE until Reset.
        m_nPos += cTypes;
        return m_nPos <= m_spPin->m_types.size() ? S_OK : S_FALSE;
    }
    STDMETHOD(Reset)() override
    {
        m_nPos = 0;
        return S_OK;
    }
    STDMETHOD(Clone)(IEnumMediaTypes**) override { return E_NOTIMPL; }

    STDMETHOD(QueryInterface)(REFIID, void**) override = 0;
    STDMETHOD_(ULONG, AddRef)() override = 0;
    STDMETHOD_(ULONG, Release)() override = 0;

    // A counted reference, so the pin lives at least as long as the enumerator.
    CComPtr<CFakeInputPin> m_spPin;

private:
    // The record as the entry says, whatever it claims.
    static AM_MEDIA_TYPE* Build(const CFakeType& type)
    {
        // The record and its block are task memory that the caller frees.
        auto* pmt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
        if (pmt == nullptr)
            return nullptr;
        MTInit(pmt, &type.majortype, &type.subtype);
        pmt->formattype = type.formattype;
        // Copied as claimed, independent of the block's size, so a record may claim more or fewer
        // bytes than pbFormat holds.
        pmt->cbFormat = type.cbFormat;
        if (!type.block.empty())
        {
            pmt->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(type.block.size()));
            if (pmt->pbFormat != nullptr)
                memcpy(pmt->pbFormat, type.block.data(), type.block.size());
        }
        return pmt;
    }

    size_t m_nPos = 0;
};

// ---------------------------------------------------------------- input pin

HRESULT CFakeInputPin::_InternalQueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    // When m_bNoMemInput is set, IMemInputPin is withheld, and the pin looks like one without the
    // streaming interface.
    if (riid == IID_IUnknown || riid == IID_IPin)
        *ppv = static_cast<IPin*>(this);
    else if (riid == IID_IMemInputPin && !m_bNoMemInput)
        *ppv = static_cast<IMemInputPin*>(this);
    else
        return E_NOINTERFACE;
    static_cast<IUnknown*>(*ppv)->AddRef();
    return S_OK;
}

HRESULT CFakeInputPin::FinalConstruct()
{
    m_hInReceive = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // Manual-reset: one SetEvent frees every blocked Receive and stays set until BlockReceive
    // resets it.
    m_hRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_hReceivedOne = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_hInQueryAccept = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (m_hInReceive == nullptr || m_hRelease == nullptr || m_hReceivedOne == nullptr || m_hInQueryAccept == nullptr)
        return E_OUTOFMEMORY;
    // The pin holds one reference to its allocator, dropped in FinalRelease.
    return ComCreateReferenced(&m_pAllocator);
}

void CFakeInputPin::FinalRelease()
{
    // Kept samples are let go before the allocator reference.
    DropKeptSamples();
    m_spNotified.Release();
    m_spConnected.Release();
    if (m_pAllocator != nullptr)
        m_pAllocator->Release();
    for (HANDLE h : {m_hInReceive, m_hRelease, m_hReceivedOne, m_hInQueryAccept})
        if (h != nullptr)
            CloseHandle(h);
}

bool CFakeInputPin::WaitReceived(LONG nSamples, DWORD dwMs)
{
    // dwMs applies to each wait, not to the whole. The count is re-checked after every wake
    // because several Receive calls may set the auto-reset event only once; if the count is
    // already reached, it returns at once.
    while (m_nReceived < nSamples)
        if (WaitForSingleObject(m_hReceivedOne, dwMs) != WAIT_OBJECT_0)
            return false;
    return true;
}

bool CFakeInputPin::IsConnected()
{
    CComLockGuard<CFakeInputPin> lock(this);
    return m_spConnected != nullptr;
}

void CFakeInputPin::DropKeptSamples()
{
    std::vector<CComPtr<IMediaSample>> kept;
    {
        CComLockGuard<CComCriticalSection> lock(m_csRecords);
        // The swap happens under the lock, but the samples are released when kept goes out of
        // scope, after the lock is dropped.
        kept.swap(m_kept);
    }
}

bool CFakeInputPin::Acceptable(const AM_MEDIA_TYPE* pmt) const
{
    // The subtype is not checked. With m_nAcceptRate 48000, a 44100 type is refused; 0 accepts any
    // rate.
    if (pmt == nullptr || pmt->majortype != MEDIATYPE_Audio || pmt->formattype != FORMAT_WaveFormatEx ||
        pmt->pbFormat == nullptr || pmt->cbFormat < sizeof(WAVEFORMATEX))
        return false;
    auto* pWF = reinterpret_cast<const WAVEFORMATEX*>(pmt->pbFormat);
    return m_nAcceptRate == 0 || pWF->nSamplesPerSec == m_nAcceptRate;
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CFakeInputPin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt)
{
    if (pConnector == nullptr || pmt == nullptr)
        return E_POINTER;
    CComLockGuard<CFakeInputPin> lock(this);
    // Recorded before any check, so refused offers and offers made while connected also appear.
    m_typesReceived.emplace_back();
    m_typesReceived.back().Assign(pmt);
    if (m_spConnected)
        return VFW_E_ALREADY_CONNECTED;
    if (!Acceptable(pmt))
        return m_hrRefuse;
    // The type is copied before the peer is stored, so a failed copy leaves the pin unconnected.
    HRESULT hr = m_mtConnection.Assign(pmt);
    if (FAILED(hr))
        return hr;
    m_spConnected = pConnector;
    return S_OK;
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CFakeInputPin::Disconnect()
{
    CComPtr<IPin> spPeer;
    {
        CComLockGuard<CFakeInputPin> lock(this);
        // Counts every call, even one that finds nothing to disconnect.
        ++m_nDisconnects;
        if (!m_spConnected)
            return S_FALSE;
        spPeer.Attach(m_spConnected.Detach());
        m_mtConnection.Clear();
        m_spNotified.Release();
    }
    // The peer is called after the lock is dropped, so the call back does not run under the pin's
    // lock.
    if (m_bDisconnectCallsBack)
        m_hrCallBack = spPeer->Disconnect();
    return S_OK;
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CFakeInputPin::ConnectedTo(IPin** ppPin)
{
    if (ppPin == nullptr)
        return E_POINTER;
    CComLockGuard<CFakeInputPin> lock(this);
    *ppPin = m_spConnected;
    if (*ppPin == nullptr)
        return VFW_E_NOT_CONNECTED;
    (*ppPin)->AddRef();
    return S_OK;
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CFakeInputPin::ConnectionMediaType(AM_MEDIA_TYPE* pmt)
{
    if (pmt == nullptr)
        return E_POINTER;
    CComLockGuard<CFakeInputPin> lock(this);
    if (!m_spConnected)
        return VFW_E_NOT_CONNECTED;
    return MTCopy(pmt, &m_mtConnection);
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CFakeInputPin::QueryPinInfo(PIN_INFO* pInfo)
{
    if (pInfo == nullptr)
        return E_POINTER;
    // m_pFilter is not counted, so the reference for the caller is added here.
    pInfo->pFilter = m_pFilter;
    if (pInfo->pFilter != nullptr)
        pInfo->pFilter->AddRef();
    // Taken from the switch, so the pin can claim to be an output.
    pInfo->dir = m_eDirection;
    lstrcpynW(pInfo->achName, L"In", MAX_PIN_NAME);
    return S_OK;
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CFakeInputPin::QueryDirection(PIN_DIRECTION* pPinDir)
{
    if (pPinDir == nullptr)
        return E_POINTER;
    if (FAILED(m_hrQueryDirection))
        return m_hrQueryDirection;
    *pPinDir = m_eDirection;
    return S_OK;
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CFakeInputPin::QueryId(LPWSTR* Id)
{
    if (Id == nullptr)
        return E_POINTER;
    *Id = static_cast<LPWSTR>(CoTaskMemAlloc(3 * sizeof(WCHAR)));
    if (*Id == nullptr)
        return E_OUTOFMEMORY;
    lstrcpyW(*Id, L"In");
    return S_OK;
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CFakeInputPin::QueryAccept(const AM_MEDIA_TYPE* pmt)
{
    // Signalled before any wait, so a test can see QueryAccept was entered while it is still
    // blocked.
    SetEvent(m_hInQueryAccept);
    if (m_bQueryAcceptWaitsForReceive)
    {
        // Taking and dropping m_csReceive waits for any Receive in progress, a blocked one
        // included, to return.
        CComLockGuard<CComCriticalSection> lock(m_csReceive);
    }
    // A refused type always gets S_FALSE; only an acceptable type gets m_hrQueryAccept.
    return Acceptable(pmt) ? m_hrQueryAccept : S_FALSE;
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CFakeInputPin::EnumMediaTypes(IEnumMediaTypes** ppEnum)
{
    if (ppEnum == nullptr)
        return E_POINTER;
    *ppEnum = nullptr;
    if (m_eTypeList == EFakeTypeList::EnumFails)
        return E_OUTOFMEMORY;
    if (m_eTypeList == EFakeTypeList::NoEnumerator)
        return S_OK;
    CComObject<CFakeTypeEnum>* pEnum = nullptr;
    HRESULT hr = ComCreateReferenced(&pEnum);
    if (FAILED(hr))
        return hr;
    pEnum->m_spPin = this;
    *ppEnum = pEnum;
    return S_OK;
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CFakeInputPin::GetAllocator(IMemAllocator** ppAllocator)
{
    if (ppAllocator == nullptr)
        return E_POINTER;
    *ppAllocator = nullptr;
    // Any non-S_OK switch is returned with no allocator; S_OK together with
    // m_bGetAllocatorGivesNull gives S_OK and null.
    if (m_hrGetAllocator != S_OK || m_bGetAllocatorGivesNull)
        return m_hrGetAllocator;
    *ppAllocator = m_pAllocator;
    m_pAllocator->AddRef();
    return S_OK;
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CFakeInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly)
{
    if (pAllocator == nullptr)
        return E_POINTER;
    CComLockGuard<CFakeInputPin> lock(this);
    ++m_nNotifyCalls;
    CComPtr<IMemAllocator> spOwn(static_cast<IMemAllocator*>(m_pAllocator));
    // Refusals are counted too. With m_hrNotifyOther E_FAIL, any allocator but the fake one is
    // refused, and only an S_OK answer replaces m_spNotified.
    HRESULT hr = pAllocator == spOwn ? m_hrNotifyOwn : m_hrNotifyOther;
    if (hr == S_OK)
    {
        m_spNotified = pAllocator;
        m_bNotifiedReadOnly = bReadOnly;
    }
    return hr;
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CFakeInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps)
{
    if (pProps == nullptr)
        return E_POINTER;
    // Written also when failing: the caller must not use it then.
    *pProps = m_propsRequirements;
    return m_hrRequirements;
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CFakeInputPin::Receive(IMediaSample* pSample)
{
    if (pSample == nullptr)
        return E_POINTER;
    // Held for the whole call, block included, so concurrent Receive calls run one at a time and
    // QueryAccept can wait on it.
    CComLockGuard<CComCriticalSection> lock(m_csReceive);
    // Runs before the count rises, so a waiter on the count knows the callback has finished.
    if (m_fnOnReceive)
        m_fnOnReceive(pSample);
    // Sample numbers start at 1; a type carried by the third sample is recorded with 3 in
    // m_sampleTypeAt.
    LONG nSample = ++m_nReceived;
    SetEvent(m_hReceivedOne);
    AM_MEDIA_TYPE* pmt = nullptr;
    if (pSample->GetMediaType(&pmt) == S_OK && pmt != nullptr)
    {
        CComLockGuard<CComCriticalSection> lockRecord(m_csRecords);
        m_sampleTypes.emplace_back();
        m_sampleTypes.back().Assign(pmt);
        m_sampleTypeAt.push_back(nSample);
    }
    // Freed whenever one was written, whatever GetMediaType returned.
    if (pmt != nullptr)
        MTFree(pmt);
    if (m_bKeepSamples)
    {
        CComLockGuard<CComCriticalSection> lockRecord(m_csRecords);
        m_kept.emplace_back(pSample);
    }
    if (m_bBlock)
    {
        SetEvent(m_hInReceive);
        // There is no timeout; only ReleaseReceive or the filter's Stop ends this wait.
        WaitForSingleObject(m_hRelease, INFINITE);
    }
    if (m_bReceiveCallsBack)
    {
        // What a downstream filter may ask the upstream pin while it receives.
        CComPtr<IPin> spPeer, spSelf;
        ConnectedTo(&spPeer);
        HRESULT hr = spPeer ? spPeer->ConnectedTo(&spSelf) : VFW_E_NOT_CONNECTED;
        CMType mt;
        if (hr == S_OK)
            hr = spPeer->ConnectionMediaType(&mt);
        // Only failures are stored, so m_hrCallBack keeps the last failure across later successes.
        if (hr != S_OK)
            m_hrCallBack = hr;
    }
    // The sample was counted, typed and maybe kept whatever this answer is.
    return m_hrReceive;
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CFakeInputPin::ReceiveMultiple(IMediaSample** ppSamples, long nSamples, long* pnProcessed)
{
    if (ppSamples == nullptr || pnProcessed == nullptr)
        return E_POINTER;
    *pnProcessed = 0;
    HRESULT hr = S_OK;
    // Stops at the first answer that is not S_OK. With m_hrReceive S_FALSE and three samples, only
    // the first is delivered, and *pnProcessed stays 0.
    for (long i = 0; i < nSamples && hr == S_OK; ++i)
    {
        hr = Receive(ppSamples[i]);
        if (hr == S_OK)
            ++*pnProcessed;
    }
    return hr;
}

// ---------------------------------------------------------------- filter

HRESULT CFakeDownstream::Create(CComObject<CFakeDownstream>** pp)
{
    if (pp == nullptr)
        return E_POINTER;
    *pp = nullptr;
    return ComCreateReferenced(pp);
}

HRESULT CFakeDownstream::FinalConstruct()
{
    HRESULT hr = ComCreateReferenced(&m_pPin);
    // The pin's back pointer is not counted; the filter holds the pin's one reference.
    if (SUCCEEDED(hr))
        m_pPin->m_pFilter = this;
    return hr;
}

void CFakeDownstream::FinalRelease()
{
    if (m_pPin != nullptr)
    {
        // Cleared first, so a pin still held by an enumerator or a peer reports no filter from
        // QueryPinInfo.
        m_pPin->m_pFilter = nullptr;
        // The cast picks one IUnknown path, since the pin derives from two interfaces.
        static_cast<IPin*>(m_pPin)->Release();
        m_pPin = nullptr;
    }
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CFakeDownstream::GetClassID(CLSID* pClassID)
{
    if (pClassID == nullptr)
        return E_POINTER;
    *pClassID = CLSID_FakeDownstream;
    return S_OK;
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CFakeDownstream::Stop()
{
    m_eState = State_Stopped;
    // Also clears m_bBlock, so later Receive calls do not block until BlockReceive is called
    // again.
    m_pPin->ReleaseReceive();
    return S_OK;
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CFakeDownstream::Pause()
{
    m_eState = State_Paused;
    return S_OK;
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CFakeDownstream::Run(REFERENCE_TIME tStart)
{
    m_tRunStart = tStart;
    m_eState = State_Running;
    return S_OK;
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CFakeDownstream::GetState(DWORD, FILTER_STATE* pState)
{
    if (pState == nullptr)
        return E_POINTER;
    *pState = m_eState;
    return S_OK;
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CFakeDownstream::GetSyncSource(IReferenceClock** ppClock)
{
    if (ppClock == nullptr)
        return E_POINTER;
    *ppClock = nullptr;
    return S_OK;
}

HRESULT CFakeDownstream::GetPin(LONG nIndex, IPin** ppPin)
{
    if (ppPin == nullptr)
        return E_POINTER;
    // Only index 0 exists; any other index, negative ones included, gets S_FALSE.
    if (nIndex != 0)
        return S_FALSE;
    *ppPin = m_pPin;
    (*ppPin)->AddRef();
    return S_OK;
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CFakeDownstream::EnumPins(IEnumPins** ppEnum)
{
    return CComDSEnumImpl<CPinAccessor<CFakeDownstream>, IEnumPins>::CreateEnum(ppEnum, this, 0);
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CFakeDownstream::FindPin(LPCWSTR Id, IPin** ppPin)
{
    if (Id == nullptr || ppPin == nullptr)
        return E_POINTER;
    *ppPin = nullptr;
    // Matches the Id that QueryId hands out.
    if (lstrcmpW(Id, L"In") != 0)
        return VFW_E_NOT_FOUND;
    return GetPin(0, ppPin);
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CFakeDownstream::QueryFilterInfo(FILTER_INFO* pInfo)
{
    if (pInfo == nullptr)
        return E_POINTER;
    lstrcpynW(pInfo->achName, L"Fake Downstream", MAX_FILTER_NAME);
    // m_pGraph is not counted, so the reference for the caller is added here.
    pInfo->pGraph = m_pGraph;
    if (pInfo->pGraph != nullptr)
        pInfo->pGraph->AddRef();
    return S_OK;
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CFakeDownstream::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR)
{
    // Not counted, and the name is ignored.
    m_pGraph = pGraph;
    return S_OK;
}
