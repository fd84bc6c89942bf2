// The sample word of a level, of one position of a sine, triangle or sawtooth, or of a sine's
// angle: the packing of one container width and significant-bit count, shared by the
// per-sample synthesis, the sine cache, the frame table, noise and sweeps, so that all produce
// a word by the very same arithmetic; and the one writer of a channel's words into
// interleaved frames.
#pragma once
#include <windows.h>

#include <cmath>
#include <cstring>

#include "filter/FastSine.h"
#include "filter/Waveform.h"

// The triangle's and the sawtooth's value at position dwPos of a tone of dwHz at dwRate, from
// the phase (dwPos x dwHz mod dwRate) / dwRate taken in whole numbers first: one division and
// exact multiples of it, so that every build gives the same value. Both start at 0 rising, as
// the sine does: the triangle reaches 1 at a quarter period and -1 at three quarters; the
// sawtooth rises to 1 over half a period, jumps to -1 and rises back to 0.
inline double PhaseOf(DWORD dwHz, DWORD dwPos, DWORD dwRate)
{
    return double((ULONGLONG(dwPos) * dwHz) % dwRate) / double(dwRate);
}
inline double TriangleValue(DWORD dwHz, DWORD dwPos, DWORD dwRate)
{
    const double p = PhaseOf(dwHz, dwPos, dwRate);
    return p < 0.25 ? 4.0 * p : p < 0.75 ? 2.0 - 4.0 * p : 4.0 * p - 4.0;
}
inline double SawtoothValue(DWORD dwHz, DWORD dwPos, DWORD dwRate)
{
    const double p = PhaseOf(dwHz, dwPos, dwRate);
    return p < 0.5 ? 2.0 * p : 2.0 * p - 2.0;
}

// The packing of one container width and significant-bit count, prepared once per buffer.
struct CPacker
{
    CPacker(WORD wBitsPerSample, WORD wValidBits)
    {
        // Out-of-range widths would make the shifts below undefined.
        unsigned nBits = wBitsPerSample < 1 ? 1 : wBitsPerSample > 32 ? 32 : wBitsPerSample;
        unsigned nValid = wValidBits < 1 ? 1 : wValidBits > 32 ? 32 : wValidBits;
        m_dwKeep = ~((1u << (32 - nValid)) - 1);
        m_dwMostNegative = 0x80000000u | (1u << (32 - nValid));
        m_nShift = 32 - nBits;
        m_dwBias = nBits == 8 ? 128 : 0;
        m_dwMask = nBits == 8 ? 0xFF : 0xFFFFFFFF;
    }

    DWORD Pack(LONG lValue) const
    {
        DWORD dw = DWORD(lValue);
        DWORD dwPattern = dw == 0x80000000u ? m_dwMostNegative : dw & m_dwKeep;
        return ((dwPattern >> m_nShift) + m_dwBias) & m_dwMask;
    }

    // Rounds half away from zero; |dblLevel| <= 1 keeps the result within +-2147483647.
    static LONG FromLevel(double dblLevel)
    {
        return LONG(2147483647.0 * dblLevel + (dblLevel >= 0 ? 0.5 : -0.5));
    }

    // The word of a sine at position dwPos: level x sin(step x position), by the runtime's sin.
    DWORD SineWordBySin(double dblStep, double dblLevel, DWORD dwPos) const
    {
        return Pack(FromLevel(dblLevel * std::sin(dblStep * double(dwPos))));
    }

    // The same word, mostly without the runtime's sin: FromLevel is monotonic, so when it
    // gives one value at both ends of the fast sine's tolerance, the runtime's sin, which lies
    // within that tolerance, gives that value too. Elsewhere (a few in a thousand words, next
    // to a rounding step) the runtime's sin decides.
    DWORD SineWord(double dblStep, double dblLevel, DWORD dwPos) const
    {
        return SineWordAt(dblStep * double(dwPos), dblLevel);
    }
    // The word level x sin(x) for an angle x >= 0, by the same rule.
    DWORD SineWordAt(double x, double dblLevel) const
    {
        if (x < fastsine::LIMIT)
        {
            const double s = fastsine::Sin(x), d = fastsine::Tolerance(x);
            const LONG lLow = FromLevel(dblLevel * (s - d));
            if (lLow == FromLevel(dblLevel * (s + d)))
                return Pack(lLow);
        }
        return Pack(FromLevel(dblLevel * std::sin(x)));
    }

    // The word of a sine, triangle or sawtooth of dwHz at position dwPos; dblStep is the sine's
    // angle per frame.
    DWORD PeriodicWord(EWaveform eKind, DWORD dwHz, double dblStep, double dblLevel, DWORD dwPos, DWORD dwRate) const
    {
        switch (eKind)
        {
        case EWaveform::Triangle: return Pack(FromLevel(dblLevel * TriangleValue(dwHz, dwPos, dwRate)));
        case EWaveform::Sawtooth: return Pack(FromLevel(dblLevel * SawtoothValue(dwHz, dwPos, dwRate)));
        default: return SineWord(dblStep, dblLevel, dwPos);
        }
    }

    DWORD m_dwKeep;
    DWORD m_dwMostNegative;
    unsigned m_nShift;
    DWORD m_dwBias;
    DWORD m_dwMask;
};

template <unsigned cbSample, class TWord>
void WriteColumnOf(BYTE* pb, DWORD nFrames, unsigned nStride, TWord word)
{
    for (DWORD n = 0; n < nFrames; ++n, pb += nStride)
    {
        const DWORD dw = word(n);
        std::memcpy(pb, &dw, cbSample);
    }
}

// Stores word(n) for n = 0 .. nFrames - 1, in that order, as the low cbSample bytes
// (little-endian) of every nStride-th byte from pb on: one channel of interleaved frames.
template <class TWord>
void WriteColumn(unsigned cbSample, BYTE* pb, DWORD nFrames, unsigned nStride, TWord word)
{
    switch (cbSample)
    {
    case 1: WriteColumnOf<1>(pb, nFrames, nStride, word); break;
    case 2: WriteColumnOf<2>(pb, nFrames, nStride, word); break;
    case 3: WriteColumnOf<3>(pb, nFrames, nStride, word); break;
    default: WriteColumnOf<4>(pb, nFrames, nStride, word); break;
    }
}
