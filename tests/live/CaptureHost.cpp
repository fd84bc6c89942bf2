/*
 * Sets up the capture host the live tests use: COM and the DLL registration once per suite, then
 * for each test a filter graph holding the enumerated source and a fake sink whose receive hook
 * records every sample. A test picks a clock, may suggest buffers, then calls Connect and runs the
 * graph. Record runs on the thread that delivers samples and appends under m_mutex, while Arrived,
 * Arrivals and WaitArrivals read under the same lock from the test thread.
 */
#include "live/CaptureHost.h"

#include "common/CaptureSource.h"
#include "framework/DSTypes.h"
#include "render/ToolRunner.h"

void CaptureHost::SetUpTestSuite()
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ASSERT_EQ(Regsvr32(true), 0u);
}

void CaptureHost::TearDownTestSuite()
{
    CoUninitialize();
}

void CaptureHost::SetUp()
{
    m_spSource = BindCaptureSource(L"Corvane Tonewell");
    ASSERT_TRUE(m_spSource) << "the filter is not among the audio capture sources";
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&m_spGraph)),
              S_OK);
    m_spControl = CComQIPtr<IMediaControl>(m_spGraph);
    m_spTone = CComQIPtr<ICRVTonewell>(m_spSource);
    ASSERT_TRUE(m_spControl && m_spTone);
    ASSERT_EQ(CFakeDownstream::Create(&m_pSink), S_OK);
    // The hook captures this and runs on the streaming thread, which is why Record locks before
    // touching m_arrivals.
    m_pSink->m_pPin->m_fnOnReceive = [this](IMediaSample* pSample) { Record(pSample); };
    ASSERT_EQ(m_spGraph->AddFilter(m_spSource, L"Corvane Tonewell"), S_OK);
    ASSERT_EQ(m_spGraph->AddFilter(m_pSink, L"Capture sink"), S_OK);
    ASSERT_EQ(m_spSource->FindPin(L"Out", &m_spOut), S_OK);
    m_spPush = CComQIPtr<IAMPushSource>(m_spOut);
    ASSERT_TRUE(m_spPush);
}

void CaptureHost::TearDown()
{
    // The graph is stopped before the sink is removed and released, so streaming has ended first.
    if (m_spControl)
        m_spControl->Stop();
    if (m_spGraph && m_pSink)
        m_spGraph->RemoveFilter(m_pSink);
    // Tests may release the sink themselves and set m_pSink to null; these checks then skip it.
    if (m_pSink)
        m_pSink->Release();
    m_pSink = nullptr;
}

void CaptureHost::UseClock(IReferenceClock* pClock)
{
    m_spClock = pClock;
    // A null clock is stored and passed on too; StreamTime then reads 0 from no clock.
    ASSERT_EQ(CComQIPtr<IMediaFilter>(m_spGraph)->SetSyncSource(pClock), S_OK);
}

void CaptureHost::UseSystemClock()
{
    CComPtr<IReferenceClock> spClock;
    ASSERT_EQ(CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_INPROC_SERVER, IID_IReferenceClock,
                               reinterpret_cast<void**>(&spClock)),
              S_OK);
    UseClock(spClock);
}

void CaptureHost::SuggestBuffers(LONG nBuffers, DWORD msBuffer)
{
    CComQIPtr<IAMBufferNegotiation> spNegotiation(m_spOut);
    ASSERT_TRUE(spNegotiation);
    int nValid = 0, nChannels = 0, nMask = 0, nRate = 0;
    ASSERT_EQ(m_spTone->GetParameters(&nValid, &nChannels, &nMask, &nRate), S_OK);
    // Example: 16 valid bits and 2 channels give 4 bytes a frame; 48000 Hz for 40 ms is 1920
    // frames, or 7680 bytes a buffer, computed in 64 bits before dividing so the product cannot
    // overflow.
    const LONG cbFrame = nChannels * ((nValid + 7) / 8);
    ALLOCATOR_PROPERTIES props = {nBuffers, LONG(ULONGLONG(nRate) * msBuffer / 1000) * cbFrame, -1, -1};
    ASSERT_EQ(spNegotiation->SuggestAllocatorProperties(&props), S_OK);
}

void CaptureHost::Connect()
{
    CComPtr<IPin> spIn;
    ASSERT_EQ(m_pSink->FindPin(L"In", &spIn), S_OK);
    ASSERT_EQ(m_spGraph->Connect(m_spOut, spIn), S_OK);
}

bool CaptureHost::WaitArrivals(size_t n, DWORD dwMs)
{
    const ULONGLONG tEnd = GetTickCount64() + dwMs;
    // Polls every millisecond instead of waiting on an event; the deadline is checked before each
    // sleep.
    while (Arrived() < n)
    {
        if (GetTickCount64() >= tEnd)
            return false;
        Sleep(1);
    }
    return true;
}

size_t CaptureHost::Arrived()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_arrivals.size();
}

std::vector<CArrival> CaptureHost::Arrivals()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_arrivals;
}

REFERENCE_TIME CaptureHost::StreamTime()
{
    REFERENCE_TIME t = 0;
    if (m_spClock)
        m_spClock->GetTime(&t);
    // The time is relative to the sink's m_tRunStart; without a clock t stays 0.
    return t - m_pSink->m_tRunStart;
}

void CaptureHost::Record(IMediaSample* pSample)
{
    CArrival a;
    a.tArrival = StreamTime();
    pSample->GetTime(&a.tStart, &a.tStop);
    pSample->GetMediaTime(&a.llStart, &a.llStop);
    // Only S_OK counts, since S_FALSE means no discontinuity.
    a.bDiscontinuity = pSample->IsDiscontinuity() == S_OK;
    AM_MEDIA_TYPE* pmt = nullptr;
    a.bType = pSample->GetMediaType(&pmt) == S_OK;
    // Only whether a type was attached is kept; the type itself is freed at once.
    if (pmt != nullptr)
        MTFree(pmt);
    BYTE* pb = nullptr;
    if (SUCCEEDED(pSample->GetPointer(&pb)))
        a.bytes.assign(pb, pb + pSample->GetActualDataLength());
    // The lock is taken only for the append, so reading the sample does not hold it against the
    // test thread.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_arrivals.push_back(std::move(a));
}
