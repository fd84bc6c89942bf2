// The streaming thread: it fills the allocator's buffers from the tone bank and stamps each
// from the count of frames since the last stop, counted from the stream time of the run's
// first sample when the graph has a clock. On a clock it delivers a buffer no earlier than its
// start time less the pin's latency, as a capture device does; without one, as fast as the
// downstream filter returns buffers.
#include "diagnostics/DSParsers.h"
#include "filter/AudioSource.h"
#include "filter/DSAudio.h"

namespace
{
// The poll interval when no buffer is free or the downstream pin did not take a sample:
// the duration of one buffer, at most this (shorter buffers are polled for sooner, so that
// a few short buffers do not run dry while the thread sleeps).
const DWORD kPollMs = 40;
}

HRESULT CAudioSource::FillBuffer(BYTE* pBuf, DWORD cbLen, const WAVEFORMATEX* pWF)
{
    CComLockGuard<CAudioSource> lock(this);
    DWORD nRefused = 0;
    const HRESULT hr = m_tones.Fill(pBuf, cbLen, pWF, &nRefused);
    if (FAILED(hr))
        DebugTrace(atlTraceGeneral, 2, L"###Err### %s FillBuffer(): CAudioHelp::FillBuffer( %u )=0x%X\n", ObjectName(),
                   unsigned(nRefused), hr);
    return hr;
}

bool CAudioSource::StopOvertook(HRESULT hr)
{
    // Stop leaves Running before it decommits the allocator, so a request refused for that
    // reason (or a preparation that found the filter stopped) after Send saw the filter running
    // is the stream's end, not a fault.
    return (hr == VFW_E_NOT_COMMITTED || hr == VFW_E_WRONG_STATE) && FilterState() != State_Running;
}

unsigned CAudioSource::ThreadProc()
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
            CComLockGuard<CAudioSource> lock(this);
            bStopped = FilterState() == State_Stopped;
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

DWORD CAudioSource::Send()
{
    WCHAR szPrefix[NAME_PREFIX_CCH];
    MakeNamePrefix(ObjectName(), szPrefix, NAME_PREFIX_CCH);
    HRESULT hr = S_OK;
    while (hr == S_OK)
    {
        if (FilterState() != State_Running)
            return INFINITE;
        if (!m_apOut->m_spAllocOut)
            return INFINITE;
        // Not yet due: the thread waits on its wake-up event, so that a stop, a pause or a
        // new clock is seen at once.
        const DWORD dwDue = MsUntilDue();
        if (dwDue != 0)
            return dwDue;
        CComPtr<IMediaSample> spSample;
        hr = PrepareSample(&spSample);
        if (hr == VFW_E_TIMEOUT)
            return m_apOut->BufferMs(kPollMs);
        if (FAILED(hr))
        {
            if (!StopOvertook(hr))
            {
                DebugTrace(atlTraceGeneral, 2, L"###Err### %s Send(): PrepareSample()=0x%X\n", ObjectName(), hr);
                m_bRefused = true;
            }
            return INFINITE;
        }
        Debug_Sample(atlTraceGeneral, 8, spSample, szPrefix, true);
        Debug_SampleLag(atlTraceGeneral, 8, spSample, m_tStart, m_spRefClock);
        hr = m_apOut->SendSample(spSample);
    }
    return m_apOut->BufferMs(kPollMs);
}

