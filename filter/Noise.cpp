// The pink filter's design and the per-sample noise.
#include "filter/Noise.h"

#include <algorithm>
#include <cmath>

#include "filter/PortableMath.h"

namespace
{
constexpr double kTwoPi = 6.283185307179586476925;

// The power gain sum h[n]^2 of the filter g (1 + t w) prod (1 - z_i w) / (1 - p_i w), w the
// unit delay, from its partial fractions: without the tilt zero h = c0 d[n] + sum A_i p_i^n.
double PowerGain(const CPinkDesign& d, double dblGain)
{
    const int k = d.nSections;
    double c0 = dblGain, adblA[CPinkDesign::MAX_SECTIONS];
    for (int i = 0; i < k; ++i)
        c0 *= d.adblZero[i] / d.adblPole[i];
    for (int i = 0; i < k; ++i)
    {
        double a = dblGain;
        for (int j = 0; j < k; ++j)
        {
            a *= 1.0 - d.adblZero[j] / d.adblPole[i];
            if (j != i)
                a /= 1.0 - d.adblPole[j] / d.adblPole[i];
        }
        adblA[i] = a;
    }
    // Sums over n >= 0 of h[n] h[n] and h[n] h[n + 1], with h[0] = c0 + sum A_i.
    double h0 = c0, h1 = 0.0;
    for (int i = 0; i < k; ++i)
    {
        h0 += adblA[i];
        h1 += adblA[i] * d.adblPole[i];
    }
    double dblSq = c0 * c0 + 2.0 * c0 * (h0 - c0), dblLag = h0 * h1;
    for (int i = 0; i < k; ++i)
        for (int j = 0; j < k; ++j)
        {
            const double pp = d.adblPole[i] * d.adblPole[j];
            dblSq += adblA[i] * adblA[j] / (1.0 - pp);
            dblLag += adblA[i] * adblA[j] * d.adblPole[j] * pp / (1.0 - pp);
        }
    // With the tilt zero: y[n] = h[n] + t h[n - 1].
    const double t = CPinkDesign::TILT;
    return (1.0 + t * t) * dblSq + 2.0 * t * dblLag;
}
}

CPinkDesign::CPinkDesign(DWORD dwRateIn) : dwRate(dwRateIn), nSections(0), adblPole(), adblZero(), dblGain(1.0)
{
    for (double f = 2.0; f < double(dwRate) && nSections < MAX_SECTIONS; f *= 4.0, ++nSections)
    {
        adblPole[nSections] = portable::Exp(-kTwoPi * f / dwRate);
        adblZero[nSections] = portable::Exp(-kTwoPi * 2.0 * f / dwRate);
    }
    // White values have a power of 1/3.
    dblGain = RMS / std::sqrt(PowerGain(*this, 1.0) / 3.0);
}

void CNoiseState::Start(DWORD dwSeed, DWORD nChannel)
{
    *this = CNoiseState();
    m_ullState = noise::StartState(dwSeed, nChannel);
}

double CNoiseState::NextPink(const CPinkDesign& d)
{
    double dbl = 0.0;
    NextPink(d, &dbl, 1);
    return dbl;
}

void CNoiseState::NextWhite(double* adblOut, DWORD n)
{
    ULONGLONG ullState = m_ullState;
    for (DWORD i = 0; i < n; ++i)
    {
        ullState += noise::GAMMA;
        adblOut[i] = noise::Value(noise::Mix(ullState));
    }
    m_ullState = ullState;
}

void CNoiseState::NextPink(const CPinkDesign& d, double* adblOut, DWORD n)
{
    // The state in locals for the run: the compiler keeps them in registers, where stores
    // through the output could otherwise alias them.
    NextWhite(adblOut, n);
    const int nSections = d.nSections;
    double adblIn[CPinkDesign::MAX_SECTIONS], adblPrev[CPinkDesign::MAX_SECTIONS];
    std::copy(m_adblIn, m_adblIn + nSections, adblIn);
    std::copy(m_adblOut, m_adblOut + nSections, adblPrev);
    double dblTiltIn = m_dblTiltIn;
    for (DWORD k = 0; k < n; ++k)
    {
        const double dblWhite = adblOut[k];
        double x = d.dblGain * (dblWhite + CPinkDesign::TILT * dblTiltIn);
        dblTiltIn = dblWhite;
        for (int i = 0; i < nSections; ++i)
        {
            const double y = (d.adblPole[i] * adblPrev[i] - d.adblZero[i] * adblIn[i]) + x;
            adblIn[i] = x;
            adblPrev[i] = y;
            x = y;
        }
        adblOut[k] = x > 1.0 ? 1.0 : x < -1.0 ? -1.0 : x;
    }
    std::copy(adblIn, adblIn + nSections, m_adblIn);
    std::copy(adblPrev, adblPrev + nSections, m_adblOut);
    m_dblTiltIn = dblTiltIn;
}
