// The filter as a live source, seen from a capture host: on a clock no buffer goes earlier
// than its start time less the latency the pin reports, so N seconds of recording take N
// seconds; without a clock the stream goes as fast as buffers return; a pause is not caught
// up; the waiting thread delays no host call; and the pin answers what hosts ask a live
// source (IAMLatency, IAMPushSource).
#include <cmath>

#include "live/CaptureHost.h"
#include "live/ManualClock.h"
#include "tone/ToneReference.h"

namespace
{
using tonestream::CToneFormat;
using tonestream::CToneReference;

const REFERENCE_TIME kMs = 10000;
const REFERENCE_TIME kBuffer = 40 * kMs;  // the default buffer at 48000 Hz: 1920 frames

REFERENCE_TIME Latency(IAMLatency* pLatency)
{
    REFERENCE_TIME t = -1;
    EXPECT_EQ(pLatency->GetLatency(&t), S_OK);
    return t;
}

// Every arrival continues the one before: times and media times join, bytes as the reference.
void ExpectExactStream(const std::vector<CArrival>& arrivals, CToneReference& ref)
{
    const WORD cbFrame = ref.Format().BlockAlign();
    for (size_t k = 0; k < arrivals.size(); ++k)
    {
        const CArrival& a = arrivals[k];
        const DWORD nFrames = DWORD(a.bytes.size() / cbFrame);
        ASSERT_EQ(a.bytes, ref.Render(nFrames)) << "sample " << k;
        EXPECT_EQ(a.llStop - a.llStart, LONGLONG(nFrames)) << "sample " << k;
        EXPECT_EQ(a.bDiscontinuity, k == 0) << "sample " << k;
        if (k == 0)
            continue;
        EXPECT_EQ(a.tStart, arrivals[k - 1].tStop) << "sample " << k;
        EXPECT_EQ(a.llStart, arrivals[k - 1].llStop) << "sample " << k;
    }
}

// The index of the first arrival that completes dblSeconds of audio.
size_t CompletingSeconds(const std::vector<CArrival>& arrivals, double dblSeconds)
{
    const REFERENCE_TIME tEnd = arrivals.at(0).tStart + REFERENCE_TIME(dblSeconds * 1e7);
    size_t k = 0;
    while (k < arrivals.size() && arrivals[k].tStop < tEnd)
        ++k;
    return k;
}

// On the platform's system clock, as a capture tool records a microphone.
TEST_F(CaptureHost, RecordsInRealTimeWithExactBytes)
{
    const double kSeconds = 3.0;
    const CToneFormat fmt = {2, 16, 48000};
    ASSERT_EQ(m_spTone->SetFrequency(0, 997), S_OK);
    ASSERT_EQ(m_spTone->SetAmplitude(0, -3.0), S_OK);
    CToneReference ref(fmt);
    double dblLevel = 0;
    ASSERT_EQ(m_spTone->GetAmplitude(0, &dblLevel), S_OK);
    ref.SetTone(0, 997, std::pow(10.0, dblLevel / 20.0));
    UseSystemClock();
    Connect();
    const REFERENCE_TIME tLatency = Latency(m_spPush);
    EXPECT_EQ(tLatency, 200 * kMs);

    REFERENCE_TIME tRun = 0;
    ASSERT_EQ(m_spClock->GetTime(&tRun), S_OK);
    ASSERT_TRUE(SUCCEEDED(m_spControl->Run()));
    ASSERT_TRUE(WaitArrivals(size_t(kSeconds / 0.04) + 1, 60000));
    ASSERT_EQ(m_spControl->Stop(), S_OK);
    const std::vector<CArrival> arrivals = Arrivals();

    // Recording kSeconds took kSeconds on the clock, within one buffer and the latency.
    const size_t nLast = CompletingSeconds(arrivals, kSeconds);
    ASSERT_LT(nLast, arrivals.size());
    // The least it can take is exact: the last buffer may go its length and the latency early.
    const REFERENCE_TIME tTook = arrivals[nLast].tArrival + m_pSink->m_tRunStart - tRun;
    const REFERENCE_TIME tSeconds = REFERENCE_TIME(kSeconds * 1e7);
    EXPECT_GE(tTook, tSeconds - kBuffer - tLatency);
    EXPECT_LE(tTook, tSeconds + kBuffer + tLatency);
    // Each sample arrived within the latency of its start time, never earlier than that.
    for (size_t k = 0; k <= nLast; ++k)
    {
        EXPECT_GE(arrivals[k].tArrival, arrivals[k].tStart - tLatency) << "sample " << k << " came early";
        EXPECT_LE(arrivals[k].tArrival, arrivals[k].tStart + tLatency) << "sample " << k << " came late";
    }
    ExpectExactStream(arrivals, ref);
}

// Without a clock (file rendering, benchmarks) nothing waits: seconds of audio in a moment.
TEST_F(CaptureHost, WithoutAClockTheStreamGoesAsFastAsBuffersReturn)
{
    const double kSeconds = 10.0;
    UseClock(nullptr);
    Connect();
    CToneReference ref(CToneFormat{2, 16, 48000});
    const ULONGLONG tStart = GetTickCount64();
    ASSERT_TRUE(SUCCEEDED(m_spControl->Run()));
    ASSERT_TRUE(WaitArrivals(size_t(kSeconds / 0.04)));
    const double dblTook = double(GetTickCount64() - tStart) / 1000.0;
    ASSERT_EQ(m_spControl->Stop(), S_OK);
    EXPECT_LT(dblTook, kSeconds / 2) << "the stream was paced without a clock";
    const std::vector<CArrival> arrivals = Arrivals();
    EXPECT_EQ(arrivals.at(0).tStart, 0);
    ExpectExactStream(arrivals, ref);
}

// A clock that stands still between the test's steps shows the rule itself: at every clock
// time exactly the buffers whose start time less the latency has come have gone.
class StandingClock : public CaptureHost
{
protected:
    void SetUp() override
    {
        CaptureHost::SetUp();
        m_pManual = new CManualClock(1000 * kMs);
        CComPtr<IReferenceClock> spClock;
        spClock.Attach(m_pManual);
        UseClock(spClock);
    }

