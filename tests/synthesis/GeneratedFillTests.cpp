// Noise and sweeps out of the tone bank, compared bit for bit with the reference over every
// container and significant-bit count, in buffers of uneven sizes; and the phase carried
// smoothly when a channel changes between a sweep and a periodic tone.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "filter/Noise.h"
#include "filter/PortableMath.h"
#include "filter/ToneBank.h"
#include "synthesis/Reference.h"

namespace
{
struct CFormat
{
    const char* pszName;
    DWORD dwRate;
    WORD wBits;
    WORD wValid;
};

// clang-format off
const CFormat kFormats[] = {
    {"Bits8At8k",        8000,   8,  8},
    {"Bits4Of8At22k",    22050,  8,  4},
    {"Bits16At44k",      44100,  16, 16},
    {"Bits12Of16At48k",  48000,  16, 12},
    {"Bits20Of24At48k",  48000,  24, 20},
    {"Bits24At96k",      96000,  24, 24},
    {"Bits17Of32At44k",  44100,  32, 17},
    {"Bits32At192k",     192000, 32, 32},
};
// clang-format on

double Exp(double x) { return portable::Exp(x); }
double Log(double x) { return portable::Log(x); }

// Channel 0 white noise, 1 pink, 2 a linear sweep up that repeats, 3 a logarithmic one down
// that holds, 4 a linear one from 0 Hz; the sweeps last 0.3 s, so that a second holds three
// of them and the hold.
class GeneratedFill : public testing::TestWithParam<CFormat>
{
protected:
    static const WORD kChannels = 5;

    void SetUp() override
    {
        const DWORD dwTop = (GetParam().dwRate - 1) / 2;
        m_bank.SetWave(0, {EWaveform::WhiteNoise, 0, 12345});
        m_bank.SetWave(1, {EWaveform::PinkNoise, 0, 0xFFFFFFFF});
        m_bank.SetWave(2, {EWaveform::Sweep, 0, 0, {50, dwTop, 0.3, ESweepLaw::Linear, true}});
        m_bank.SetWave(3, {EWaveform::Sweep, 0, 0, {dwTop, 20, 0.3, ESweepLaw::Logarithmic, false}});
        m_bank.SetWave(4, {EWaveform::Sweep, 0, 0, {0, 1000, 0.3, ESweepLaw::Linear, true}});
        const double adblLevel[kChannels] = {1.0, 0.7, 1.0, 0.25, 0.5};
        for (int c = 0; c < kChannels; ++c)
            m_bank.SetLevel(c, adblLevel[c]);
        m_bank.FormatChanged(GetParam().dwRate, kChannels);
    }

    // The expected word of every channel at every frame of the stream's first nFrames.
    std::vector<std::vector<uint32_t>> Expected(size_t nFrames) const
    {
        const CFormat& f = GetParam();
        const unsigned nValid = f.wValid;
        const DWORD dwTop = (f.dwRate - 1) / 2;
        std::vector<std::vector<uint32_t>> words(kChannels);
        reference::CWhiteReference white(12345, 0);
        reference::CPinkReference pink(CPinkDesign(f.dwRate), 0xFFFFFFFF, 1);
        const reference::CSweepReference sweeps[] = {
            {50, double(dwTop), 0.3, false, true, f.dwRate, Exp, Log},
            {double(dwTop), 20, 0.3, true, false, f.dwRate, Exp, Log},
            {0, 1000, 0.3, false, true, f.dwRate, Exp, Log},
        };
        const double adblSweepLevel[] = {1.0, 0.25, 0.5};
        for (size_t n = 0; n < nFrames; ++n)
        {
            words[0].push_back(reference::LevelCode(white.Next(), f.wBits, nValid));
            words[1].push_back(reference::LevelCode(0.7 * pink.Next(), f.wBits, nValid));
            for (int s = 0; s < 3; ++s)
            {
                const double dblAngle = 2.0 * std::numbers::pi * sweeps[s].Phase(n);
                words[2 + s].push_back(reference::LevelCode(adblSweepLevel[s] * std::sin(dblAngle), f.wBits, nValid));
            }
        }
        return words;
    }

    CToneBank m_bank;
};

TEST_P(GeneratedFill, EveryKindMatchesItsReferenceAcrossUnevenBuffers)
{
    const CFormat& f = GetParam();
    const WAVEFORMATEXTENSIBLE wfe = reference::WaveFormat(f.dwRate, kChannels, f.wBits, f.wValid);
    const size_t nFrames = f.dwRate + f.dwRate / 7;
    const std::vector<std::vector<uint32_t>> expected = Expected(nFrames);
    std::vector<BYTE> all;
    // One frame, a few, a larger odd run, then the rest in 40 ms buffers.
    std::vector<size_t> sizes = {1, 7, 4099};
    for (size_t n = 4107; n < nFrames; n += f.dwRate / 25)
        sizes.push_back(std::min<size_t>(f.dwRate / 25, nFrames - n));
    for (size_t nBuffer : sizes)
    {
        std::vector<BYTE> buf(nBuffer * wfe.Format.nBlockAlign, 0xA5);
        DWORD nRefused = 99;
        ASSERT_EQ(m_bank.Fill(buf.data(), DWORD(buf.size()), &wfe.Format, &nRefused), S_OK);
        all.insert(all.end(), buf.begin(), buf.end());
    }
    for (unsigned c = 0; c < kChannels; ++c)
    {
        size_t nMismatches = 0;
        for (size_t n = 0; n < nFrames; ++n)
        {
            const uint32_t dwActual = reference::ReadSample(all, wfe.Format, n, c);
            if (dwActual != expected[c][n] && nMismatches++ < 3)
                ADD_FAILURE() << "channel " << c << ", frame " << n << ": 0x" << std::hex << dwActual << " instead of 0x"
                              << expected[c][n];
        }
        EXPECT_EQ(nMismatches, 0u) << "channel " << c;
    }
}

TEST_P(GeneratedFill, ARestartPlaysTheSameStreamAgain)
{
    const CFormat& f = GetParam();
    const WAVEFORMATEXTENSIBLE wfe = reference::WaveFormat(f.dwRate, kChannels, f.wBits, f.wValid);
    std::vector<BYTE> first(size_t(f.dwRate / 10) * wfe.Format.nBlockAlign), second(first.size());
    DWORD nRefused = 0;
    ASSERT_EQ(m_bank.Fill(first.data(), DWORD(first.size()), &wfe.Format, &nRefused), S_OK);
    m_bank.Restart();
    ASSERT_EQ(m_bank.Fill(second.data(), DWORD(second.size()), &wfe.Format, &nRefused), S_OK);
    EXPECT_TRUE(first == second);
}

INSTANTIATE_TEST_SUITE_P(Formats, GeneratedFill, testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.pszName); });

