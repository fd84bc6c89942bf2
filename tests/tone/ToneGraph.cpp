/*
 * Drives the tone source through a platform filter graph and checks what reaches a sample grabber
 * against CToneReference. CSampleLog is the grabber's callback: under a mutex it copies each
 * sample's bytes, times, flags and media type, and counts deliveries so a test thread can wait on
 * them. The ToneGraphTest fixture builds source, grabber and null renderer in SetUp. A test then
 * sets format and tones through SetFormat and SetTone, which keep m_ref in step with the filter,
 * wires the chain with Connect, runs it, and hands the recorded samples to ExpectStream. TearDown
 * stops the graph and releases everything before comparing against the baseline taken in SetUp.
 */
#include "tone/ToneGraph.h"

#include <cmath>

#include "common/HandleCount.h"
#include "common/TaskMemorySpy.h"
#include "dumps/PlatformFilters.h"

namespace tonestream
{
// ------------------------------------------------------------------ sample log

STDMETHODIMP CSampleLog::SampleCB(double, IMediaSample* pSample)
{
    CSampleRecord r;
    BYTE* pBuffer = nullptr;
    // A failed GetPointer leaves pBuffer null, and then no bytes are copied below.
    pSample->GetPointer(&pBuffer);
    // Bytes are copied up to the actual data length, while cbSize keeps the whole buffer size;
    // MatchesReference compares the two.
    LONG cbActual = pSample->GetActualDataLength();
    r.cbSize = pSample->GetSize();
    r.hrTime = pSample->GetTime(&r.tStart, &r.tStop);
    r.hrMediaTime = pSample->GetMediaTime(&r.llStart, &r.llStop);
    r.hrDiscontinuity = pSample->IsDiscontinuity();
    AM_MEDIA_TYPE* pmt = nullptr;
    // S_FALSE here means the sample carries no new type; ExpectStream expects S_OK only on the
    // first sample of a stream, and only when asked to.
    r.hrMediaType = pSample->GetMediaType(&pmt);
    // The type block returned by GetMediaType is the caller's to free, so it is freed once its
    // contents are assigned into the record.
    if (pmt != nullptr)
    {
        r.mt.Assign(pmt);
        MTFree(pmt);
    }
    size_t n;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // n is the zero-based index of this delivery, taken before the count is raised, so
        // m_fnAfter sees 0 for the first sample.
        n = m_nSeen;
        // Past m_nCapacity samples are still counted but not recorded; a capacity of 0, as in
        // WarmUp, only counts.
        if (m_records.size() < m_nCapacity)
        {
            if (pBuffer != nullptr && cbActual > 0)
                r.bytes.assign(pBuffer, pBuffer + cbActual);
            m_records.push_back(std::move(r));
        }
        // Kept samples stay referenced until ReleaseKept, so their buffers do not go back to the
        // allocator meanwhile.
        if (m_bKeep)
            m_kept.emplace_back(pSample);
    }
    // The hook runs outside the lock, so it can call Seen or Records, which take the mutex;
    // WaitFor callers are not woken for this sample until it returns, because m_nSeen is raised
    // afterwards.
    if (m_fnAfter)
        m_fnAfter(n);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_nSeen;
    }
    // Every waiter is woken and rechecks its own target under the mutex.
    m_cv.notify_all();
    return S_OK;
}

bool CSampleLog::WaitFor(size_t n, DWORD dwMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Returns false when the timeout passes before n deliveries; the predicate also covers
    // spurious wakeups, and an n of 0 returns true at once.
    return m_cv.wait_for(lock, std::chrono::milliseconds(dwMs), [&] { return m_nSeen >= n; });
}

size_t CSampleLog::Seen()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nSeen;
}

std::vector<CSampleRecord> CSampleLog::Records()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A copy, so the caller can walk it while the streaming thread keeps appending.
    return m_records;
}

void CSampleLog::Restart()
{
    // Clears records and count so capacity applies anew; kept samples and m_bKeep are left as they
    // are.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records.clear();
    m_nSeen = 0;
}

void CSampleLog::KeepSamples(bool bKeep)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bKeep = bKeep;
}

