// White and pink noise for one channel, reproducible bit for bit.
//
// The generator is SplitMix64: the state goes up by 0x9E3779B97F4A7C15 per draw and the draw
// is Mix(state), with Mix(z) = z ^ z >> 30, x 0xBF58476D1CE4E5B9, ^ >> 27, x 0x94D049BB133111EB,
// ^ >> 31 (64-bit arithmetic). Channel c with seed s starts at state Mix(s x 2^32 + c), so
// that channels of one seed are uncorrelated. A draw d is the value (d >> 11) x 2^-52 - 1:
// uniform on -1 .. 1 - 2^-52.
//
// White noise is those values times the channel's level, so the level is the noise's peak.
// Pink noise filters them by CPinkDesign and limits the result to -1 .. 1 before the level:
// its RMS lies 12 dB below the level (peak) and about 6 samples in 100 000 are limited.
#pragma once
#include <windows.h>

namespace noise
{
constexpr ULONGLONG GAMMA = 0x9E3779B97F4A7C15ull;

constexpr ULONGLONG Mix(ULONGLONG z)
{
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}
constexpr ULONGLONG StartState(DWORD dwSeed, DWORD nChannel) { return Mix((ULONGLONG(dwSeed) << 32) + nChannel); }
constexpr double Value(ULONGLONG ullDraw) { return double(ullDraw >> 11) * 0x1p-52 - 1.0; }
}

// The pink filter at one rate: a cascade of first-order sections whose poles lie at
// 2 x 4^i Hz and zeros at 4 x 4^i Hz (i = 0, 1, ... while the pole lies below the rate), each
// placed at e^(-2 pi f / rate); then a zero at -0.1, which takes back the rise the cascade
// would have toward half the rate; and the gain that gives the result an RMS of 1/4 for white
// values of RMS 1/sqrt(3). The response falls 3 dB per octave within 0.5 dB from 20 Hz up to
// 20 kHz or 0.45 x the rate, whichever is lower.
struct CPinkDesign
{
    static const int MAX_SECTIONS = 16;
    static constexpr double TILT = 0.1;  // the zero at -0.1: x[n] + TILT x[n - 1]
    static constexpr double RMS = 0.25;

    explicit CPinkDesign(DWORD dwRate = 0);

    DWORD dwRate;
    int nSections;
    double adblPole[MAX_SECTIONS];
    double adblZero[MAX_SECTIONS];
    double dblGain;
};

// One channel's noise generator and filter state.
class CNoiseState
{
public:
    // From the start of the stream of seed dwSeed on channel nChannel.
    void Start(DWORD dwSeed, DWORD nChannel);
    double NextWhite()
    {
        m_ullState += noise::GAMMA;
        return noise::Value(noise::Mix(m_ullState));
    }
    // The next pink value, limited to -1 .. 1, by design (made for the stream's rate).
    double NextPink(const CPinkDesign& design);
    // The next n values of either kind into adblOut.
    void NextWhite(double* adblOut, DWORD n);
    void NextPink(const CPinkDesign& design, double* adblOut, DWORD n);

private:
    ULONGLONG m_ullState = 0;
    double m_dblTiltIn = 0.0;                        // the last white value
    double m_adblIn[CPinkDesign::MAX_SECTIONS] = {};   // each section's last input
    double m_adblOut[CPinkDesign::MAX_SECTIONS] = {};  // and its last output
};
