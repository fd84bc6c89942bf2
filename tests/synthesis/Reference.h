// An independent reference of the synthesis, evaluated the plain way in double precision and
// 64-bit integers: the expected bytes of every sample, for comparison with the real thing.
#pragma once
#include <windows.h>
#include <mmreg.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace reference
{
// The integer at full 32-bit scale of a level, rounded half away from zero.
inline int64_t FullScale(double dblLevel)
{
    double v = 2147483647.0 * dblLevel;
    return int64_t(v >= 0 ? std::floor(v + 0.5) : std::ceil(v - 0.5));
}

// The container's bytes (little-endian, cbSample of them) of a full-scale value.
inline uint32_t Code(int64_t llValue, unsigned nBits, unsigned nValid)
{
    const int64_t llStep = int64_t(1) << (32 - nValid);
    // The V-bit code: floor division; the most negative input counts as one step more.
    int64_t llCode = llValue == INT32_MIN ? -(int64_t(1) << (nValid - 1)) + 1
                                          : (llValue - ((llValue % llStep) + llStep) % llStep) / llStep;
    // Left-justified in the container.
    int64_t llContainer = llCode * (int64_t(1) << (nBits - nValid));
    if (nBits == 8)
        return uint32_t(llContainer + 128);
    return uint32_t(llContainer & ((int64_t(1) << nBits) - 1));
}

inline uint32_t LevelCode(double dblLevel, unsigned nBits, unsigned nValid)
{
    return Code(FullScale(dblLevel), nBits, nValid);
}

// The value of frame n of a sine that starts at position dwPos (wrapping at the rate).
inline double SineValue(double dblLevel, DWORD dwFreq, DWORD dwRate, uint64_t llFrame, DWORD dwPos)
{
    const double dblStep = 2.0 * std::numbers::pi * dwFreq / dwRate;
    uint64_t p = (dwPos % dwRate + llFrame) % dwRate;
    return dblLevel * std::sin(dblStep * double(p));
}

// The position within the second of frame n from position dwPos, and that position's phase
// as whole numbers: (position x f) mod rate, a fraction of the period in units of 1/rate.
inline uint64_t PhaseUnits(DWORD dwFreq, DWORD dwRate, uint64_t llFrame, DWORD dwPos)
{
    const uint64_t p = (dwPos % dwRate + llFrame) % dwRate;
    return p * dwFreq % dwRate;
}

// A triangle: 0 at the start of its period, 1 at a quarter, -1 at three quarters, in straight
// lines; counted in quarter periods q = 4 x phase units, so the corners are exact.
inline double TriangleValue(double dblLevel, DWORD dwFreq, DWORD dwRate, uint64_t llFrame, DWORD dwPos)
{
    const uint64_t q = 4 * PhaseUnits(dwFreq, dwRate, llFrame, dwPos);
    const double x = double(q) / dwRate;
    return dblLevel * (q < dwRate ? x : q < 3 * uint64_t(dwRate) ? 2.0 - x : x - 4.0);
}

// A sawtooth: rises from 0 to 1 over half its period, jumps to -1 and rises back to 0;
// counted in half periods.
inline double SawtoothValue(double dblLevel, DWORD dwFreq, DWORD dwRate, uint64_t llFrame, DWORD dwPos)
{
    const uint64_t h = 2 * PhaseUnits(dwFreq, dwRate, llFrame, dwPos);
    const double x = double(h) / dwRate;
    return dblLevel * (h < dwRate ? x : x - 2.0);
}

// White noise as documented: SplitMix64 from state Mix(seed x 2^32 + channel), each draw d
// giving (d >> 11) / 2^52 - 1.
class CWhiteReference
{
public:
    CWhiteReference(uint32_t nSeed, uint32_t nChannel) : m_s(Mix((uint64_t(nSeed) << 32) + nChannel)) {}
    double Next()
    {
        m_s += 0x9E3779B97F4A7C15ull;
        return double(Mix(m_s) >> 11) / 4503599627370496.0 - 1.0;
    }
    static uint64_t Mix(uint64_t z)
    {
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

private:
    uint64_t m_s;
};

// Pink noise: the white values of the same seed and channel through the filter's design
// (TDesign: its sections' poles and zeros, its tilt and gain), section after section, then
// limited to -1 .. 1.
template <class TDesign>
class CPinkReference
{
public:
    CPinkReference(const TDesign& design, uint32_t nSeed, uint32_t nChannel) : m_design(design), m_white(nSeed, nChannel) {}
    double Next()
    {
        const double w = m_white.Next();
        double x = m_design.dblGain * (w + TDesign::TILT * m_dblLastWhite);
        m_dblLastWhite = w;
        for (int i = 0; i < m_design.nSections; ++i)
        {
            const double y = (m_design.adblPole[i] * m_adblOut[i] - m_design.adblZero[i] * m_adblIn[i]) + x;
            m_adblIn[i] = x;
            m_adblOut[i] = y;
            x = y;
        }
        return x > 1.0 ? 1.0 : x < -1.0 ? -1.0 : x;
    }

private:
    TDesign m_design;
    CWhiteReference m_white;
    double m_dblLastWhite = 0.0;
    double m_adblIn[TDesign::MAX_SECTIONS] = {}, m_adblOut[TDesign::MAX_SECTIONS] = {};
};

// A sweep's phase in cycles (0 <= p < 1) at frame n of the stream from its start, by the
// formulas: the integral of the frequency over each sweep of N frames, each sweep beginning at
// the phase the one before reached; after a sweep that holds, a sine of f1 from there.
// exp and ln are the filter's portable ones (pExp, pLog), which the formula names.
class CSweepReference
{
public:
    CSweepReference(double f0, double f1, double dblSeconds, bool bLog, bool bRepeat, uint32_t nRate,
                    double (*pExp)(double), double (*pLog)(double))
        : m_f0(f0), m_f1(f1), m_dblN(std::floor(dblSeconds * nRate + 0.5)), m_dblRate(nRate), m_bRepeat(bRepeat),
          m_pExp(pExp), m_dblL(bLog && f0 != f1 && f0 != 0 && f1 != 0 ? pLog(f1 / f0) : 0.0), m_nRate(nRate)
    {
    }
    // The integral of the frequency over n frames, by the coefficients as the formula writes them.
    double Cycles(uint64_t n) const
    {
        const double x = double(n);
        if (m_dblL != 0.0)
            return (m_f0 * m_dblN / (m_dblRate * m_dblL)) * (m_pExp((m_dblL / m_dblN) * x) - 1.0);
        return x * (m_f0 / m_dblRate + ((m_f1 - m_f0) / (2.0 * m_dblN * m_dblRate)) * x);
    }
    double Phase(uint64_t nFrame) const
    {
        const uint64_t nSweep = uint64_t(m_dblN);
        double dblStart = 0.0;
        uint64_t n = nFrame;
        while (n >= nSweep)
        {
            const double x = dblStart + Cycles(nSweep);
            dblStart = x - std::floor(x);
            n -= nSweep;
            if (!m_bRepeat)
            {
                const double h = dblStart + double((n % m_nRate) * uint64_t(m_f1) % m_nRate) / m_dblRate;
                return h - std::floor(h);
            }
        }
        const double x = dblStart + Cycles(n);
        return x - std::floor(x);
    }
    // The instantaneous frequency at time t seconds within the first sweep.
    double Frequency(double t) const
    {
        const double dblT = m_dblN / m_dblRate;
        return m_dblL != 0.0 ? m_f0 * std::exp(m_dblL * t / dblT) : m_f0 + (m_f1 - m_f0) * t / dblT;
    }

private:
    double m_f0, m_f1, m_dblN, m_dblRate;
    bool m_bRepeat;
    double (*m_pExp)(double);
    double m_dblL;
    uint32_t m_nRate;
};

// A PCM format block: plain WAVE_FORMAT_PCM when wValid is 0, else extensible with wValid
// significant bits.
inline WAVEFORMATEXTENSIBLE WaveFormat(DWORD dwRate, WORD wChannels, WORD wBits, WORD wValid)
{
    WAVEFORMATEXTENSIBLE wfe = {};
    wfe.Format.wFormatTag = wValid == 0 ? WAVE_FORMAT_PCM : WAVE_FORMAT_EXTENSIBLE;
    wfe.Format.nChannels = wChannels;
    wfe.Format.nSamplesPerSec = dwRate;
    wfe.Format.nBlockAlign = WORD(wChannels * wBits / 8);
    wfe.Format.nAvgBytesPerSec = dwRate * wfe.Format.nBlockAlign;
    wfe.Format.wBitsPerSample = wBits;
    if (wValid != 0)
    {
        wfe.Format.cbSize = 22;
        wfe.Samples.wValidBitsPerSample = wValid;
    }
    return wfe;
}

// Reads the sample of one channel at a frame back from a buffer, as an unsigned code.
inline uint32_t ReadSample(const std::vector<BYTE>& buf, const WAVEFORMATEX& wf, size_t nFrame, unsigned nChannel)
{
    const unsigned cb = wf.wBitsPerSample / 8;
    const BYTE* p = buf.data() + nFrame * wf.nBlockAlign + nChannel * cb;
    uint32_t dw = 0;
    for (unsigned i = 0; i < cb; ++i)
        dw |= uint32_t(p[i]) << (8 * i);
    return dw;
}
}