void CSampleLog::ReleaseKept()
{
    std::vector<CComPtr<IMediaSample>> kept;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Swapping under the lock empties m_kept; the local vector drops its references when the
        // function returns.
        kept.swap(m_kept);
    }
    // Released outside the lock: each release runs the allocator's return path.
}

// ------------------------------------------------------------------ fixture

testing::AssertionResult DescribesFormat(const AM_MEDIA_TYPE& mt, const CToneFormat& fmt)
{
    // The format block is only read after the types match and it is at least a WAVEFORMATEX long.
    if (mt.majortype != MEDIATYPE_Audio || mt.subtype != MEDIASUBTYPE_PCM || mt.formattype != FORMAT_WaveFormatEx ||
        mt.pbFormat == nullptr || mt.cbFormat < sizeof(WAVEFORMATEX))
        return testing::AssertionFailure() << "not a PCM type with a wave format block";
    const auto* pWF = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
    WORD nValid = pWF->wBitsPerSample;
    // Valid bits come from the extensible header only when the block is large enough for it;
    // otherwise they equal the container bits.
    if (pWF->wFormatTag == WAVE_FORMAT_EXTENSIBLE && mt.cbFormat >= sizeof(WAVEFORMATEXTENSIBLE))
        nValid = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(pWF)->Samples.wValidBitsPerSample;
    // Example: 24 valid bits in 32-bit containers with 2 channels expects wBitsPerSample 32, valid
    // bits 24 and nBlockAlign 8.
    if (pWF->nChannels != fmt.nChannels || pWF->nSamplesPerSec != fmt.nRate ||
        pWF->wBitsPerSample != fmt.ContainerBits() || nValid != fmt.nValidBits || pWF->nBlockAlign != fmt.BlockAlign())
        return testing::AssertionFailure() << pWF->nChannels << " channels, " << pWF->nSamplesPerSec << " Hz, " << nValid
                                           << " of " << pWF->wBitsPerSample << " bits, frames of " << pWF->nBlockAlign;
    return testing::AssertionSuccess();
}

namespace
{
// One stream through the whole chain, and one refused argument (the first assertion report
// loads the message texts for good).
void WarmUp()
{
    // Results are not checked here; if any object is missing the warm-up simply ends.
    CComPtr<IGraphBuilder> spGraph = NewPlatformGraph();
    CComPtr<IBaseFilter> spSource, spGrabber = NewPlatformFilter(kClsidSampleGrabber),
                                   spNull = NewPlatformFilter(kClsidNullRenderer);
    ComCreateReferencedInterface<CAudioSource>(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&spSource));
    if (!spGraph || !spSource || !spGrabber || !spNull)
        return;
    spGraph->AddFilter(spSource, L"Tonewell");
    spGraph->AddFilter(spGrabber, L"Grabber");
    spGraph->AddFilter(spNull, L"Null");
    spGraph->ConnectDirect(PinOf(spSource, PINDIR_OUTPUT), PinOf(spGrabber, PINDIR_INPUT), nullptr);
    spGraph->ConnectDirect(PinOf(spGrabber, PINDIR_OUTPUT), PinOf(spNull, PINDIR_INPUT), nullptr);
    CComPtr<CSampleLog> spLog;
    // Capacity 0: samples are only counted.
    spLog.Attach(new CSampleLog(0));
    CComQIPtr<ISampleGrabber>(spGrabber)->SetCallback(spLog, 0);
    // No reference clock, so the renderer takes samples as they come instead of waiting for their
    // stream times.
    CComQIPtr<IMediaFilter>(spGraph)->SetSyncSource(nullptr);
    CComQIPtr<IMediaControl> spControl(spGraph);
    spControl->Run();
    // Four deliveries show the whole chain has streamed; the result is not checked.
    spLog->WaitFor(4);
    spControl->Stop();
    // The callback is cleared after Stop so no delivery reaches the log while it is released.
    CComQIPtr<ISampleGrabber>(spGrabber)->SetCallback(nullptr, 0);
    CComQIPtr<ICRVTonewell>(spSource)->GetParameters(nullptr, nullptr, nullptr, nullptr);
    // Removing the filters breaks their connections before the graph goes away.
    spGraph->RemoveFilter(spSource);
    spGraph->RemoveFilter(spGrabber);
    spGraph->RemoveFilter(spNull);
}
}

