// A host built like a capture tool: it finds the registered filter among the audio capture
// sources of the system device enumerator, connects its pin through the graph manager to a
// sink of the tests' own that takes every sample the moment it arrives (as capture tools'
// sinks do; the platform's renderers wait for a sample's time), runs the graph on a clock
// and records, for every sample, when it arrived on that clock, its times and its bytes.
#pragma once
#include <gtest/gtest.h>

#include <windows.h>
#include <dshow.h>

#include <mutex>
#include <vector>

#include "common/Watchdog.h"
#include "TonewellIdl.h"
#include "filters/FakeDownstream.h"
#include "support/ComPtr.h"

struct CArrival
{
    REFERENCE_TIME tArrival = 0;  // stream time on the graph's clock when the sink got it
    REFERENCE_TIME tStart = 0, tStop = 0;
    LONGLONG llStart = 0, llStop = 0;
    bool bDiscontinuity = false;
    bool bType = false;  // it carried a media type
    std::vector<BYTE> bytes;
};

class CaptureHost : public testing::Test
{
protected:
    // COM, and the DLL registered in the prefix as a user registers it.
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // The graph's clock: a clock of the caller's, or none (the stream is not paced).
    void UseClock(IReferenceClock* pClock);
    // The platform's system clock as the graph's, as a capture tool's graph has.
    void UseSystemClock();
    // Suggests nBuffers of msBuffer each before the pin connects.
    void SuggestBuffers(LONG nBuffers, DWORD msBuffer);
    // Connects the pin to the sink through the graph manager.
    void Connect();

    // Waits until n samples have arrived in all; false after dwMs.
    bool WaitArrivals(size_t n, DWORD dwMs = 30000);
    size_t Arrived();
    std::vector<CArrival> Arrivals();
    // The stream time of the clock now.
    REFERENCE_TIME StreamTime();

    testwatch::CWatchdog m_watchdog{120000};
    CComPtr<IGraphBuilder> m_spGraph;
    CComPtr<IMediaControl> m_spControl;
    CComPtr<IBaseFilter> m_spSource;
    CComPtr<IPin> m_spOut;
    CComPtr<IAMPushSource> m_spPush;
    CComPtr<ICRVTonewell> m_spTone;
    CComObject<CFakeDownstream>* m_pSink = nullptr;
    CComPtr<IReferenceClock> m_spClock;

private:
    void Record(IMediaSample* pSample);

    std::mutex m_mutex;
    std::vector<CArrival> m_arrivals;
};
