// What a channel plays: a sine, triangle or sawtooth of whole hertz, a constant level, a
// square wave, white or pink noise, or a sweep. The control interface's frequency code and
// the stored 414-byte block carry only the first kinds (hertz, 0 for a constant level, -1 for
// a square wave); inside the filter the kind is explicit, with every parameter a kind needs,
// so that the synthesis chooses its path once per channel and buffer.
#pragma once
#include <windows.h>

enum class EWaveform : BYTE
{
    Sine,
    Constant,
    Square,
    Triangle,
    Sawtooth,
    WhiteNoise,
    PinkNoise,
    Sweep,
};
const int WAVEFORM_KINDS = 8;

enum class ESweepLaw : BYTE
{
    Linear,
    Logarithmic,
};

// A sweep: a sine from dwStartHz to dwEndHz over dblSeconds, its frequency rising (or falling)
// in a straight line or by a constant ratio per second, then starting over or holding at the
// end frequency. Its longest time, and the default every channel keeps until it is set.
struct CSweep
{
    DWORD dwStartHz;
    DWORD dwEndHz;
    double dblSeconds;
    ESweepLaw eLaw;
    bool bRepeat;

    static constexpr double MAX_SECONDS = 86400.0;
    static constexpr CSweep Default() { return {20, 20000, 10.0, ESweepLaw::Logarithmic, true}; }
    bool operator==(const CSweep&) const = default;
};

struct CWave
{
    EWaveform eKind;
    DWORD dwHz;  // the frequency of a sine, triangle or sawtooth; 0 for the other kinds
    // The parameters of the kinds that use them; a channel keeps them through other kinds.
    DWORD dwSeed = 0;
    CSweep sweep = CSweep::Default();

    // The kind a frequency code stands for. Codes below -1 are no tone; callers refuse them.
    static CWave FromCode(int nCode) { return FromFreq(DWORD(nCode)); }
    // The same from the synthesis' unsigned frequency: 0 and 0xFFFFFFFF are the codes.
    static CWave FromFreq(DWORD dwFreq)
    {
        if (dwFreq == 0)
            return {EWaveform::Constant, 0};
        if (dwFreq == 0xFFFFFFFF)
            return {EWaveform::Square, 0};
        return {EWaveform::Sine, dwFreq};
    }
    // The same kind and parameters with another frequency code's tone.
    CWave WithCode(int nCode) const
    {
        CWave wave = FromCode(nCode);
        wave.dwSeed = dwSeed;
        wave.sweep = sweep;
        return wave;
    }
    // The unsigned frequency code of a kind the code carries; a channel's phase is carried
    // from one tone to the next by the ratio of these (see CToneBank).
    DWORD Freq() const { return eKind == EWaveform::Square ? 0xFFFFFFFF : eKind == EWaveform::Constant ? 0 : dwHz; }
    // A sine, triangle or sawtooth: a tone whose word depends on its position in the second.
    bool IsPeriodic() const
    {
        return eKind == EWaveform::Sine || eKind == EWaveform::Triangle || eKind == EWaveform::Sawtooth;
    }
    // Noise or a sweep: a channel whose words come from a generator with a state of its own,
    // computed per buffer.
    bool IsGenerated() const
    {
        return eKind == EWaveform::WhiteNoise || eKind == EWaveform::PinkNoise || eKind == EWaveform::Sweep;
    }

    bool operator==(const CWave&) const = default;
};