// Set once in SetUpTestSuite and passed to every TearDown's leak check.
long ToneGraphTest::s_nHandlesPerGraph = 0;

void ToneGraphTest::SetUpTestSuite()
{
    // The apartment lasts for the whole suite; TearDownTestSuite ends it.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // Created before WarmUp and before any test's baseline is taken.
    CTaskMemorySpy::Instance();
    WarmUp();
    long nBefore = testhandles::ProcessHandleCount();
    // The graph returned here is released at the end of the statement, so the difference counts
    // what a created and released graph leaves open, e.g. 812 before and 815 after gives 3.
    NewPlatformGraph();
    s_nHandlesPerGraph = testhandles::ProcessHandleCount() - nBefore;
}

void ToneGraphTest::TearDownTestSuite()
{
    CoUninitialize();
}

void ToneGraphTest::SetUp()
{
    // SetUp stops at the first failed ASSERT, and TearDown's null checks cover whatever was not
    // created.
    ASSERT_TRUE(m_sink.IsLoaded());
    // The baseline is taken before any object is made, so TearDown's comparison covers the test's
    // whole graph.
    ASSERT_TRUE(m_baseline.Take());

    m_spGraph = NewPlatformGraph();
    ASSERT_TRUE(m_spGraph);
    m_spControl = CComQIPtr<IMediaControl>(m_spGraph);
    ASSERT_EQ(ComCreateReferencedInterface<CAudioSource>(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&m_spSource)),
              S_OK);
    m_spTone = CComQIPtr<ICRVTonewell>(m_spSource);
    ASSERT_TRUE(m_spTone);
    m_spGrabberFilter = NewPlatformFilter(kClsidSampleGrabber);
    m_spNull = NewPlatformFilter(kClsidNullRenderer);
    ASSERT_TRUE(m_spGrabberFilter && m_spNull);
    m_spGrabber = CComQIPtr<ISampleGrabber>(m_spGrabberFilter);
    ASSERT_TRUE(m_spGrabber);
    ASSERT_EQ(m_spGraph->AddFilter(m_spSource, L"Tonewell"), S_OK);
    ASSERT_EQ(m_spGraph->AddFilter(m_spGrabberFilter, L"Grabber"), S_OK);
    ASSERT_EQ(m_spGraph->AddFilter(m_spNull, L"Null"), S_OK);
    // Events raised while building the graph are dropped, so FilterErrors sees only what the test
    // provokes.
    m_sink.Clear();
}

void ToneGraphTest::TearDown()
{
    // Order matters: stop the stream, detach the log, hand back held samples, then drop every
    // reference so the filters can be freed before the leak check.
    if (m_spControl)
        m_spControl->Stop();
    if (m_spGrabber)
        m_spGrabber->SetCallback(nullptr, 0);
    if (m_spLog)
        m_spLog->ReleaseKept();
    m_spLog.Release();
    m_spTone.Release();
    m_spGrabber.Release();
    m_spControl.Release();
    m_spSource.Release();
    m_spGrabberFilter.Release();
    m_spNull.Release();
    m_spGraph.Release();
    // Runs after every reference is dropped; s_nHandlesPerGraph lets the check account for what a
    // released graph leaves open.
    m_baseline.ExpectNothingLeft(1, s_nHandlesPerGraph);
}

void ToneGraphTest::SetFormat(const CToneFormat& fmt)
{
    // The ASSERT returns before FollowFormat when the filter refuses, so the reference only
    // follows an accepted format.
    ASSERT_EQ(m_spTone->SetParameters(fmt.nValidBits, fmt.nChannels, 0, int(fmt.nRate)), S_OK);
    FollowFormat(fmt);
}

