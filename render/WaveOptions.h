// The wave options of tonewell-render: --wave [CH:]KIND, --seed [CH:]N and
// --sweep [CH:]START:END:SECONDS[:lin|log][:repeat|hold], each for every channel or for
// channel CH, parsed here and set through ICRVTonewellWaves after the tones.
#pragma once
#include <windows.h>
#include <dshow.h>

#include <optional>
#include <string>
#include <vector>

#include "TonewellIdl.h"
#include "render/Console.h"

struct CWaveOption
{
    std::optional<int> nChannel;  // every channel when not given
    TonewellWave eWave;
};

struct CSeedOption
{
    std::optional<int> nChannel;
    ULONG nSeed;
};

struct CSweepOption
{
    std::optional<int> nChannel;
    int nStartHz, nEndHz;
    double dblSeconds;
    TonewellSweepLaw eLaw = eTonewellLogarithmic;
    bool bRepeat = true;
};

bool ParseWaveOption(const std::wstring& text, CWaveOption& wave);
bool ParseSeedOption(const std::wstring& text, CSeedOption& seed);
bool ParseSweepOption(const std::wstring& text, CSweepOption& sweep);

// The kinds by their names on the command line, and a kind's name.
const char* WaveName(TonewellWave eWave);

// Kinds first, then seeds, then sweeps, each every channel's before single channels' in the
// given order. A sine, triangle or sawtooth takes the channel's frequency (set by --freq or
// --tone, or kept from before).
ERenderExit ApplyWaves(IBaseFilter* pFilter, int nChannels, int nRate, const std::vector<CWaveOption>& waves,
                       const std::vector<CSeedOption>& seeds, const std::vector<CSweepOption>& sweeps);
