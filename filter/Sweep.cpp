// The sweep's phase, frame by frame.
#include "filter/Sweep.h"

#include <cmath>

#include "filter/PortableMath.h"

namespace
{
// Maps any phase into 0 <= p < 1; -0.25 gives 0.75, since floor rounds toward minus infinity.
double Fraction(double x) { return x - std::floor(x); }
}

ULONGLONG CSweepState::Frames(const CSweep& sweep, DWORD dwRate)
{
    // Rounds to the nearest frame: 0.5 s at 44100 Hz is 22050. A zero, tiny or NaN time yields 1,
    // so Start never divides by N = 0.
    const double dblFrames = std::floor(sweep.dblSeconds * dwRate + 0.5);
    return dblFrames >= 1.0 ? ULONGLONG(dblFrames) : 1;
}

void CSweepState::Start(const CSweep& sweep, DWORD dwRate, double dblPhase)
{
    m_sweep = sweep;
    m_dwRate = dwRate;
    m_nFrames = Frames(sweep, dwRate);
    // A logarithmic sweep between equal ends is a constant tone, the linear formula's.
    m_bLog = sweep.eLaw == ESweepLaw::Logarithmic && sweep.dwStartHz != 0 && sweep.dwEndHz != 0 &&
             sweep.dwStartHz != sweep.dwEndHz;
    const double f0 = sweep.dwStartHz, f1 = sweep.dwEndHz, dblN = double(m_nFrames), dblRate = dwRate;
    const double dblLog = m_bLog ? portable::Log(f1 / f0) : 0.0;
    m_dblA = f0 / dblRate;
    // For 100 to 1100 Hz over N = 1000 frames at 1000 Hz: A = 0.1, B = 0.0005, and Cycles(1000) =
    // 600, the mean 600 Hz over one second.
    m_dblB = (f1 - f0) / (2.0 * dblN * dblRate);
    m_dblC = m_bLog ? f0 * dblN / (dblRate * dblLog) : 0.0;
    m_dblD = m_bLog ? dblLog / dblN : 0.0;
    m_dblOffset = dblPhase;
    m_n = 0;
    m_bHolding = false;
}

double CSweepState::Cycles(ULONGLONG n) const
{
    const double x = double(n);
    return m_bLog ? m_dblC * (portable::Exp(m_dblD * x) - 1.0) : x * (m_dblA + m_dblB * x);
}

double CSweepState::Phase() const
{
    if (m_bHolding)
        return Fraction(m_dblOffset + double((m_n * m_sweep.dwEndHz) % m_dwRate) / double(m_dwRate));
    return Fraction(m_dblOffset + Cycles(m_n));
}

double CSweepState::Next()
{
    const double dblPhase = Phase();
    // While holding, m_n wraps at the rate, where (rate x f1) % rate is 0, so resetting it keeps
    // the phase continuous.
    if (++m_n == (m_bHolding ? m_dwRate : m_nFrames))
    {
        // The next sweep, or the held tone, goes on from the phase this one reached.
        if (!m_bHolding)
            m_dblOffset = Fraction(m_dblOffset + Cycles(m_nFrames));
        m_bHolding = m_bHolding || !m_sweep.bRepeat;
        m_n = 0;
    }
    return dblPhase;
}
