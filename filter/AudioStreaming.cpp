// What the streaming thread (framework/SourceStreaming.h) asks of the tone filter: each
// buffer filled from the tone bank and stamped from the count of frames since the last stop,
// counted from the stream time of the run's first sample when the graph has a clock; on a
// clock a buffer is due no earlier than its start time less the pin's latency, as a capture
// device delivers; without one, as soon as the downstream filter returns buffers.
#include "diagnostics/DSParsers.h"
#include "filter/AudioSource.h"
#include "filter/DSAudio.h"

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

HRESULT CAudioSource::FillSample(CSampleT& smp)
{
    // The pin's type is copied under the pin lock.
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
        tStreamOffset = m_apOut->StreamOffset();
        if (m_bTypeChanged)
        {
            const HRESULT hr = mtChanged.Assign(&m_apOut->m_mt);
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
    const HRESULT hr = FillBuffer(smp.m_pbBuf, cbLen, pWF);
    if (FAILED(hr))
        return hr;

    smp.SetActualDataLength(LONG(cbLen));
    smp.SetDiscontinuity(m_bDiscontinuity);
    smp.SetMediaTime(m_llPosition, m_llPosition + llFrames);
    smp.SetTime(tOffset + CAudioHelp::SamplesToTime(m_llPosition, pWF, FALSE),
                tOffset + CAudioHelp::SamplesToTime(m_llPosition + llFrames, pWF, FALSE));
    return m_bTypeChanged ? smp.SetMediaType(&mtChanged) : S_OK;
}

void CAudioSource::SampleMade(const CSampleT& smp)
{
    m_bTypeChanged = false;
    m_llPosition = smp.m_llME;
    m_bDiscontinuity = false;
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

LONGLONG CAudioSource::Position()
{
    CComLockGuard<CAudioSource> lock(this);
    return m_llPosition;
}

void CAudioSource::StreamStarting() { m_pace.Resumed(); }

void CAudioSource::StreamStopped()
{
    m_llPosition = 0;
    m_tStampOffset = 0;
    m_bDiscontinuity = true;
    m_tones.Restart();
}