HRESULT CAudioSource::PrepareSample(IMediaSample** ppSample)
{
    DS_ASSERT(ppSample != NULL);
    if (ppSample == nullptr)
        return E_POINTER;
    *ppSample = nullptr;
    if (FilterState() == State_Stopped)
        return VFW_E_WRONG_STATE;

    CSampleT smp;
    CComPtr<IMediaSample> spSample;
    HRESULT hr = m_apOut->GetSample(&spSample, &smp, AM_GBF_NOWAIT);
    if (FAILED(hr))
    {
        if (hr != VFW_E_TIMEOUT && !StopOvertook(hr))
            DebugTrace(atlTraceGeneral, 2, L"###Err### %s PrepareSample(): smp.GetSample()=0x%X\n", ObjectName(), hr);
        return hr;
    }
    DS_ASSERT(smp.Has(PM_BUFF));
    if (!smp.Has(PM_BUFF) || smp.m_pbBuf == nullptr)
        return E_UNEXPECTED;

    // The format and the synthesis under the filter lock: a settings change lands between
    // buffers, never inside one. The pin's type is copied under the pin lock.
    CComLockGuard<CAudioSource> lock(this);
    WAVEFORMATEXTENSIBLE wfx = {};
    CMType mtChanged;
    REFERENCE_TIME tStreamOffset = 0;
    {
        CComLockGuard<CAudioSourceOut> pinLock(m_apOut);
        const WAVEFORMATEX* pWF = m_apOut->m_mt.GetWaveFormat();
        DS_ASSERT(pWF != NULL);
        if (pWF == nullptr)
            return E_UNEXPECTED;
        memcpy(&wfx, pWF, m_apOut->m_mt.cbFormat < sizeof(wfx) ? m_apOut->m_mt.cbFormat : sizeof(wfx));
        tStreamOffset = m_apOut->m_tStreamOffset;
        if (m_bTypeChanged)
        {
            hr = mtChanged.Assign(&m_apOut->m_mt);
            if (FAILED(hr))
                return hr;
        }
    }
    const WAVEFORMATEX* pWF = &wfx.Format;
    DS_ASSERT(pWF->nBlockAlign > 0);
    DS_ASSERT(smp.m_cbBuf >= pWF->nBlockAlign);
    if (pWF->nBlockAlign == 0 || smp.m_cbBuf < pWF->nBlockAlign)
        return E_UNEXPECTED;

    // A live source's sample belongs to the stream time at which it is made. Stamped from 0, the
    // first samples made before the graph's start time would be held back that long by a
    // renderer on the clock, and a run ended after so many seconds would play that much less.
    if (m_llPosition == 0)
        m_tStampOffset = StreamTimeNow();
    const REFERENCE_TIME tOffset = m_tStampOffset + tStreamOffset;
    const DWORD cbLen = DWORD(smp.m_cbBuf) - DWORD(smp.m_cbBuf) % pWF->nBlockAlign;
    const LONGLONG llFrames = cbLen / pWF->nBlockAlign;
    hr = FillBuffer(smp.m_pbBuf, cbLen, pWF);
    if (FAILED(hr))
        return hr;

    smp.Remove(PM_BUFF);
    smp.SetActualDataLength(LONG(cbLen));
    smp.SetDiscontinuity(m_bDiscontinuity);
    smp.SetMediaTime(m_llPosition, m_llPosition + llFrames);
    smp.SetTime(tOffset + CAudioHelp::SamplesToTime(m_llPosition, pWF, FALSE),
                tOffset + CAudioHelp::SamplesToTime(m_llPosition + llFrames, pWF, FALSE));
    if (m_bTypeChanged)
    {
        hr = smp.SetMediaType(&mtChanged);
        if (FAILED(hr))
            return hr;
    }
    hr = smp.Save(spSample, PM_ALL);
    if (FAILED(hr))
    {
        DebugTrace(atlTraceGeneral, 2, L"###Err### %s: PrepareSample(): sample.Save()=0x%X\n", ObjectName(), hr);
        return hr;
    }
    m_bTypeChanged = false;
    *ppSample = spSample.Detach();
    m_llPosition += llFrames;
    m_bDiscontinuity = false;
    return S_OK;
}

DWORD CAudioSource::MsUntilDue()
{
    // The clock is read outside the filter lock: a renderer's clock may take the renderer's
    // lock, which a host's thread may hold while it calls this filter.
    CComPtr<IReferenceClock> spClock;
    {
        CComLockGuard<CAudioSource> lock(this);
        // The first buffer of a run is stamped with the stream time at which it is made.
        if (!m_spRefClock || m_llPosition == 0)
        {
            m_pace.Reset();
            return 0;
        }
        spClock = m_spRefClock;
    }
    REFERENCE_TIME tNow = 0;
    if (FAILED(spClock->GetTime(&tNow)))
        return 0;
    CComLockGuard<CAudioSource> lock(this);
    // Replaced meanwhile: the thread was woken and looks again.
    if (m_spRefClock != spClock)
        return 1;
    // The position's time at the rate of the pin's type, less how far the stream may run ahead.
    REFERENCE_TIME tAhead = 0;
    {
        CComLockGuard<CAudioSourceOut> pinLock(m_apOut);
        const WAVEFORMATEX* pWF = m_apOut->m_mt.GetWaveFormat();
        if (pWF == nullptr)
            return 0;
        tAhead = CAudioHelp::SamplesToTime(m_llPosition, pWF, FALSE) - m_apOut->Latency();
    }
    if (m_bTypeChanged)
        m_pace.Rebased();
    const REFERENCE_TIME tDue = m_tStart + m_tStampOffset + tAhead;
    const REFERENCE_TIME tWait = m_pace.Until(tNow, tDue);
    // Whole milliseconds, rounded up so that the buffer is due when the wait ends; a clock
    // far off is looked at again within a second.
    const REFERENCE_TIME tMost = 1000LL * 10000;
    return DWORD(((tWait < tMost ? tWait : tMost) + 9999) / 10000);
}

REFERENCE_TIME CAudioSource::StreamTimeNow()
{
    CComLockGuard<CAudioSource> lock(this);
    REFERENCE_TIME tNow = 0;
    if (!m_spRefClock || FAILED(m_spRefClock->GetTime(&tNow)))
        return 0;
    return tNow - m_tStart;
}

HRESULT CAudioSource::StartStreaming()
{
    DS_ASSERT(m_apOut->IsConnected());
    {
        CComLockGuard<CAudioSource> lock(this);
        m_pace.Resumed();
        ++m_nStreamTurn;
    }
    m_thread.Wake();
    return S_OK;
}

void CAudioSource::StopStreaming()
{
    // The thread acknowledges only a stopped filter; a Stop that left the filter paused or
    // running has nothing to wait for.
    {
        CComLockGuard<CAudioSource> lock(this);
        ++m_nStreamTurn;
        if (FilterState() != State_Stopped)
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
    CComLockGuard<CAudioSource> lock(this);
    m_llPosition = 0;
    m_tStampOffset = 0;
    m_bDiscontinuity = true;
    m_tones.Restart();
}