void ToneGraphTest::FollowFormat(const CToneFormat& fmt)
{
    // m_ref restarts every channel's phase for the new format; each channel then takes the
    // frequency the filter kept, which may have been lowered to fit the rate.
    m_ref.SetFormat(fmt);
    for (int c = 0; c < fmt.nChannels; ++c)
    {
        int nFreq = 0;
        // Example at 8000 Hz: 1000 passes, 4000 fails because 2*4000 is not below 8000, and -1
        // (square) always passes.
        ASSERT_EQ(m_spTone->GetFrequency(c, &nFreq), S_OK);
        // A square wave plays at any rate; a sine or constant level below half of it.
        EXPECT_TRUE(nFreq == -1 || (nFreq >= 0 && 2 * LONGLONG(nFreq) < LONGLONG(fmt.nRate)))
            << "channel " << c << " keeps " << nFreq << " Hz at " << fmt.nRate << " Hz";
        m_ref.SetFrequency(c, nFreq);
    }
}

double ToneGraphTest::StoredLevel(int c, double dblDb)
{
    // The level is read from the filter's own tone table and handed to the reference, so both use
    // the same double.
    const double dblLevel = Filter()->Tones().Level(c);
    // -192 dB and below must be stored as exact silence; otherwise as 10^(dB/20), e.g. -6.0206 dB
    // gives 0.5 and 0 dB gives 1.0.
    if (dblDb <= -192.0)
    {
        EXPECT_EQ(dblLevel, 0.0) << "channel " << c;
    }
    else
    {
        EXPECT_NEAR(dblLevel, std::pow(10.0, dblDb / 20.0), 1e-12) << "channel " << c;
    }
    return dblLevel;
}

void ToneGraphTest::SetTone(int c, int nFreq, double dblDb)
{
    ASSERT_EQ(m_spTone->SetFrequency(c, nFreq), S_OK) << "channel " << c << " at " << nFreq << " Hz";
    ASSERT_EQ(m_spTone->SetAmplitude(c, dblDb), S_OK) << "channel " << c << " at " << dblDb << " dB";
    // Both calls must succeed before the reference changes, keeping it in step with the filter.
    m_ref.SetTone(c, nFreq, StoredLevel(c, dblDb));
}

void ToneGraphTest::Connect(size_t nCapacity)
{
    // A new log per connection; Attach adopts the pointer without adding a reference.
    m_spLog.Attach(new CSampleLog(nCapacity));
    // Set before connecting so the first sample of the first run is recorded; the 0 selects
    // SampleCB as the callback method.
    ASSERT_EQ(m_spGrabber->SetCallback(m_spLog, 0), S_OK);
    ASSERT_EQ(m_spGraph->ConnectDirect(PinOf(m_spSource, PINDIR_OUTPUT), PinOf(m_spGrabberFilter, PINDIR_INPUT), nullptr),
              S_OK);
    ASSERT_EQ(m_spGraph->ConnectDirect(PinOf(m_spGrabberFilter, PINDIR_OUTPUT), PinOf(m_spNull, PINDIR_INPUT), nullptr),
              S_OK);
    // Without a sync source the stream is not paced by a clock.
    ASSERT_EQ(CComQIPtr<IMediaFilter>(m_spGraph)->SetSyncSource(nullptr), S_OK);
    // Cleared again so connection events do not reach FilterErrors.
    m_sink.Clear();
}

HRESULT ToneGraphTest::Run()
{
    return m_spControl->Run();
}

HRESULT ToneGraphTest::Pause()
{
    return m_spControl->Pause();
}

HRESULT ToneGraphTest::Stop()
{
    return m_spControl->Stop();
}

bool ToneGraphTest::Eventually(const std::function<bool()>& fn, DWORD dwMs)
{
    // Polls fn every 2 ms until it holds or the deadline has passed; fn is always tried once, so a
    // dwMs of 0 still succeeds when it already holds.
    const ULONGLONG ullEnd = GetTickCount64() + dwMs;
    while (!fn())
    {
        if (GetTickCount64() > ullEnd)
            return false;
        Sleep(2);
    }
    return true;
}

CAudioSource* ToneGraphTest::Filter() const
{
    // m_spSource points at the IBaseFilterImpl<CAudioSource> base, so a static_cast down from it
    // reaches the full object with the right pointer adjustment.
    return static_cast<CAudioSource*>(static_cast<IBaseFilterImpl<CAudioSource>*>(m_spSource.p));
}


