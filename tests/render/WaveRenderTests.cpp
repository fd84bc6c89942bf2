// The wave options of tonewell-render: every kind in the file as its reference computes it,
// and through a settings file and back.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "filter/Noise.h"
#include "filter/PortableMath.h"
#include "render/RenderFixture.h"
#include "render/WavReader.h"
#include "synthesis/Reference.h"

namespace
{
// The sample rate of every render in this file, which is also passed to the pink and sweep
// references.
const DWORD kRate = 48000;
// The level a wave gets when no --tone sets one for its channel; here only channel 0 has a --tone.
const double kDefaultLevel = 0.5;

// Channel 0 a triangle of 440 Hz at -3 dB, 1 white noise of seed 77, 2 pink noise of seed 0,
// 3 a linear sweep that repeats every 0.2 s, 4 a logarithmic one down that holds after 0.3 s.
std::vector<std::wstring> EveryKind()
{
    // Five channels of 24 bits at 48000 Hz, and the same rate as kRate, so the references line up
    // with the tool's output.
    return {L"-c",     L"5",           L"-b",      L"24",           L"-r",     L"48000",        L"--tone",
            L"0:440:-3", L"--wave",    L"0:triangle", L"--wave",    L"1:white", L"--seed",      L"1:77",
            L"-w",     L"2:pink",      L"--sweep", L"3:100:5000:0.2:lin", L"--sweep", L"4:8000:50:0.3:hold:log",
            L"--quiet"};
}

// Builds, per channel, the 24-bit codes the tool must write for nFrames frames, computing them
// sample by sample from the reference models. The noise references keep state, so frames must be
// produced in order from frame 0, and a run must start from that frame too.
std::vector<std::vector<uint32_t>> Expected(size_t nFrames)
{
    auto exp = [](double x) { return portable::Exp(x); };
    auto log = [](double x) { return portable::Log(x); };
    // -3 dB as an amplitude factor: 10^(-3/20) is about 0.708.
    const double dblLevel0 = std::pow(10.0, -3.0 / 20.0);
    reference::CWhiteReference white(77, 1);
    reference::CPinkReference pink(CPinkDesign(kRate), 0, 2);
    const reference::CSweepReference lin(100, 5000, 0.2, false, true, kRate, exp, log);
    const reference::CSweepReference logHold(8000, 50, 0.3, true, false, kRate, exp, log);
    std::vector<std::vector<uint32_t>> words(5);
    for (size_t n = 0; n < nFrames; ++n)
    {
        words[0].push_back(reference::LevelCode(reference::TriangleValue(dblLevel0, 440, kRate, n, 0), 24, 24));
        words[1].push_back(reference::LevelCode(kDefaultLevel * white.Next(), 24, 24));
        words[2].push_back(reference::LevelCode(kDefaultLevel * pink.Next(), 24, 24));
        words[3].push_back(
            reference::LevelCode(kDefaultLevel * std::sin(2.0 * std::numbers::pi * lin.Phase(n)), 24, 24));
        words[4].push_back(
            reference::LevelCode(kDefaultLevel * std::sin(2.0 * std::numbers::pi * logHold.Phase(n)), 24, 24));
    }
    return words;
}

// Compares every code exactly. The first mismatch is reported with its channel, its frame and both
// values in hex.
testing::AssertionResult HoldsEveryKind(const std::string& bytes, size_t nFrames)
{
    const CWavContent wav = ReadWav(bytes);
    if (!wav.error.empty())
        return testing::AssertionFailure() << wav.error;
    if (wav.nChannels != 5 || wav.Frames() != nFrames)
        return testing::AssertionFailure() << wav.nChannels << " channels, " << wav.Frames() << " frames";
    const std::vector<std::vector<uint32_t>> expected = Expected(nFrames);
    for (unsigned c = 0; c < 5; ++c)
        for (size_t n = 0; n < nFrames; ++n)
            if (wav.Sample(n, c) != expected[c][n])
                return testing::AssertionFailure() << "channel " << c << ", frame " << n << ": 0x" << std::hex
                                                   << wav.Sample(n, c) << " instead of 0x" << expected[c][n];
    return testing::AssertionSuccess();
}

TEST_F(RenderTool, EveryKindAsItsReference)
{
    std::vector<std::wstring> args = EveryKind();
    args.insert(args.end(), {L"-d", L"0.75", L"out.wav"});
    const CToolRun run = Render(args);
    ASSERT_EQ(run.dwExit, 0u) << Printed(run);
    // 0.75 s at 48000 Hz is 36000 frames.
    EXPECT_TRUE(HoldsEveryKind(ReadBytes(m_dir / L"out.wav"), 36000));
}

TEST_F(RenderTool, EveryKindThroughASettingsFile)
{
    std::vector<std::wstring> args = EveryKind();
    args.insert(args.end(), {L"--save", L"kinds.tws"});
    CToolRun run = Render(args);
    ASSERT_EQ(run.dwExit, 0u) << Printed(run);
    // The block and the waves' extension after it.
    EXPECT_EQ(ReadBytes(m_dir / L"kinds.tws").size(), 414u + 1040u);
    // The loaded settings alone must reproduce all five channels; 0.5 s is 24000 frames.
    run = Render({L"--load", L"kinds.tws", L"-q", L"-d", L"0.5", L"loaded.wav"});
    ASSERT_EQ(run.dwExit, 0u) << Printed(run);
    EXPECT_TRUE(HoldsEveryKind(ReadBytes(m_dir / L"loaded.wav"), 24000));
}

TEST_F(RenderTool, HelpNamesTheWaveOptions)
{
    const CToolRun run = Render({L"--help"});
    ASSERT_EQ(run.dwExit, 0u) << Printed(run);
    // Only checks that each usage string appears somewhere in standard output.
    for (const char* psz : {"--wave [CH:]KIND", "--seed [CH:]N", "--sweep [CH:]START:END:SEC[:lin|log][:repeat|hold]"})
        EXPECT_NE(run.out.find(psz), std::string::npos) << psz;
}
}
