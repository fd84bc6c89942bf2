// A reference clock that stands still until the test moves it: what a real clock does between
// two readings, held as long as the test needs to see which buffers the filter let go. The
// platform has no clock that can be stopped, so this one is the tests' own.
#pragma once
#include <windows.h>
#include <dshow.h>

#include <atomic>

#include "dumps/TestObject.h"

class CManualClock : public CTestObject<IReferenceClock>
{
public:
    explicit CManualClock(REFERENCE_TIME tNow) : m_tNow(tNow) {}

    void Set(REFERENCE_TIME tNow) { m_tNow = tNow; }
    void Advance(REFERENCE_TIME t) { m_tNow += t; }
    REFERENCE_TIME Now() const { return m_tNow; }

    STDMETHODIMP GetTime(REFERENCE_TIME* pTime) override
    {
        if (pTime == nullptr)
            return E_POINTER;
        *pTime = m_tNow;
        return S_OK;
    }
    // The filter keeps its own pace by reading the time; nobody needs a wake-up from here.
    STDMETHODIMP AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HEVENT, DWORD_PTR*) override { return E_NOTIMPL; }
    STDMETHODIMP AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE, DWORD_PTR*) override { return E_NOTIMPL; }
    STDMETHODIMP Unadvise(DWORD_PTR) override { return E_NOTIMPL; }

private:
    std::atomic<REFERENCE_TIME> m_tNow;
};