// One channel at 48 kHz, 32 bits, changing kind between buffers: the wave goes on from the
// phase it reached, so no step between two frames is larger than the steepest the waves
// take on their own (the frequency times 2 pi / rate, at full scale).
TEST(GeneratedChange, ASweepTakesAndGivesBackThePhase)
{
    const DWORD dwRate = 48000;
    const WAVEFORMATEXTENSIBLE wfe = reference::WaveFormat(dwRate, 1, 32, 32);
    CToneBank bank;
    bank.SetLevel(0, 1.0);
    bank.SetWave(0, {EWaveform::Sine, 1000});
    bank.FormatChanged(dwRate, 1);
    const CWave kinds[] = {
        {EWaveform::Sweep, 0, 0, {1000, 1200, 0.05, ESweepLaw::Linear, true}},
        {EWaveform::Sine, 1100},
        {EWaveform::Sweep, 0, 0, {1100, 900, 0.05, ESweepLaw::Logarithmic, false}},
        {EWaveform::Triangle, 900},
        {EWaveform::Sweep, 0, 0, {900, 1000, 0.05, ESweepLaw::Linear, true}},
        {EWaveform::Sawtooth, 1000},
    };
    std::vector<double> values;
    auto play = [&](DWORD nFrames) {
        std::vector<BYTE> buf(nFrames * 4);
        DWORD nRefused = 0;
        ASSERT_EQ(bank.Fill(buf.data(), DWORD(buf.size()), &wfe.Format, &nRefused), S_OK);
        for (DWORD n = 0; n < nFrames; ++n)
            values.push_back(double(LONG(reference::ReadSample(buf, wfe.Format, n, 0))) / 2147483647.0);
    };
    play(1237);
    for (const CWave& wave : kinds)
    {
        const size_t nAt = values.size();
        bank.SetWave(0, wave);
        play(1000 + 37 * DWORD(nAt % 11));
        if (wave.eKind == EWaveform::Sawtooth)
            continue;  // its own jump is a full-scale step
        // Around the change: the largest step a tone of 1200 Hz or less can take, 2 pi f / rate
        // (a triangle's 4 f / rate is less), and half a frame more where the new tone's position
        // is the nearest frame to the phase.
        const double dblMax = 2.0 * std::numbers::pi * 1200.0 / dwRate * 1.5;
        for (size_t n = nAt - 1; n < nAt + 1; ++n)
            EXPECT_LE(std::fabs(values[n + 1] - values[n]), dblMax) << "at the change to kind " << int(wave.eKind);
    }
}

// Noise chosen after any other kind, a sweep among them, starts from its seed's first draw.
TEST(GeneratedChange, NoiseStartsFromItsSeedAfterAnyKind)
{
    const DWORD dwRate = 8000;
    const WAVEFORMATEXTENSIBLE wfe = reference::WaveFormat(dwRate, 1, 32, 32);
    for (const CWave& before : {CWave{EWaveform::Sweep, 0, 0, {100, 200, 0.5, ESweepLaw::Linear, true}},
                                CWave{EWaveform::Sine, 440}, CWave{EWaveform::WhiteNoise, 0, 9},
                                CWave{EWaveform::PinkNoise, 0, 9}, CWave{EWaveform::Square, 0}})
    {
        CToneBank bank;
        bank.SetLevel(0, 1.0);
        bank.SetWave(0, before);
        bank.FormatChanged(dwRate, 1);
        std::vector<BYTE> buf(400 * 4);
        DWORD nRefused = 0;
        ASSERT_EQ(bank.Fill(buf.data(), DWORD(buf.size()), &wfe.Format, &nRefused), S_OK);
        bank.SetWave(0, {EWaveform::WhiteNoise, 0, 5});
        ASSERT_EQ(bank.Fill(buf.data(), DWORD(buf.size()), &wfe.Format, &nRefused), S_OK);
        reference::CWhiteReference white(5, 0);
        for (size_t n = 0; n < 400; ++n)
            ASSERT_EQ(reference::ReadSample(buf, wfe.Format, n, 0), reference::LevelCode(white.Next(), 32, 32))
                << "after kind " << int(before.eKind) << ", frame " << n;
    }
}
}
