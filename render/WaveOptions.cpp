/*
 * Parses the --wave, --seed and --sweep option texts and applies them to the filter through
 * ICRVTonewellWaves. Each text is a list of colon-separated fields and may start with a channel
 * number. The parsers fill option structs, and ApplyWaves later applies them against the final
 * channel count and rate. Within each option kind, options that name no channel are applied first
 * and channel-specific ones second, so a single channel can override a setting made for all. Waves
 * are applied before seeds, and seeds before sweeps.
 */
#include "render/WaveOptions.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cwchar>

#include "support/ComPtr.h"

namespace
{
// The wide name matches command-line text; the narrow one is used in messages.
const struct
{
    const wchar_t* pszName;
    const char* pszText;
    TonewellWave eWave;
} kKinds[] = {
    {L"sine", "sine", eTonewellSine},
    {L"constant", "constant", eTonewellConstant},
    {L"square", "square", eTonewellSquare},
    {L"triangle", "triangle", eTonewellTriangle},
    {L"sawtooth", "sawtooth", eTonewellSawtooth},
    {L"white", "white", eTonewellWhiteNoise},
    {L"pink", "pink", eTonewellPinkNoise},
    {L"sweep", "sweep", eTonewellSweep},
};

// "2:sine" gives {"2", "sine"}; text with no colon gives one field, and adjacent colons give empty
// fields.
std::vector<std::wstring> Fields(const std::wstring& text)
{
    std::vector<std::wstring> fields;
    size_t nFrom = 0;
    for (size_t nColon; (nColon = text.find(L':', nFrom)) != std::wstring::npos; nFrom = nColon + 1)
        fields.push_back(text.substr(nFrom, nColon - nFrom));
    fields.push_back(text.substr(nFrom));
    return fields;
}

// The whole text must be a base-10 number within [llMin, llMax]; errno catches values beyond long
// long.
bool ParseWhole(const std::wstring& text, long long llMin, long long llMax, long long& llValue)
{
    // With a nonnegative minimum a leading '-' is refused, because wcstoll would accept "-0" as 0.
    if (text.empty() || (llMin >= 0 && text[0] == L'-'))
        return false;
    wchar_t* pEnd = nullptr;
    errno = 0;
    const long long ll = wcstoll(text.c_str(), &pEnd, 10);
    if (errno != 0 || *pEnd != 0 || ll < llMin || ll > llMax)
        return false;
    llValue = ll;
    return true;
}

// An optional leading CH: before the rest of the fields.
bool TakeChannel(std::vector<std::wstring>& fields, size_t nRest, std::optional<int>& nChannel)
{
    if (fields.size() == nRest)
        return true;
    long long ll = 0;
    if (fields.size() != nRest + 1 || !ParseWhole(fields[0], 0, INT_MAX, ll))
        return false;
    nChannel = int(ll);
    fields.erase(fields.begin());
    return true;
}

// Runs set on channel nChannel, or on every channel of the format.
template <class TSet>
ERenderExit ForChannels(const std::optional<int>& nChannel, int nChannels, TSet set)
{
    // Only the upper bound is checked; the parsers accept no negative channel.
    if (nChannel && *nChannel >= nChannels)
    {
        SayError("channel %d does not exist: the format has %d %s, numbered from 0", *nChannel, nChannels,
                 nChannels == 1 ? "channel" : "channels");
        return eExit_Refused;
    }
    // A channel of 2 runs c = 2 only; with no channel, c runs from 0 to nChannels - 1. The loop
    // stops at the first failure.
    for (int c = nChannel.value_or(0); c < (nChannel ? *nChannel + 1 : nChannels); ++c)
    {
        const ERenderExit eExit = set(c);
        if (eExit != eExit_OK)
            return eExit;
    }
    return eExit_OK;
}
}

const char* WaveName(TonewellWave eWave)
{
    for (const auto& kind : kKinds)
        if (kind.eWave == eWave)
            return kind.pszText;
    // Returned for a value that is not in kKinds.
    return "unknown";
}

bool ParseWaveOption(const std::wstring& text, CWaveOption& wave)
{
    std::vector<std::wstring> fields = Fields(text);
    if (!TakeChannel(fields, 1, wave.nChannel))
        return false;
    // Names must match exactly, including case.
    for (const auto& kind : kKinds)
        if (fields[0] == kind.pszName)
        {
            wave.eWave = kind.eWave;
            return true;
        }
    return false;
}

bool ParseSeedOption(const std::wstring& text, CSeedOption& seed)
{
    std::vector<std::wstring> fields = Fields(text);
    long long ll = 0;
    // The seed must fit in 32 bits: 0 to 4294967295.
    if (!TakeChannel(fields, 1, seed.nChannel) || !ParseWhole(fields[0], 0, 0xFFFFFFFFll, ll))
        return false;
    seed.nSeed = ULONG(ll);
    return true;
}

