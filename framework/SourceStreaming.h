// The streaming thread of a push source filter: it waits for Run, asks the filter when the
// next buffer is due, takes a buffer from the agreed allocator without blocking, lets the
// filter fill and stamp it, and hands it downstream until the filter stops running or the
// downstream pin stops taking samples. A Stop that leaves the filter stopped returns only
// when the thread has left delivery.
//
// T derives from CSourceFilter<T, TPin> and from this, and supplies these hooks (plain
// members; the template is its friend):
//   DWORD MsUntilDue()                  milliseconds until the next buffer may go; 0: now
//   HRESULT FillSample(CSampleT& smp)   fills smp.m_pbBuf (smp.m_cbBuf bytes) and sets the
//                                       sample's length, times and flags; under the filter lock
//   void SampleMade(const CSampleT& smp)  the filled sample was saved; under the same lock
//   void StreamStarting()               Run: under the filter lock, before the thread wakes
//   void StreamStopped()                Stop: under the filter lock, once the thread is idle
#pragma once
#include <windows.h>
#include <dshow.h>

#include "diagnostics/DSTrace.h"
#include "framework/SampleDumps.h"
#include "framework/SampleSnapshot.h"
#include "support/ComBase.h"
#include "support/ComPtr.h"
#include "support/Threads.h"

template <class T>
class CSourceStreaming
{
public:
    // The thread, started once with the filter and ended with it.
    HRESULT InitStreaming()
    {
        if (!m_evStopped.Create(false))
            return HResultFromLastError();
        return m_thread.InitThread(&Self(), &CSimpleThread<T>::StartThread);
    }
    void EndStreaming() { m_thread.Stop(INFINITE, false); }

    // A live source cannot cue: the base GetState's answer hr, VFW_S_CANT_CUE while paused.
    static HRESULT LiveState(HRESULT hr, const FILTER_STATE* pState)
    {
        return hr == S_OK && *pState == State_Paused ? VFW_S_CANT_CUE : hr;
    }

    // After the base Run: a new turn of the stream begins.
    HRESULT StartStreaming()
    {
        DS_ASSERT(Self().m_apOut->IsConnected());
        {
            CComLockGuard<T> lock(&Self());
            Self().StreamStarting();
            ++m_nStreamTurn;
        }
        m_thread.Wake();
        return S_OK;
    }

    // After the base Stop: once the filter is stopped, waits until the thread is idle.
    void StopStreaming()
    {
        // The thread acknowledges only a stopped filter; a Stop that left the filter paused or
        // running has nothing to wait for.
        {
            CComLockGuard<T> lock(&Self());
            ++m_nStreamTurn;
            if (Self().FilterState() != State_Stopped)
                return;
            m_evStopped.Reset();
        }
        // Stopped from the streaming thread itself (a downstream filter that stops the graph
        // inside Receive): it is not in Send once this returns, so there is nothing to wait for.
        if (GetCurrentThreadId() != m_thread.GetThreadId())
        {
            m_thread.Wake();
            DWORD dwRet = WaitForSingleObject(m_evStopped.m_h, INFINITE);
            DS_ASSERT(dwRet == WAIT_OBJECT_0);
        }
        CComLockGuard<T> lock(&Self());
        Self().StreamStopped();
    }

    // The thread looks at the state, the clock and the allocator again (a new clock, say).
    void WakeStreaming() { m_thread.Wake(); }
    DWORD StreamingThreadId() const { return m_thread.GetThreadId(); }

    unsigned ThreadProc()
    {
        HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        DS_ASSERT(hr == S_OK);
        DWORD dwWait = INFINITE;
        while (m_thread.m_bRun)
        {
            DWORD dwRet = WaitForSingleObject(m_thread.m_hEvent, dwWait);
            DS_ASSERT(dwRet == WAIT_OBJECT_0 || dwRet == WAIT_TIMEOUT);
            if (!m_thread.m_bRun)
                break;
            bool bStopped;
            unsigned nTurn;
            {
                CComLockGuard<T> lock(&Self());
                bStopped = Self().FilterState() == State_Stopped;
                if (bStopped)
                    m_evStopped.Set();
                nTurn = m_nStreamTurn;
            }
            if (bStopped || nTurn == m_nRefusedTurn)
            {
                dwWait = INFINITE;
                continue;
            }
            m_bRefused = false;
            dwWait = Send();
            if (m_bRefused)
                m_nRefusedTurn = nTurn;
        }
        if (SUCCEEDED(hr))
            CoUninitialize();
        return 0;
    }

