// e^x and ln x from the basic operations alone (+, -, x, /, floor, frexp, ldexp), which IEEE
// arithmetic rounds the same way everywhere: the noise filter's coefficients and a
// logarithmic sweep's phase come out bit for bit the same in the 32- and 64-bit builds, which
// need not share the C runtime's exp and log. Both lie within 2 ulp of the exact value.
#pragma once
#include <cmath>

namespace portable
{
constexpr double LN2_HI = 0x1.62e42fefa3800p-1;  // ln 2 in two parts: k x LN2_HI is exact
constexpr double LN2_LO = 0x1.ef35793c76730p-45;  // for |k| < 2^11
constexpr double LOG2_E = 1.44269504088896340736;

// e^x for |x| < 700.
inline double Exp(double x)
{
    const double k = std::floor(x * LOG2_E + 0.5);
    const double r = (x - k * LN2_HI) - k * LN2_LO;  // |r| <= ln 2 / 2
    // The Taylor series to r^14 / 14!, whose first omitted term lies below 2^-60, by Horner's
    // rule on the coefficients 1 / n! (rounded by the compiler, the same for every build).
    constexpr double kInverseFactorial[] = {
        1.0,          1.0,           1.0 / 2,         1.0 / 6,          1.0 / 24,          1.0 / 120,
        1.0 / 720,    1.0 / 5040,    1.0 / 40320,     1.0 / 362880,     1.0 / 3628800,     1.0 / 39916800,
        1.0 / 479001600, 1.0 / 6227020800.0, 1.0 / 87178291200.0};
    double s = kInverseFactorial[14];
    for (int n = 13; n >= 0; --n)
        s = s * r + kInverseFactorial[n];
    return std::ldexp(s, int(k));
}

// ln x for a finite x > 0.
inline double Log(double x)
{
    int e = 0;
    double m = std::frexp(x, &e);  // x = m 2^e, 0.5 <= m < 1
    if (m < 0.70710678118654752440)
    {
        m *= 2.0;
        --e;
    }
    // ln m = 2 atanh(s) = 2 (s + s^3/3 + s^5/5 + ...), s = (m - 1) / (m + 1), |s| < 0.172: terms
    // to s^27 leave less than 2^-60.
    const double s = (m - 1.0) / (m + 1.0), s2 = s * s;
    double t = 1.0 / 27.0;
    for (int n = 25; n >= 1; n -= 2)
        t = t * s2 + 1.0 / n;
    return (2.0 * s * t + e * LN2_LO) + e * LN2_HI;
}
}
