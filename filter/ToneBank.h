// The tone bank: what each of the 32 channel slots plays (its wave and level), where it is
// in its tone (its position), and the memory that makes a buffer cheap (each slot's sine
// words and the frame table of all of them). The filter holds it under its lock; the
// synthesis of a buffer starts here (Fill) and ends in CAudioHelp::FillWave, the sine cache or
// the frame table, which write the words through SampleWord.h.
#pragma once
#include <windows.h>
#include <mmreg.h>

#include <cstddef>

#include "filter/FrameTable.h"
#include "filter/Noise.h"
#include "filter/SineCache.h"
#include "filter/Sweep.h"
#include "filter/Waveform.h"

const int TONE_SLOTS = 32;
static_assert(TONE_SLOTS <= CFrameTable::MAX_CHANNELS);

class CToneBank
{
public:
    // Every slot a sine of 1000 Hz at level 0.5.
    CToneBank();
    CToneBank(const CToneBank&) = delete;
    CToneBank& operator=(const CToneBank&) = delete;

    // The frequency code of slot c (hertz, 0 for a constant level, -1 for a square wave), which
    // stands for the other kinds too: a triangle or sawtooth as the sine of its frequency, a
    // sweep as the sine of its start, noise as a sine of 1000 Hz or the highest the rate plays.
    int Frequency(int c) const { return CodeOf(m_aChannel[c].wave, m_dwRate); }
    static int CodeOf(const CWave& wave, DWORD dwRate);
    // A code of -1 or more makes the slot that tone; its seed and sweep stay.
    void SetFrequency(int c, int nCode);
    // Slot c's wave of any kind and its parameters; a wave the rate can play. The slot's sine
    // words go when its wave changes; noise and a sweep start over.
    CWave Wave(int c) const { return m_aChannel[c].wave; }
    void SetWave(int c, const CWave& wave);
    // The slot's linear level, -1.0 .. 1.0.
    double Level(int c) const { return m_aChannel[c].dblLevel; }
    void SetLevel(int c, double dblLevel);

    // Whether a wave plays at dwRate: a square wave and noise at any rate, a constant level, a
    // sine, triangle or sawtooth below half the rate, a sweep whose both ends lie below it.
    static bool Plays(const CWave& wave, DWORD dwRate);

    // A new format at dwRate for slots 0 .. nSlots - 1: each tone the rate cannot play is
    // lowered to the highest one of its kind it can (square waves and constant levels stay),
    // and each of these slots starts at phase 0. Frees the sine words and the frame table.
    void FormatChanged(DWORD dwRate, int nSlots);
    // The stream starts over: every slot at phase 0, and the memory freed.
    void Restart();

    // The stored settings' columns: each slot's frequency code and linear level.
    void Store(int anFreq[TONE_SLOTS], double adblLevel[TONE_SLOTS]) const;
    // Takes stored columns as the slots' tones, each slot's kind from its code with the
    // default seed and sweep; levels outside 0 .. 1 are limited to it and NaN is silence.
    // pWaves, if given, are the slots' waves instead of the codes'. FormatChanged then fits
    // them to the rate.
    void Take(const int anFreq[TONE_SLOTS], const double adblLevel[TONE_SLOTS], const CWave* pWaves = nullptr);

    // Every channel of one interleaved buffer (cbLen bytes of pWF's frames), each slot's
    // position carried on. On a refusal the channel refused is in *pnRefused, the channels
    // before it are complete and the rest untouched.
    HRESULT Fill(BYTE* pBuf, DWORD cbLen, const WAVEFORMATEX* pWF, DWORD* pnRefused);

    // What the last buffer played on slot c and where it stopped: the tone whose phase the
    // next buffer carries to the slot's new one.
    int PlayedFrequency(int c) const { return CodeOf(m_aChannel[c].played, m_dwRate); }
    CWave PlayedWave(int c) const { return m_aChannel[c].played; }
    DWORD Position(int c) const { return m_aChannel[c].dwPos; }

    // The bytes of sine words and frames held now: slot c's, the table's, and all.
    size_t CacheBytes(int c) const { return m_aSineCache[c].Bytes(); }
    size_t TableBytes() const { return m_frameTable.Bytes(); }
    size_t MemoryBytes() const;

private:
    struct CChannel
    {
        CWave wave;
        double dblLevel;
        CWave played;  // the tone of dwPos, noise and sweep
        DWORD dwPos;   // the index within the current second, or the square wave's toggle
        CNoiseState noise;
        CSweepState sweep;
    };

    void ReleaseMemory();
    // Slot c's noise or sweep, if it plays one, from its start at dwRate.
    void StartGenerated(DWORD c, DWORD dwRate);
    // The phase of slot c's played tone at its position, in cycles (0 <= p < 1); 0 for a tone
    // without one.
    double PlayedPhase(DWORD c, DWORD dwRate) const;
    // Slot c's position carried to its new tone with the same instantaneous phase, if the
    // tone changed since the last buffer.
    void CarryTone(DWORD c, DWORD dwRate);
    // The buffer from the frame table, when the format and tones allow it and the table pays
    // off; false leaves the buffer untouched to the per-channel path.
    bool FillFromTable(BYTE* pBuf, DWORD cbLen, const WAVEFORMATEX* pWF);
    HRESULT FillChannel(DWORD c, BYTE* pb, DWORD cbLen, const WAVEFORMATEX* pWF);

    CChannel m_aChannel[TONE_SLOTS];
    // The rate of the last format, and the pink noise filter at the rate of the last buffer.
    DWORD m_dwRate = 0;
    CPinkDesign m_pink;
    // Each slot's sine words; freed when its tone or the format changes and at a restart.
    CSineCache m_aSineCache[TONE_SLOTS];
    // Whole frames of all channels while the tones stay; the slots' caches are freed while it
    // is in use. Freed with the caches.
    CFrameTable m_frameTable;
};