    // A free buffer of the allocator, filled and stamped by the filter; VFW_E_TIMEOUT when
    // none is free.
    HRESULT PrepareSample(IMediaSample** ppSample)
    {
        DS_ASSERT(ppSample != NULL);
        if (ppSample == nullptr)
            return E_POINTER;
        *ppSample = nullptr;
        if (Self().FilterState() == State_Stopped)
            return VFW_E_WRONG_STATE;

        CSampleT smp;
        CComPtr<IMediaSample> spSample;
        HRESULT hr = Self().m_apOut->GetSample(&spSample, &smp, AM_GBF_NOWAIT);
        if (FAILED(hr))
        {
            if (hr != VFW_E_TIMEOUT && !StopOvertook(hr))
                DebugTrace(atlTraceGeneral, 2, L"###Err### %s PrepareSample(): smp.GetSample()=0x%X\n",
                           Self().ObjectName(), hr);
            return hr;
        }
        DS_ASSERT(smp.Has(PM_BUFF));
        if (!smp.Has(PM_BUFF) || smp.m_pbBuf == nullptr)
            return E_UNEXPECTED;

        // Filled, saved and counted under the filter lock: a settings change lands between
        // buffers, never inside one.
        CComLockGuard<T> lock(&Self());
        hr = Self().FillSample(smp);
        if (FAILED(hr))
            return hr;
        smp.Remove(PM_BUFF);
        hr = smp.Save(spSample, PM_ALL);
        if (FAILED(hr))
        {
            DebugTrace(atlTraceGeneral, 2, L"###Err### %s: PrepareSample(): sample.Save()=0x%X\n", Self().ObjectName(),
                       hr);
            return hr;
        }
        Self().SampleMade(smp);
        *ppSample = spSample.Detach();
        return S_OK;
    }

private:
    // The poll interval when no buffer is free or the downstream pin did not take a sample:
    // the duration of one buffer, at most this (shorter buffers are polled for sooner, so that
    // a few short buffers do not run dry while the thread sleeps).
    static constexpr DWORD POLL_MS = 40;

    T& Self() { return static_cast<T&>(*this); }

    // Delivers while buffers are due and taken; returns how long the thread may wait.
    DWORD Send()
    {
        WCHAR szPrefix[NAME_PREFIX_CCH];
        MakeNamePrefix(Self().ObjectName(), szPrefix, NAME_PREFIX_CCH);
        HRESULT hr = S_OK;
        while (hr == S_OK)
        {
            if (Self().FilterState() != State_Running)
                return INFINITE;
            if (!Self().m_apOut->m_spAllocOut)
                return INFINITE;
            // Not yet due: the thread waits on its wake-up event, so that a stop, a pause or a
            // new clock is seen at once.
            const DWORD dwDue = Self().MsUntilDue();
            if (dwDue != 0)
                return dwDue;
            CComPtr<IMediaSample> spSample;
            hr = PrepareSample(&spSample);
            if (hr == VFW_E_TIMEOUT)
                return Self().m_apOut->BufferMs(POLL_MS);
            if (FAILED(hr))
            {
                if (!StopOvertook(hr))
                {
                    DebugTrace(atlTraceGeneral, 2, L"###Err### %s Send(): PrepareSample()=0x%X\n", Self().ObjectName(),
                               hr);
                    m_bRefused = true;
                }
                return INFINITE;
            }
            Debug_Sample(atlTraceGeneral, 8, spSample, szPrefix, true);
            Debug_SampleLag(atlTraceGeneral, 8, spSample, Self().m_tStart, Self().m_spRefClock);
            hr = Self().m_apOut->SendSample(spSample);
        }
        return Self().m_apOut->BufferMs(POLL_MS);
    }

    // Whether a failed buffer request hr is a Stop that came between Send's state test and it.
    bool StopOvertook(HRESULT hr)
    {
        // Stop leaves Running before it decommits the allocator, so a request refused for that
        // reason (or a preparation that found the filter stopped) after Send saw the filter
        // running is the stream's end, not a fault.
        return (hr == VFW_E_NOT_COMMITTED || hr == VFW_E_WRONG_STATE) && Self().FilterState() != State_Running;
    }

    CSimpleThread<T> m_thread;
    CEvent m_evStopped;
    // Each Run and Stop is a new turn of the stream (counted under the filter lock). A buffer
    // the filter refused to make ends delivery until the next turn, so that a wake-up left
    // over from before, or one for a new clock, does not make it again and report it again.
    unsigned m_nStreamTurn = 0;
    unsigned m_nRefusedTurn = ~0u;  // the streaming thread's own
    bool m_bRefused = false;        // set by Send when it reported a refusal
};
