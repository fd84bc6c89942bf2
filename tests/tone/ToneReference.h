// What the tone generator must deliver, computed on its own from the waveform formulas: one
// sine, triangle, sawtooth, constant or square wave, noise or sweep per channel, packed into
// interleaved integer PCM, with the phase carried across buffers and across frequency
// changes. It shares no code with the filter's synthesis (noise takes only the pink filter's
// coefficients, a sweep only the portable exp and log its formula names), so a fault there
// shows as a byte that differs from here.
#pragma once
#include <windows.h>
#include <dshow.h>

#include <optional>
#include <vector>

#include "filter/Noise.h"
#include "synthesis/Reference.h"

namespace tonestream
{
// Frequency codes of a channel besides a sine's whole hertz.
const int kToneConstant = 0;
const int kToneSquare = -1;

// The shape a channel of whole hertz plays.
enum class EToneShape
{
    Sine,
    Triangle,
    Sawtooth,
    WhiteNoise,
    PinkNoise,
    Sweep,
};

struct CToneFormat
{
    WORD nChannels;
    WORD nValidBits;
    DWORD nRate;
    WORD nContainerBits = 0;  // 0: the significant bits rounded up to whole bytes

    WORD ContainerBits() const { return nContainerBits != 0 ? nContainerBits : WORD((nValidBits + 7) / 8 * 8); }
    WORD BlockAlign() const { return WORD(nChannels * ContainerBits() / 8); }
    // The buffer the pin asks for: 40 ms, and the whole frames of it that get filled.
    DWORD BufferBytes() const { return nRate * BlockAlign() * 40 / 1000; }
    DWORD BufferFrames() const { return BufferBytes() / BlockAlign(); }
};

class CToneReference
{
public:
    explicit CToneReference(const CToneFormat& fmt);

    // The tone of channel c from the next buffer on; a new frequency keeps the phase.
    void SetTone(int c, int nFreq, double dblLevel);
    void SetFrequency(int c, int nFreq);
    void SetLevel(int c, double dblLevel);
    // The shape of a channel of whole hertz from the next buffer on; the phase stays.
    void SetShape(int c, EToneShape eShape);
    // Channel c plays noise of this seed, or a sweep, from the start of its stream.
    void SetNoise(int c, bool bPink, uint32_t nSeed);
    void SetSweep(int c, DWORD f0, DWORD f1, double dblSeconds, bool bLog, bool bRepeat);
    // A new format starts every channel below its count at phase 0.
    void SetFormat(const CToneFormat& fmt);
    // After a stop: every channel at phase 0.
    void ResetPhases();

    // The next buffer of nFrames frames; empty when a channel's tone is refused.
    std::vector<BYTE> Render(DWORD nFrames);

    const CToneFormat& Format() const { return m_fmt; }

    // The stored word of a level in -1.0..1.0: low nBits bits as in the buffer.
    static DWORD SampleWord(double dblLevel, WORD nBits, WORD nValidBits);
    // Reference time of llFrames frames at nRate, truncated.
    static REFERENCE_TIME FramesToTime(LONGLONG llFrames, DWORD nRate);

private:
    // Every channel starts as the filter's: 1000 Hz at half scale.
    struct CChannel
    {
        DWORD nFreq = 1000;      // requested
        DWORD nFreqUsed = 1000;  // applied
        DWORD nPos = 0;
        double dblLevel = 0.5;
        EToneShape eShape = EToneShape::Sine;
        // Noise and sweeps: the generator's parameters and the frames since its start.
        uint32_t nSeed = 0;
        DWORD f0 = 0, f1 = 0;
        double dblSeconds = 1.0;
        bool bLog = false, bRepeat = false;
        uint64_t nFrame = 0;
        reference::CWhiteReference white{0, 0};
        std::optional<reference::CPinkReference<CPinkDesign>> pink;
    };

    // Channel c's noise or sweep from its start.
    void StartGenerated(int c);
    double NextGenerated(CChannel& ch);

    void RenderChannel(CChannel& ch, BYTE* pFirst, DWORD nFrames);
    void Store(BYTE* p, DWORD dwWord) const;

    CToneFormat m_fmt;
    CChannel m_aChannels[32];
};
}
