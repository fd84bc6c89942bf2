// What a channel plays: a sine, triangle or sawtooth of whole hertz, a constant level or a
// square wave. The control interface and the stored settings carry it as one frequency code
// (hertz, 0 for a constant level, -1 for a square wave; a triangle or sawtooth is coded as a
// sine of its frequency); inside the filter the kind is explicit, so that the synthesis
// chooses its path once per channel and buffer.
#pragma once
#include <windows.h>

enum class EWaveform : BYTE
{
    Sine,
    Constant,
    Square,
    Triangle,
    Sawtooth,
};

struct CWave
{
    EWaveform eKind;
    DWORD dwHz;  // the frequency of a periodic kind; 0 for a constant level and a square wave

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
    // The unsigned frequency code; a channel's phase is carried from one tone to the next by
    // the ratio of these (see CToneBank).
    DWORD Freq() const { return eKind == EWaveform::Square ? 0xFFFFFFFF : eKind == EWaveform::Constant ? 0 : dwHz; }
    int Code() const { return int(Freq()); }
    // A sine, triangle or sawtooth: a tone whose word depends on its position in the second.
    bool IsPeriodic() const
    {
        return eKind == EWaveform::Sine || eKind == EWaveform::Triangle || eKind == EWaveform::Sawtooth;
    }

    bool operator==(const CWave&) const = default;
};
