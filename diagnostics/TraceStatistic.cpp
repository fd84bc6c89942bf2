// The time statistic of the trace output.
#include "diagnostics/DSTrace.h"

#include <stdio.h>

CTimeStat::CTimeStat(LPCWSTR pszLabel) noexcept : m_pszLabel(pszLabel ? pszLabel : L"")
{
    Reset();
}

void CTimeStat::Reset()
{
    m_llStart = 0;
    m_llStop = 0;
    m_llFirst = 0;
    m_llMax = 0;
    m_llSum = 0;
    m_llMin = MAXLONGLONG;
    m_nCount = 0;
}

LONGLONG CTimeStat::Start()
{
    // Only Record sets the first-call figure: another thread may be recording the first
    // call right now.
    LONGLONG llNow = m_clock.Now();
    m_llStart = llNow;
    return llNow;
}

void CTimeStat::Stop(LONGLONG llStart)
{
    LONGLONG llNow = m_clock.Now();
    m_llStop = llNow;
    // A thread moved to another processor may read a counter a few ticks behind.
    Record(llNow > llStart ? llNow - llStart : 0);
}

void CTimeStat::Record(LONGLONG llTicks)
{
    // The first call only sets 'first'; later calls feed min, max and sum.
    if (InterlockedCompareExchange(&m_nCount, 1, 0) == 0)
    {
        m_llFirst = llTicks;
        return;
    }
    LONGLONG llOld = m_llMax;
    while (llTicks > llOld && InterlockedCompareExchange64(&m_llMax, llTicks, llOld) != llOld)
        llOld = m_llMax;
    llOld = m_llMin;
    while (llTicks < llOld && InterlockedCompareExchange64(&m_llMin, llTicks, llOld) != llOld)
        llOld = m_llMin;
    InterlockedExchangeAdd64(&m_llSum, llTicks);
    InterlockedIncrement(&m_nCount);
}

bool CTimeStat::Format(LPWSTR pszBuf, int cchBuf, LPCWSTR pszLabel) const
{
    DS_ASSERT(pszBuf != NULL);
    if (pszBuf == nullptr || cchBuf <= 0)
        return false;
    pszBuf[0] = 0;
    UINT nCount = UINT(m_nCount);
    if (nCount == 0)
        return false;
    const LONGLONG llFreqNow = m_clock.Frequency();
    DebugAssert(llFreqNow != 0, __FILE_NAME__, __LINE__, "m_llFreq != 0");
    LONGLONG llFreq = llFreqNow != 0 ? llFreqNow : 1;
    auto micro = [llFreq](LONGLONG llTicks) { return UINT(llTicks * 1000000 / llFreq); };
    if (pszLabel == nullptr)
        pszLabel = m_pszLabel;
    UINT uFirst = micro(m_llFirst);
    if (nCount == 1)
    {
        _snwprintf(pszBuf, cchBuf - 1, L"%sFirst=%u.%03u ms (1 call)\r\n", pszLabel, uFirst / 1000, uFirst % 1000);
    }
    else
    {
        // The average is over the later calls, the ones that sum holds.
        UINT uAvg = micro(m_llSum / (nCount - 1)), uMin = micro(m_llMin), uMax = micro(m_llMax);
        _snwprintf(pszBuf, cchBuf - 1, L"%sAvg=%u.%03u Min=%u.%03u Max=%u.%03u First=%u.%03u ms (%u calls)\r\n",
                   pszLabel, uAvg / 1000, uAvg % 1000, uMin / 1000, uMin % 1000, uMax / 1000, uMax % 1000,
                   uFirst / 1000, uFirst % 1000, nCount);
    }
    pszBuf[cchBuf - 1] = 0;
    return true;
}
