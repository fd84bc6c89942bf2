// Synthesis time of each kind of wave: milliseconds of one core per second of audio through
// the filter's own FillBuffer in 40 ms buffers, every channel of the format the same kind
// (noise of its own seed per channel), the median of the seconds after the first.
// Usage: bench_waves [seconds of audio per kind and format, default 20]
#include <windows.h>

#include "bench/BenchClock.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/ToneFilter.h"

using namespace bench;

namespace
{
// The format of one measurement: frames per second, channels and bits per sample.
struct CSetup
{
    const char* pszName;
    int nRate, nChannels, nBits;
};

// One row of the table: the wave and the sweep law, which only the sweep rows use.
struct CKind
{
    const char* pszName;
    TonewellWave eWave;
    TonewellSweepLaw eLaw;
};

// The median of the seconds of audio after the first (which fills the frame table or caches);
// negative on failure.
double MedianSecond(IBaseFilter* pFilter, const CSetup& s, DWORD dwSeconds)
{
    // Extensible PCM whose valid bits equal the container's bits; cbSize 22 covers the extension,
    // and the channel mask is left zero.
    WAVEFORMATEXTENSIBLE wfe = {};
    wfe.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    wfe.Format.nChannels = WORD(s.nChannels);
    wfe.Format.nSamplesPerSec = DWORD(s.nRate);
    wfe.Format.nBlockAlign = WORD(s.nChannels * s.nBits / 8);
    wfe.Format.nAvgBytesPerSec = DWORD(s.nRate) * wfe.Format.nBlockAlign;
    wfe.Format.wBitsPerSample = WORD(s.nBits);
    wfe.Format.cbSize = 22;
    wfe.Samples.wValidBitsPerSample = WORD(s.nBits);
    // One 40 ms buffer: nRate / 25 frames, e.g. 48000 / 25 = 1920 frames of 4 bytes at 2 ch
    // 16-bit, 7680 bytes.
    std::vector<BYTE> buf(size_t(s.nRate / 25) * wfe.Format.nBlockAlign);
    std::vector<double> seconds;
    // dwSeconds + 1 rounds, the first of which is timed but dropped, so the median is taken over
    // dwSeconds figures.
    for (DWORD i = 0; i <= dwSeconds; ++i)
    {
        const LONGLONG llStart = Now();
        // 25 buffers of 40 ms make one second of audio, so each figure is wall seconds per second
        // of audio.
        for (int b = 0; b < 25; ++b)
            if (FAILED(Concrete(pFilter).FillBuffer(buf.data(), DWORD(buf.size()), &wfe.Format)))
                return -1;
        if (i > 0)
            seconds.push_back(Seconds(Now() - llStart));
    }
    // With an even count this takes the upper of the two middle figures: 20 figures give index 10.
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
}
}

int main(int argc, char** argv)
{
    // A missing argument, a zero or text that does not parse as a number all give 20.
    DWORD dwSeconds = argc > 1 ? DWORD(std::strtoul(argv[1], nullptr, 10)) : 20;
    if (dwSeconds == 0)
        dwSeconds = 20;
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 1;
    const CSetup setups[] = {
        {"2 ch 16-bit 48 kHz", 48000, 2, 16},
        {"32 ch 32-bit 192 kHz", 192000, 32, 32},
    };
    const CKind kinds[] = {
        {"sine", eTonewellSine, eTonewellLinear},
        {"triangle", eTonewellTriangle, eTonewellLinear},
        {"sawtooth", eTonewellSawtooth, eTonewellLinear},
        {"white noise", eTonewellWhiteNoise, eTonewellLinear},
        {"pink noise", eTonewellPinkNoise, eTonewellLinear},
        {"linear sweep", eTonewellSweep, eTonewellLinear},
        {"logarithmic sweep", eTonewellSweep, eTonewellLogarithmic},
    };
    std::printf("Milliseconds of one core per second of audio, 40 ms buffers through the filter's FillBuffer,\n"
                "every channel the same kind (periodic kinds at 1000 + 10 c Hz, sweeps 20 Hz to 20 kHz in 10 s);\n"
                "the median of %lu s after the first\n",
                static_cast<unsigned long>(dwSeconds));
    for (const CSetup& s : setups)
        for (const CKind& k : kinds)
        {
            CComPtr<IBaseFilter> spFilter;
            // A new filter for each kind and format, so each one's first second does its own
            // filling.
            HRESULT hr = NewToneFilter(s.nBits, s.nChannels, s.nRate, 1000, spFilter);
            CComQIPtr<ICRVTonewellWaves> spWaves(spFilter);
            // hr stops the loop at the first channel that fails, and that failure is then reported
            // for the row.
            for (int c = 0; c < s.nChannels && SUCCEEDED(hr); ++c)
            {
                if (k.eWave == eTonewellSweep)
                    hr = spWaves->SetSweep(c, 20, 20000, 10.0, k.eLaw, TRUE);
                else
                    hr = spWaves->SetWave(c, k.eWave, k.eWave == eTonewellSine || k.eWave == eTonewellTriangle ||
                                                              k.eWave == eTonewellSawtooth
                                                          ? 1000 + 10 * c
                                                          : 0);
            }
            // Seconds per second of audio: 0.005 prints as 5 ms, 0.5 % of a core and, at 2 ch 48
            // kHz, 5e6 / 96000 ≈ 52 ns per sample.
            const double dbl = SUCCEEDED(hr) ? MedianSecond(spFilter, s, dwSeconds) : -1;
            if (dbl < 0)
                std::printf("%-22s %-18s failed\n", s.pszName, k.pszName);
            else
                std::printf("%-22s %-18s %9.2f ms  %5.2f %% of a core  %6.2f ns/sample\n", s.pszName, k.pszName,
                            dbl * 1000, dbl * 100, dbl * 1e9 / (double(s.nRate) * s.nChannels));
        }
    CoUninitialize();
    return 0;
}
