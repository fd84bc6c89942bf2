// When a live source on a reference clock may deliver its next buffer: no earlier than the
// buffer's start time on the stream clock less the stream's latency. Without a clock there
// is no pace: buffers go as fast as the downstream filter returns them.
#pragma once
#include <windows.h>
#include <dshow.h>

class CLivePace
{
public:
    // The first buffer of a run, or no clock: the stamps and the pace start over together.
    void Reset()
    {
        m_tShift = 0;
        m_eRestart = eNone;
    }
    // The graph runs again after a pause: a buffer then overdue is due now, so that the time
    // spent paused is not caught up in a burst.
    void Resumed()
    {
        if (m_eRestart == eNone)
            m_eRestart = eResumed;
    }
    // The clock was replaced, or the format changed on the fly: the times of the old clock or
    // rate say nothing about the new, so the next buffer is due now.
    void Rebased() { m_eRestart = eRebased; }

    // How long from tNow until the buffer that the stamps make due at tDue may go (0: now).
    // Both are times of the clock.
    REFERENCE_TIME Until(REFERENCE_TIME tNow, REFERENCE_TIME tDue)
    {
        tDue += m_tShift;
        if (m_eRestart == eRebased || (m_eRestart == eResumed && tDue < tNow))
        {
            m_tShift += tNow - tDue;
            tDue = tNow;
        }
        m_eRestart = eNone;
        return tDue > tNow ? tDue - tNow : 0;
    }

private:
    enum ERestart
    {
        eNone,
        eResumed,
        eRebased
    };
    // Added to every due time since the last re-anchoring.
    REFERENCE_TIME m_tShift = 0;
    ERestart m_eRestart = eNone;
};
