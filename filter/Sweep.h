// A sweep's phase for one channel. Over a sweep of N = round(seconds x rate) frames from f0 to
// f1, the phase at frame n, in cycles, is
//     linear:       n x (A + B x n),     A = f0 / rate, B = (f1 - f0) / (2 x N x rate)
//     logarithmic:  C x (e^(D x n) - 1), C = f0 x N / (rate x L), D = L / N, L = ln(f1 / f0)
// (the integrals of the frequency f0 + (f1 - f0) n / N and f0 (f1 / f0)^(n / N)), each
// coefficient computed once in double precision as written, plus the phase the channel had
// when the sweep began; e and ln are portable::Exp and Log. At frame N
// the sweep starts over from that phase, or holds at f1: a sine of f1 whole hertz from that
// phase on. The word of a phase p (0 <= p < 1) is the sine's word at the angle 2 pi p.
#pragma once
#include <windows.h>

#include "filter/Waveform.h"

class CSweepState
{
public:
    // The sweep from its first frame at dwRate, beginning at dblPhase cycles (0 <= p < 1).
    void Start(const CSweep& sweep, DWORD dwRate, double dblPhase);
    // The phase of the next frame, 0 <= p < 1, and the step to the one after.
    double Next();
    // The phase of the next frame without taking it.
    double Phase() const;

    DWORD Rate() const { return m_dwRate; }

    // The frames of the sweep at dwRate: at least 1.
    static ULONGLONG Frames(const CSweep& sweep, DWORD dwRate);
    // The phase in cycles at frame n of the sweep from phase 0, before the fraction is taken.
    double Cycles(ULONGLONG n) const;

private:
    CSweep m_sweep = CSweep::Default();
    DWORD m_dwRate = 0;
    ULONGLONG m_nFrames = 1;
    bool m_bLog = false;
    double m_dblA = 0.0, m_dblB = 0.0;  // linear
    double m_dblC = 0.0, m_dblD = 0.0;  // logarithmic
    double m_dblOffset = 0.0;  // the phase the sweep began at
    ULONGLONG m_n = 0;         // the next frame within the sweep
    bool m_bHolding = false;   // past the end of a sweep that holds: m_n counts frames of f1, mod rate
};