    // The buffers due at the clock's time now; the first went at stream time tFirst.
    size_t Due(REFERENCE_TIME tFirst)
    {
        const REFERENCE_TIME tAhead = StreamTime() - tFirst + Latency(m_spPush);
        return size_t(tAhead / kBuffer) + 1;
    }

    // After a while in which the thread could have sent more, exactly n have arrived.
    void ExpectArrivedExactly(size_t n, const char* pszWhen)
    {
        ASSERT_TRUE(WaitArrivals(n, 10000)) << pszWhen << ": " << Arrived() << " of " << n << " arrived";
        Sleep(150);
        EXPECT_EQ(Arrived(), n) << pszWhen;
    }

    CManualClock* m_pManual = nullptr;  // owned by m_spClock
};

TEST_F(StandingClock, ExactlyTheDueBuffersGo)
{
    Connect();
    ASSERT_TRUE(SUCCEEDED(m_spControl->Run()));
    ASSERT_TRUE(WaitArrivals(1));
    const REFERENCE_TIME tFirst = Arrivals()[0].tStart;
    EXPECT_EQ(tFirst, StreamTime()) << "the first sample is stamped with the stream time it was made at";
    // 200 ms ahead: the first buffer and the five after it.
    ExpectArrivedExactly(Due(tFirst), "at the start");
    EXPECT_EQ(Due(tFirst), 6u);
    for (const REFERENCE_TIME tStep : {kBuffer, 3 * kBuffer / 2, kBuffer / 2, 10 * kBuffer})
    {
        m_pManual->Advance(tStep);
        ExpectArrivedExactly(Due(tFirst), "after a step of the clock");
    }
    for (const CArrival& a : Arrivals())
        EXPECT_GE(a.tArrival, a.tStart - Latency(m_spPush));
}

// Paused while the clock runs on: the stamps go on where they stopped, and the paused time is
// not delivered in a burst when the graph runs again.
TEST_F(StandingClock, APauseIsNotCaughtUp)
{
    Connect();
    ASSERT_TRUE(SUCCEEDED(m_spControl->Run()));
    ASSERT_TRUE(WaitArrivals(6));
    m_pManual->Advance(1000 * kMs);
    ASSERT_TRUE(WaitArrivals(31));
    Sleep(150);
    ASSERT_TRUE(SUCCEEDED(m_spControl->Pause()));
    const size_t nBefore = Arrived();
    m_pManual->Advance(10000 * kMs);
    ASSERT_TRUE(SUCCEEDED(m_spControl->Run()));
    // The graph may start the stream a little after Run; 300 ms covers that and a buffer.
    const REFERENCE_TIME tRan = 300 * kMs;
    m_pManual->Advance(tRan);
    ASSERT_TRUE(WaitArrivals(nBefore + 1, 10000));
    Sleep(150);
    const std::vector<CArrival> arrivals = Arrivals();
    // Running again, no more went than that time and the latency hold, none before its time.
    EXPECT_LE(arrivals.size() - nBefore, size_t((tRan + Latency(m_spPush)) / kBuffer) + 1);
    for (size_t k = nBefore; k < arrivals.size(); ++k)
        EXPECT_GE(arrivals[k].tArrival, arrivals[k].tStart - Latency(m_spPush)) << "sample " << k;
    EXPECT_EQ(arrivals[nBefore].tStart, arrivals[nBefore - 1].tStop);
    EXPECT_FALSE(arrivals[nBefore].bDiscontinuity);
}

// A host that runs the filter again with the start time it had before the pause makes every
// buffer of the time spent paused due at once by the stamps: they do not go in a burst.
TEST_F(StandingClock, RunWithTheStartBeforeAPauseIsNotCaughtUp)
{
    Connect();
    ASSERT_TRUE(SUCCEEDED(m_spControl->Run()));
    ExpectArrivedExactly(6, "at the start");
    ASSERT_EQ(m_spSource->Pause(), S_OK);
    m_pManual->Advance(10000 * kMs);
    ASSERT_EQ(m_spSource->Run(m_pSink->m_tRunStart), S_OK);
    ASSERT_TRUE(WaitArrivals(7));
    Sleep(300);
    EXPECT_LE(Arrived() - 6, size_t(Latency(m_spPush) / kBuffer) + 1);
    const std::vector<CArrival> arrivals = Arrivals();
    EXPECT_EQ(arrivals[6].tStart, arrivals[5].tStop);
}

// A clock replaced while running is followed from the next buffer on; without one the stream
// goes as fast as buffers return; the graph's clock back, it is paced again.
TEST_F(StandingClock, AReplacedOrRemovedClockKeepsTheStreamGoing)
{
    Connect();
    ASSERT_TRUE(SUCCEEDED(m_spControl->Run()));
    ExpectArrivedExactly(6, "on the graph's clock");
    // A clock far behind the first: nothing waits for the old clock's times.
    CManualClock* pOther = new CManualClock(5 * kMs);
    CComPtr<IReferenceClock> spOther;
    spOther.Attach(pOther);
    ASSERT_EQ(m_spSource->SetSyncSource(spOther), S_OK);
    ExpectArrivedExactly(7, "on a clock far behind");
    pOther->Advance(kBuffer);
    ExpectArrivedExactly(8, "after a step of the new clock");
    ASSERT_EQ(m_spSource->SetSyncSource(nullptr), S_OK);
    ASSERT_TRUE(WaitArrivals(200)) << "without a clock the stream did not go on";
    ASSERT_EQ(m_spSource->SetSyncSource(m_spClock), S_OK);
    Sleep(150);
    const size_t nPaced = Arrived();
    Sleep(300);
    EXPECT_EQ(Arrived(), nPaced) << "the clock given back does not pace the stream";
    std::vector<CArrival> arrivals = Arrivals();
    for (size_t k = 1; k < arrivals.size(); ++k)
        ASSERT_EQ(arrivals[k].tStart, arrivals[k - 1].tStop) << "sample " << k;
}

// While the thread waits a long time for its next buffer, nothing a host does waits for it.
enum class EHostCall
{
    Stop,
    Pause,
    FormatChange,
    ReleaseWhileRunning,  // the graph stops its filters as it goes
};

std::string HostCallName(EHostCall e)
{
    const char* apszNames[] = {"Stop", "Pause", "FormatChange", "ReleaseWhileRunning"};
    return apszNames[int(e)];
}

void PrintTo(EHostCall e, std::ostream* os)
{
    *os << HostCallName(e);
}

class WaitingThread : public StandingClock, public testing::WithParamInterface<EHostCall>
{
protected:
    HRESULT Call(EHostCall e)
    {
        switch (e)
        {
        case EHostCall::Stop:
            return m_spControl->Stop();
        case EHostCall::Pause:
            return m_spControl->Pause();
        case EHostCall::FormatChange:
            return m_spTone->SetParameters(16, 1, 0, 48000);
        case EHostCall::ReleaseWhileRunning:
            m_spGraph->RemoveFilter(m_pSink);
            m_pSink->Release();
            m_pSink = nullptr;
            m_spControl.Release();
            m_spPush.Release();
            m_spOut.Release();
            m_spTone.Release();
            m_spSource.Release();
            m_spGraph.Release();
            return S_OK;
        }
        return E_UNEXPECTED;
    }
};

TEST_P(WaitingThread, DelaysNoHostCall)
{
    // Buffers of one second: the second is due 0.8 s after the first, and the clock stands.
    SuggestBuffers(2, 1000);
    Connect();
    ASSERT_TRUE(SUCCEEDED(m_spControl->Run()));
    ASSERT_TRUE(WaitArrivals(1));
    Sleep(100);
    const ULONGLONG tCall = GetTickCount64();
    const HRESULT hr = Call(GetParam());
    const ULONGLONG msTook = GetTickCount64() - tCall;
    EXPECT_EQ(hr, S_OK);
    EXPECT_LT(msTook, 500u);
    EXPECT_EQ(Arrived(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Calls, WaitingThread,
                         testing::Values(EHostCall::Stop, EHostCall::Pause, EHostCall::FormatChange,
                                         EHostCall::ReleaseWhileRunning),
                         [](const testing::TestParamInfo<EHostCall>& info) { return HostCallName(info.param); });

// The latency is the audio of all agreed buffers but the one being filled, at most the 200 ms
// an audio renderer needs; before a connection, that of the buffers the pin will ask for.
struct CLatencyCase
{
    LONG nBuffers;  // -1: the pin's own request
    DWORD msBuffer;
    REFERENCE_TIME tLatency;
};

class LatencyCases : public CaptureHost, public testing::WithParamInterface<CLatencyCase>
{
};

TEST_P(LatencyCases, FollowTheAgreedBuffers)
{
    const CLatencyCase& c = GetParam();
    if (c.nBuffers > 0)
        SuggestBuffers(c.nBuffers, c.msBuffer);
    CComQIPtr<IAMLatency> spLatency(m_spOut);
    ASSERT_TRUE(spLatency);
    EXPECT_EQ(Latency(spLatency), c.tLatency) << "before the connection";
    Connect();
    EXPECT_EQ(Latency(spLatency), c.tLatency) << "agreed";
    EXPECT_EQ(Latency(m_spPush), c.tLatency);
    EXPECT_EQ(spLatency->GetLatency(nullptr), E_POINTER);
}

INSTANTIATE_TEST_SUITE_P(Buffers, LatencyCases,
                         testing::Values(CLatencyCase{-1, 40, 200 * kMs}, CLatencyCase{4, 10, 30 * kMs},
                                         CLatencyCase{2, 500, 200 * kMs}, CLatencyCase{3, 50, 100 * kMs},
                                         CLatencyCase{1, 40, 0}));

// The stream offset moves every time stamp by itself and leaves the pace alone; the offset and
// its bound refuse what they cannot hold, and change nothing then.
TEST_F(StandingClock, StreamOffsetMovesTheStampsNotThePace)
{
    ULONG nFlags = 1;
    EXPECT_EQ(m_spPush->GetPushSourceFlags(&nFlags), S_OK);
    EXPECT_EQ(nFlags, 0u);
    REFERENCE_TIME tMax = 0, tOffset = -1;
    EXPECT_EQ(m_spPush->GetMaxStreamOffset(&tMax), S_OK);
    EXPECT_EQ(tMax, 1000 * kMs);
    EXPECT_EQ(m_spPush->GetStreamOffset(&tOffset), S_OK);
    EXPECT_EQ(tOffset, 0);
    EXPECT_EQ(m_spPush->SetStreamOffset(-1), E_INVALIDARG);
    EXPECT_EQ(m_spPush->SetStreamOffset(tMax + 1), E_INVALIDARG);
    EXPECT_EQ(m_spPush->SetMaxStreamOffset(-1), E_INVALIDARG);
    EXPECT_EQ(m_spPush->SetStreamOffset(300 * kMs), S_OK);
    EXPECT_EQ(m_spPush->SetMaxStreamOffset(299 * kMs), E_INVALIDARG);
    EXPECT_EQ(m_spPush->GetMaxStreamOffset(&tMax), S_OK);
    EXPECT_EQ(tMax, 1000 * kMs);
    EXPECT_EQ(m_spPush->SetMaxStreamOffset(300 * kMs), S_OK);
    EXPECT_EQ(m_spPush->GetStreamOffset(&tOffset), S_OK);
    EXPECT_EQ(tOffset, 300 * kMs);
    EXPECT_EQ(m_spPush->GetStreamOffset(nullptr), E_POINTER);
    EXPECT_EQ(m_spPush->GetMaxStreamOffset(nullptr), E_POINTER);
    EXPECT_EQ(m_spPush->GetPushSourceFlags(nullptr), E_POINTER);
    EXPECT_EQ(m_spPush->SetPushSourceFlags(AM_PUSHSOURCECAPS_NOT_LIVE), E_INVALIDARG);

    Connect();
    ASSERT_TRUE(SUCCEEDED(m_spControl->Run()));
    // The same six buffers go as without an offset, each stamped 300 ms later.
    ASSERT_TRUE(WaitArrivals(6));
    Sleep(150);
    const std::vector<CArrival> arrivals = Arrivals();
    ASSERT_EQ(arrivals.size(), 6u);
    EXPECT_EQ(arrivals[0].tStart, StreamTime() + 300 * kMs);
    EXPECT_EQ(arrivals[0].llStart, 0);
}
}
