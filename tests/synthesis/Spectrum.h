// The power spectrum of a signal by Welch's method: Hann-windowed segments of a power-of-two
// length, half overlapping, their squared magnitudes averaged. Plain radix-2 FFT.
#pragma once
#include <cmath>
#include <complex>
#include <numbers>
#include <utility>
#include <vector>

namespace spectrum
{
inline void Fft(std::vector<std::complex<double>>& a)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const std::complex<double> w = std::polar(1.0, -2.0 * std::numbers::pi / double(len));
        for (size_t i = 0; i < n; i += len)
        {
            std::complex<double> wk = 1.0;
            for (size_t k = 0; k < len / 2; ++k, wk *= w)
            {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

// The averaged power of bins 0 .. nSize / 2 (bin k at k x rate / nSize hertz).
inline std::vector<double> Welch(const std::vector<double>& x, size_t nSize)
{
    std::vector<double> power(nSize / 2 + 1, 0.0), window(nSize);
    for (size_t i = 0; i < nSize; ++i)
        window[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(nSize));
    size_t nSegments = 0;
    std::vector<std::complex<double>> a(nSize);
    for (size_t nFrom = 0; nFrom + nSize <= x.size(); nFrom += nSize / 2, ++nSegments)
    {
        for (size_t i = 0; i < nSize; ++i)
            a[i] = x[nFrom + i] * window[i];
        Fft(a);
        for (size_t k = 0; k < power.size(); ++k)
            power[k] += std::norm(a[k]);
    }
    for (double& p : power)
        p /= double(nSegments);
    return power;
}
}
