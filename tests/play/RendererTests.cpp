// What the filter hands the platform's audio renderer, which is ours whatever the sound path
// behind the renderer loses: the Sample Grabber, in front of the default audio renderer on
// the renderer's clock, sees every buffer arrive before its presentation time, the time
// stamps joining without gap or overlap, and as many seconds of samples as seconds played.
#include <gtest/gtest.h>

#include <windows.h>
#include <dshow.h>
#include <qedit.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include <initguid.h>

#include "TonewellIdl.h"
#include "dumps/PlatformFilters.h"
#include "dumps/TestObject.h"
#include "render/ToolRunner.h"

namespace
{
struct CHanded
{
    REFERENCE_TIME tClock = 0;  // the renderer's clock when the sample passed the grabber
    REFERENCE_TIME tStart = 0, tStop = 0;
};

class CHandedLog : public CTestObject<ISampleGrabberCB>
{
public:
    explicit CHandedLog(IReferenceClock* pClock) : m_spClock(pClock) {}

    STDMETHODIMP SampleCB(double, IMediaSample* pSample) override
    {
        CHanded h;
        m_spClock->GetTime(&h.tClock);
        pSample->GetTime(&h.tStart, &h.tStop);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_handed.push_back(h);
        return S_OK;
    }
    STDMETHODIMP BufferCB(double, BYTE*, long) override { return E_NOTIMPL; }

    std::vector<CHanded> Handed()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_handed;
    }

private:
    CComPtr<IReferenceClock> m_spClock;
    std::mutex m_mutex;
    std::vector<CHanded> m_handed;
};

TEST(RendererGets, EveryBufferBeforeItsTime)
{
    if (getenv("PULSE_SERVER") == nullptr && getenv("TW_SOUND_SERVER") == nullptr)
        GTEST_SKIP() << "no sound server (scripts/test.sh starts one)";
    ASSERT_EQ(Regsvr32(true), 0u);
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    {
        const REFERENCE_TIME tPlay = 30000000;  // 3 s
        CComPtr<IGraphBuilder> spGraph = NewPlatformGraph();
        ASSERT_TRUE(spGraph);
        CComPtr<IBaseFilter> spSource = NewPlatformFilter(CLSID_Tonewell);
        CComPtr<IBaseFilter> spGrabberFilter = NewPlatformFilter(kClsidSampleGrabber);
        CComPtr<IBaseFilter> spRenderer = NewPlatformFilter(CLSID_DSoundRender);
        ASSERT_TRUE(spSource && spGrabberFilter && spRenderer);
        ASSERT_EQ(spGraph->AddFilter(spSource, L"Tonewell"), S_OK);
        ASSERT_EQ(spGraph->AddFilter(spGrabberFilter, L"Sample Grabber"), S_OK);
        ASSERT_EQ(spGraph->AddFilter(spRenderer, L"Audio Renderer"), S_OK);
        ASSERT_EQ(spGraph->ConnectDirect(PinOf(spSource, PINDIR_OUTPUT), PinOf(spGrabberFilter, PINDIR_INPUT), nullptr),
                  S_OK);
        ASSERT_EQ(spGraph->ConnectDirect(PinOf(spGrabberFilter, PINDIR_OUTPUT), PinOf(spRenderer, PINDIR_INPUT), nullptr),
                  S_OK);
        ASSERT_EQ(spGraph->SetDefaultSyncSource(), S_OK);
        CComPtr<IReferenceClock> spClock;
        ASSERT_EQ(CComQIPtr<IMediaFilter>(spGraph)->GetSyncSource(&spClock), S_OK);
        ASSERT_TRUE(spClock) << "the renderer gives the graph no clock";
        CComPtr<CHandedLog> spLog;
        spLog.Attach(new CHandedLog(spClock));
        CComQIPtr<ISampleGrabber> spGrabber(spGrabberFilter);
        ASSERT_EQ(spGrabber->SetCallback(spLog, 0), S_OK);

        CComQIPtr<IMediaControl> spControl(spGraph);
        REFERENCE_TIME tRun = 0, tNow = 0;
        spClock->GetTime(&tRun);
        ASSERT_TRUE(SUCCEEDED(spControl->Run()));
        for (int n = 0; SUCCEEDED(spClock->GetTime(&tNow)) && tNow - tRun < tPlay && n < 1000; ++n)
            Sleep(20);
        const std::vector<CHanded> handed = spLog->Handed();
        spControl->Stop();
        spGrabber->SetCallback(nullptr, 0);
        ASSERT_GE(tNow - tRun, tPlay) << "the renderer's clock did not run";

        // The first sample is stamped with the stream time it was made at, which places the
        // stream's start on the clock; every later one arrived before the clock reached it.
        ASSERT_GT(handed.size(), 2u);
        const REFERENCE_TIME tStreamStart = handed[0].tClock - handed[0].tStart;
        for (size_t k = 1; k < handed.size(); ++k)
        {
            EXPECT_LT(handed[k].tClock - tStreamStart, handed[k].tStart) << "sample " << k << " came after its time";
            EXPECT_EQ(handed[k].tStart, handed[k - 1].tStop) << "sample " << k;
        }
        // Seconds played, seconds handed: the samples cover the time the clock ran since the first.
        EXPECT_GE(handed.back().tStop - handed[0].tStart, tNow - handed[0].tClock);
    }
    CoUninitialize();
}
}