std::vector<std::wstring> ToneGraphTest::FilterErrors() const
{
    std::vector<std::wstring> errors;
    // Only events that start with 'L' and an escape character and carry the filter's error tag
    // count; each is kept from the tag on.
    for (const std::wstring& e : m_sink.Events())
        if (e.size() > 3 && e[0] == L'L' && e[1] == 0x1B && e.find(L"###Err### [Tonewell]") != std::wstring::npos)
            errors.push_back(e.substr(e.find(L"###Err###")));
    return errors;
}

testing::AssertionResult ToneGraphTest::MatchesReference(const CSampleRecord& r, LONGLONG llPos)
{
    const CToneFormat& fmt = m_ref.Format();
    const DWORD cbFrame = fmt.BlockAlign();
    // Frames come from the buffer size, not the actual length: a 48 kHz stereo 16-bit buffer of
    // 7680 bytes is 1920 frames and must hold exactly 1920*4 bytes.
    const DWORD nFrames = DWORD(r.cbSize) / cbFrame;
    if (r.bytes.size() != size_t(nFrames) * cbFrame)
        return testing::AssertionFailure() << "actual length " << r.bytes.size() << " in a buffer of " << r.cbSize
                                           << " bytes, frames of " << cbFrame;
    // Render advances the reference, so each record must be matched once and in delivery order.
    const std::vector<BYTE> expected = m_ref.Render(nFrames);
    size_t i = 0;
    while (i < expected.size() && expected[i] == r.bytes[i])
        ++i;
    if (i < expected.size())
    {
        const DWORD cbSample = fmt.ContainerBits() / 8;
        // Example with 4-byte frames of 2-byte samples: byte 6 is frame 1, channel 1.
        return testing::AssertionFailure() << "byte " << i << " (frame " << i / cbFrame << ", channel "
                                           << i % cbFrame / cbSample << ") is " << int(r.bytes[i]) << ", expected "
                                           << int(expected[i]);
    }
    // Stream times follow from the frame position; 1920 frames at 48000 Hz from position 0 give
    // 0..400000 in 100 ns units.
    const REFERENCE_TIME tStart = CToneReference::FramesToTime(llPos, fmt.nRate);
    const REFERENCE_TIME tStop = CToneReference::FramesToTime(llPos + nFrames, fmt.nRate);
    if (r.hrTime != S_OK || r.tStart != tStart || r.tStop != tStop)
        return testing::AssertionFailure() << "times " << r.tStart << ".." << r.tStop << " (result " << r.hrTime
                                           << "), expected " << tStart << ".." << tStop;
    // Media times are frame positions, so llStop minus llStart equals the frame count.
    if (r.hrMediaTime != S_OK || r.llStart != llPos || r.llStop != llPos + nFrames)
        return testing::AssertionFailure() << "media times " << r.llStart << ".." << r.llStop << " (result "
                                           << r.hrMediaTime << "), expected " << llPos << ".." << llPos + nFrames;
    return testing::AssertionSuccess();
}

void ToneGraphTest::ExpectStream(const std::vector<CSampleRecord>& records, size_t nFirst, size_t nLast,
                                 LONGLONG& llPos, bool bDiscontinuity, bool bTypeAtFirst)
{
    ASSERT_LE(nLast, records.size());
    for (size_t k = nFirst; k < nLast; ++k)
    {
        const CSampleRecord& r = records[k];
        ASSERT_TRUE(MatchesReference(r, llPos)) << "sample " << k;
        // Only the first sample of a run may be a discontinuity; every other must answer S_FALSE.
        EXPECT_EQ(r.hrDiscontinuity, k == nFirst && bDiscontinuity ? S_OK : S_FALSE) << "sample " << k;
        if (k == nFirst && bTypeAtFirst)
        {
            EXPECT_EQ(r.hrMediaType, S_OK) << "sample " << k;
            EXPECT_TRUE(DescribesFormat(r.mt, m_ref.Format())) << "sample " << k;
        }
        else
        {
            EXPECT_EQ(r.hrMediaType, S_FALSE) << "sample " << k;
        }
        // llPos advances by the frames actually delivered and is passed back, so a later call can
        // continue the same stream.
        llPos += LONGLONG(r.bytes.size() / m_ref.Format().BlockAlign());
    }
}
}