bool ParseSweepOption(const std::wstring& text, CSweepOption& sweep)
{
    std::vector<std::wstring> fields = Fields(text);
    // The words at the end, in any order.
    bool bLaw = false, bRepeat = false;
    // "1:100:8000:2.5:log:repeat" loses "repeat" and then "log", leaving four fields. Each word is
    // taken at most once, so a repeated word stays as a field and the count check fails. A word
    // not given leaves the struct's value untouched.
    while (!fields.empty())
    {
        const std::wstring& last = fields.back();
        if (!bLaw && (last == L"lin" || last == L"log"))
        {
            sweep.eLaw = last == L"lin" ? eTonewellLinear : eTonewellLogarithmic;
            bLaw = true;
        }
        else if (!bRepeat && (last == L"repeat" || last == L"hold"))
        {
            sweep.bRepeat = last == L"repeat";
            bRepeat = true;
        }
        else
            break;
        fields.pop_back();
    }
    long long llStart = 0, llEnd = 0;
    // The frequencies may be negative here; ApplyWaves explains the filter's refusal.
    if (!TakeChannel(fields, 3, sweep.nChannel) || !ParseWhole(fields[0], INT_MIN, INT_MAX, llStart) ||
        !ParseWhole(fields[1], INT_MIN, INT_MAX, llEnd) || fields[2].empty())
        return false;
    wchar_t* pEnd = nullptr;
    const double dbl = wcstod(fields[2].c_str(), &pEnd);
    // Trailing text, infinities and NaN are refused.
    if (*pEnd != 0 || !std::isfinite(dbl))
        return false;
    sweep.nStartHz = int(llStart);
    sweep.nEndHz = int(llEnd);
    sweep.dblSeconds = dbl;
    return true;
}

ERenderExit ApplyWaves(IBaseFilter* pFilter, int nChannels, int nRate, const std::vector<CWaveOption>& waves,
                       const std::vector<CSeedOption>& seeds, const std::vector<CSweepOption>& sweeps)
{
    // With no wave options, nothing is required of the filter, so filters without
    // ICRVTonewellWaves still work.
    if (waves.empty() && seeds.empty() && sweeps.empty())
        return eExit_OK;
    CComQIPtr<ICRVTonewellWaves> spWaves(pFilter);
    CComQIPtr<ICRVTonewell> spTone(pFilter);
    if (!spWaves || !spTone)
    {
        SayError("the registered filter has no ICRVTonewellWaves interface: it is an older Tonewell filter, "
                 "which plays sines, constant levels and square waves only");
        return eExit_Refused;
    }
    ERenderExit eExit = eExit_OK;
    auto inOrder = [](const auto& options, auto apply) {
        ERenderExit e = eExit_OK;
        // Pass 0 applies options with no channel and pass 1 applies options with one, each in the
        // order given; "--wave 1:square --wave white" leaves channel 1 square.
        for (int bSingle = 0; bSingle < 2 && e == eExit_OK; ++bSingle)
            for (size_t i = 0; i < options.size() && e == eExit_OK; ++i)
                if (options[i].nChannel.has_value() == (bSingle != 0))
                    e = apply(options[i]);
        return e;
    };
    eExit = inOrder(waves, [&](const CWaveOption& w) {
        return ForChannels(w.nChannel, nChannels, [&](int c) {
            int nFreq = 0;
            // These kinds take the channel's current frequency, so --freq and --tone must have
            // been applied first. A value below 1 (0 constant, -1 square) counts as none. Other
            // kinds pass 0.
            const bool bPeriodic = w.eWave == eTonewellSine || w.eWave == eTonewellTriangle || w.eWave == eTonewellSawtooth;
            if (bPeriodic && (FAILED(spTone->GetFrequency(c, &nFreq)) || nFreq < 1))
            {
                SayError("--wave %s on channel %d needs a frequency: give it with --freq or --tone", WaveName(w.eWave), c);
                return eExit_Refused;
            }
            const HRESULT hr = spWaves->SetWave(c, w.eWave, bPeriodic ? nFreq : 0);
            if (FAILED(hr))
            {
                SayError("the filter refused a %s on channel %d: %s", WaveName(w.eWave), c, HResultText(hr).c_str());
                return eExit_Refused;
            }
            return eExit_OK;
        });
    });
    if (eExit == eExit_OK)
        eExit = inOrder(seeds, [&](const CSeedOption& s) {
            return ForChannels(s.nChannel, nChannels, [&](int c) {
                const HRESULT hr = spWaves->SetSeed(c, s.nSeed);
                if (FAILED(hr))
                    SayError("the filter refused the seed on channel %d: %s", c, HResultText(hr).c_str());
                return FAILED(hr) ? eExit_Refused : eExit_OK;
            });
        });
    if (eExit == eExit_OK)
        eExit = inOrder(sweeps, [&](const CSweepOption& s) {
            return ForChannels(s.nChannel, nChannels, [&](int c) {
                const HRESULT hr = spWaves->SetSweep(c, s.nStartHz, s.nEndHz, s.dblSeconds, s.eLaw, s.bRepeat);
                if (SUCCEEDED(hr))
                    return eExit_OK;
                std::string reason;
                // At 44101 Hz this gives 22051, because 2 × 22050 is below the rate; at 48000 Hz
                // it gives 24000.
                const long long llHalf = nRate / 2 + nRate % 2;  // the first frequency at or above half the rate
                // Reasons are tested in this order, and the last one is assumed when the others do
                // not apply.
                if (s.nStartHz < 0 || s.nEndHz < 0)
                    reason = "frequencies are 0 Hz or more";
                else if (2LL * s.nStartHz >= nRate || 2LL * s.nEndHz >= nRate)
                    reason = "both ends must lie below half the rate, below " + std::to_string(llHalf) + " Hz";
                else if (s.eLaw == eTonewellLogarithmic && (s.nStartHz == 0 || s.nEndHz == 0))
                    reason = "a logarithmic sweep cannot start or end at 0 Hz: use lin";
                else if (!(s.dblSeconds > 0.0 && s.dblSeconds <= 86400.0))
                    reason = "its time is above 0 and at most 86400 seconds";
                else
                    reason = "its time is shorter than one frame at " + std::to_string(nRate) + " Hz";
                SayError("the filter refused the sweep from %d Hz to %d Hz in %g s on channel %d: %s\n  %s", s.nStartHz,
                         s.nEndHz, s.dblSeconds, c, HResultText(hr).c_str(), reason.c_str());
                return eExit_Refused;
            });
        });
    return eExit;
}
