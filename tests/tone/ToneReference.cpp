/*
 * Computes the tone filter's expected PCM bytes on its own: per channel it tracks a requested and
 * an applied frequency, a phase in frames, a level and a shape, and writes each channel into its
 * slot of an interleaved buffer. Render first carries a channel's phase across a frequency change,
 * then refuses a sine at or above half the rate, then hands the channel to RenderChannel, which
 * picks noise or sweep, constant, square or a periodic waveform. SampleWord turns a level into the
 * stored word with the filter's rounding and masking, and FramesToTime gives stream times. Setters
 * take effect from the next Render; SetFormat and ResetPhases zero phases and restart the
 * generators.
 */
#include "tone/ToneReference.h"

#include <cmath>

#include "filter/PortableMath.h"
#include "synthesis/Reference.h"

namespace tonestream
{
namespace
{
// 4·asin(1) is 2π.
const double kTwoPi = 4.0 * std::asin(1.0);
}

CToneReference::CToneReference(const CToneFormat& fmt) : m_fmt(fmt) {}

void CToneReference::SetTone(int c, int nFreq, double dblLevel)
{
    SetFrequency(c, nFreq);
    SetLevel(c, dblLevel);
}

void CToneReference::SetFrequency(int c, int nFreq)
{
    // A frequency code alone is a sine, a constant level or a square wave.
    m_aChannels[c].nFreq = DWORD(nFreq);
    // Any frequency makes the channel a sine again, dropping triangle, sawtooth, noise or sweep.
    m_aChannels[c].eShape = EToneShape::Sine;
}

void CToneReference::SetLevel(int c, double dblLevel)
{
    m_aChannels[c].dblLevel = dblLevel;
}

void CToneReference::SetShape(int c, EToneShape eShape)
{
    m_aChannels[c].eShape = eShape;
}

void CToneReference::SetNoise(int c, bool bPink, uint32_t nSeed)
{
    m_aChannels[c].eShape = bPink ? EToneShape::PinkNoise : EToneShape::WhiteNoise;
    m_aChannels[c].nSeed = nSeed;
    // The generator restarts from frame 0 with the new seed.
    StartGenerated(c);
}

void CToneReference::SetSweep(int c, DWORD f0, DWORD f1, double dblSeconds, bool bLog, bool bRepeat)
{
    CChannel& ch = m_aChannels[c];
    ch.eShape = EToneShape::Sweep;
    ch.f0 = f0;
    ch.f1 = f1;
    ch.dblSeconds = dblSeconds;
    ch.bLog = bLog;
    ch.bRepeat = bRepeat;
    StartGenerated(c);
}

void CToneReference::StartGenerated(int c)
{
    CChannel& ch = m_aChannels[c];
    // Both generators are reseeded whatever the shape, with the channel index as second argument;
    // the pink one is rebuilt for the current rate.
    ch.nFrame = 0;
    ch.white = reference::CWhiteReference(ch.nSeed, uint32_t(c));
    ch.pink.emplace(CPinkDesign(m_fmt.nRate), ch.nSeed, uint32_t(c));
}

double CToneReference::NextGenerated(CChannel& ch)
{
    // nFrame counts frames since the start; the sweep's phase is computed from it, not
    // accumulated.
    const uint64_t n = ch.nFrame++;
    if (ch.eShape == EToneShape::Sweep)
    {
        // Rebuilt for every frame from the channel's parameters, with the portable exp and log.
        const reference::CSweepReference sweep(ch.f0, ch.f1, ch.dblSeconds, ch.bLog, ch.bRepeat, m_fmt.nRate,
                                               portable::Exp, portable::Log);
        return ch.dblLevel * std::sin(kTwoPi * sweep.Phase(n));
    }
    return ch.dblLevel * (ch.eShape == EToneShape::WhiteNoise ? ch.white.Next() : ch.pink->Next());
}

void CToneReference::SetFormat(const CToneFormat& fmt)
{
    m_fmt = fmt;
    // Only channels below the new count are reset.
    for (int c = 0; c < fmt.nChannels; ++c)
    {
        m_aChannels[c].nPos = 0;
        StartGenerated(c);
    }
}

void CToneReference::ResetPhases()
{
    // All 32 channels, whatever the format's count.
    for (int c = 0; c < 32; ++c)
    {
        m_aChannels[c].nPos = 0;
        StartGenerated(c);
    }
}

std::vector<BYTE> CToneReference::Render(DWORD nFrames)
{
    // Every byte of every channel is written over the 0xCD fill before the buffer is returned.
    std::vector<BYTE> bytes(size_t(nFrames) * m_fmt.BlockAlign(), 0xCD);
    const DWORD cbSample = m_fmt.ContainerBits() / 8;
    for (DWORD c = 0; c < m_fmt.nChannels; ++c)
    {
        CChannel& ch = m_aChannels[c];
        if (ch.nFreqUsed != ch.nFreq)
        {
            // Keep pos * f: the instantaneous phase at the buffer boundary.
            if (ch.nFreq == 0)
                ch.nPos = 0;
            else
            {
                // Example at 48 kHz: from 1000 Hz at position 480 to 2000 Hz gives
                // round(1000*480/2000) = 240, and 240*2000 equals 480*1000; the result is taken
                // modulo the rate.
                double dbl = std::floor(double(ch.nFreqUsed) * double(ch.nPos) / double(ch.nFreq) + 0.5);
                ch.nPos = DWORD(std::fmod(dbl, double(m_fmt.nRate)));
            }
            ch.nFreqUsed = ch.nFreq;
        }
        // The synthesis refuses a sine at or above half the rate exactly, 2f >= rate (any
        // code but the square wave's counts as one): the channels before have advanced, this
        // one and the rest not.
        const bool bGenerated =
            ch.eShape == EToneShape::WhiteNoise || ch.eShape == EToneShape::PinkNoise || ch.eShape == EToneShape::Sweep;
        // Example at 48000 Hz: 23999 Hz renders, 24000 Hz returns the empty buffer; ULONGLONG
        // keeps 2*f from wrapping.
        if (!bGenerated && ch.nFreqUsed != DWORD(kToneSquare) && 2 * ULONGLONG(ch.nFreqUsed) >= m_fmt.nRate)
            return {};
        // Each channel starts c samples into the first frame and steps by a whole frame.
        RenderChannel(ch, bytes.data() + c * cbSample, nFrames);
    }
    return bytes;
}

void CToneReference::RenderChannel(CChannel& ch, BYTE* pFirst, DWORD nFrames)
{
    const WORD nBits = m_fmt.ContainerBits();
    const DWORD cbStride = m_fmt.BlockAlign();
    if (ch.eShape == EToneShape::WhiteNoise || ch.eShape == EToneShape::PinkNoise || ch.eShape == EToneShape::Sweep)
    {
        for (DWORD i = 0; i < nFrames; ++i)
            Store(pFirst + i * cbStride, SampleWord(NextGenerated(ch), nBits, m_fmt.nValidBits));
        return;
    }
    if (ch.nFreqUsed == DWORD(kToneConstant))
    {
        // One word fills the whole buffer, and the phase returns to 0 so a later sine starts
        // fresh.
        const DWORD dw = SampleWord(ch.dblLevel, nBits, m_fmt.nValidBits);
        for (DWORD i = 0; i < nFrames; ++i)
            Store(pFirst + i * cbStride, dw);
        ch.nPos = 0;
        return;
    }
    if (ch.nFreqUsed == DWORD(kToneSquare))
    {
        // Each buffer holds one period, half at one sign and the rest at the other, and nPos
        // alternates: buffer 1 is +,- and buffer 2 is -,+. With 5 frames, 2 take the first value
        // and 3 the second.
        const double dblFirst = ch.nPos == 0 ? ch.dblLevel : -ch.dblLevel;
        const DWORD dwFirst = SampleWord(dblFirst, nBits, m_fmt.nValidBits);
        const DWORD dwSecond = SampleWord(-dblFirst, nBits, m_fmt.nValidBits);
        for (DWORD i = 0; i < nFrames; ++i)
            Store(pFirst + i * cbStride, i < nFrames / 2 ? dwFirst : dwSecond);
        ch.nPos = ch.nPos == 0 ? 1 : 0;
        return;
    }
    // For a whole-hertz f, sin(w*p) repeats after rate frames, so wrapping p at the rate keeps the
    // argument small without changing the value.
    const double w = kTwoPi * double(ch.nFreqUsed) / double(m_fmt.nRate);
    DWORD p = ch.nPos % m_fmt.nRate;
    for (DWORD i = 0; i < nFrames; ++i)
    {
        double v = 0;
        switch (ch.eShape)
        {
        case EToneShape::Sine: v = ch.dblLevel * std::sin(w * double(p)); break;
        case EToneShape::Triangle: v = reference::TriangleValue(ch.dblLevel, ch.nFreqUsed, m_fmt.nRate, 0, p); break;
        case EToneShape::Sawtooth: v = reference::SawtoothValue(ch.dblLevel, ch.nFreqUsed, m_fmt.nRate, 0, p); break;
        default: break;
        }
        Store(pFirst + i * cbStride, SampleWord(v, nBits, m_fmt.nValidBits));
        if (++p == m_fmt.nRate)
            p = 0;
    }
    ch.nPos = p;
}

void CToneReference::Store(BYTE* p, DWORD dwWord) const
{
    // Least significant byte first, only the container's bytes.
    for (WORD b = 0; b < m_fmt.ContainerBits() / 8; ++b)
        p[b] = BYTE(dwWord >> (8 * b));
}

DWORD CToneReference::SampleWord(double dblLevel, WORD nBits, WORD nValidBits)
{
    // Full 32-bit scale, rounded half away from zero.
    const double dblScaled = 2147483647.0 * dblLevel + (dblLevel >= 0 ? 0.5 : -0.5);
    const LONG lValue = LONG(dblScaled);
    // Bits below the significant ones are cleared: 16 valid bits give a step of 0x10000. 32 valid
    // bits need a step of 1, as a shift by 32 is undefined.
    const DWORD dwStep = nValidBits == 32 ? 1u : 1u << (32 - nValidBits);
    DWORD dwTop = DWORD(lValue) & ~(dwStep - 1);
    // The most negative value stays one step of the significant scale above it.
    if (DWORD(lValue) == 0x80000000u)
        dwTop = 0x80000000u | dwStep;
    // The top nBits are kept: 0x40000000 in a 16-bit container becomes 0x4000.
    const DWORD dwWord = dwTop >> (32 - nBits);
    // 8-bit PCM is unsigned, so the value is offset by 128: 0.5 gives 0x40 + 128 = 0xC0 and 0
    // gives 0x80.
    return nBits == 8 ? (dwWord + 128) & 0xFF : dwWord;
}

REFERENCE_TIME CToneReference::FramesToTime(LONGLONG llFrames, DWORD nRate)
{
    // Whole seconds and the remainder are scaled apart so llFrames*10^7 does not overflow; at
    // 44100 Hz one frame gives 226, truncated from 226.76.
    return llFrames / nRate * 10000000 + llFrames % nRate * 10000000 / nRate;
}
}
