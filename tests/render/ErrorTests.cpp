// Runs that must fail: each with its own exit code and a message a person can act on, and
// none of them touching the file already under the output name or leaving another behind.
#include <gtest/gtest.h>

#include "render/RenderFixture.h"

namespace
{
// The exit code tells the kind of failure: a command line that cannot be read, a filter that
// cannot be created, values refused, files that cannot be read or written, and a render that
// stopped.
const DWORD kUsage = 1, kNotRegistered = 2, kRefused = 3, kOutput = 4, kRender = 5;
// Written under the output name before each run; equal content afterwards shows the run left it
// alone.
const char kOldContent[] = "the file that was here before";
// The content of bad.tws, which SettingsNotTheFilters loads.
const char kBadSettings[] = "these are not the filter's settings, though as long as them or longer";

struct CErrorCase
{
    const char* pszName;
    std::vector<std::wstring> args;
    DWORD dwExit;
    // A part of stderr, not the whole message, so the cases stay short.
    const char* pszSays;
};

// Text that cannot be parsed gives kUsage; parsed values outside their range or refused by the
// filter give kRefused. ByteRateBeyond32Bits makes 32 × 4 × 2000000000 = 256e9 bytes a second;
// OverFourGiB makes 32 × 4 × 192000 = 24576000 bytes a second, times 200 s is 4915200000, above
// the 4294967296 a WAV file holds.
const CErrorCase kErrorCases[] = {
    {"UnknownOption", {L"--colour", L"red", L"out.wav"}, kUsage, "unknown option '--colour'"},
    {"NotANumber", {L"--bits", L"many", L"out.wav"}, kUsage, "--bits needs a whole number, not 'many'"},
    {"ValueMissing", {L"out.wav", L"--rate"}, kUsage, "--rate needs a whole number of hertz"},
    {"SwitchWithValue", {L"--quiet=yes", L"out.wav"}, kUsage, "--quiet takes no value"},
    {"TwoOutputs", {L"out.wav", L"other.wav"}, kUsage, "more than one output file"},
    {"PlayWithOutputFile", {L"--play", L"out.wav"}, kUsage, "--play writes no file, but 'out.wav' was given"},
    {"ZeroDuration", {L"--duration", L"0", L"out.wav"}, kUsage,
     "--duration needs a number of seconds above 0, at most 1e9, not '0'"},
    // 10^19 units of 100 ns: beyond what a time stamp holds.
    {"DurationBeyondAnyClock", {L"--play", L"--duration", L"1e12"}, kUsage,
     "--duration needs a number of seconds above 0, at most 1e9, not '1e12'"},
    {"PlayShorterThanAFrame", {L"--play", L"-d", L"1e-8"}, kUsage, "shorter than one frame at 48000 Hz"},
    {"ToneWithoutFrequency", {L"--tone", L"1", L"out.wav"}, kUsage, "--tone needs CHANNEL:HZ or CHANNEL:HZ:DB"},
    {"ShorterThanAFrame", {L"-r", L"8000", L"-d", L"0.00001", L"out.wav"}, kUsage, "shorter than one frame at 8000 Hz"},
    {"BitsAbove32", {L"-b", L"33", L"out.wav"}, kRefused, "--bits 33 is outside 8..32"},
    {"BitsBelow8", {L"-b", L"7", L"out.wav"}, kRefused, "--bits 7 is outside 8..32"},
    {"NoChannels", {L"-c", L"0", L"out.wav"}, kRefused, "--channels 0 is outside 1..32"},
    {"ThirtyThreeChannels", {L"-c", L"33", L"out.wav"}, kRefused, "--channels 33 is outside 1..32"},
    {"RateZero", {L"-r", L"0", L"out.wav"}, kRefused, "--rate must be above 0"},
    {"ByteRateBeyond32Bits", {L"-c", L"32", L"-b", L"32", L"-r", L"2000000000", L"out.wav"}, kRefused,
     "makes more than 4 GiB per second"},
    {"ChannelBeyondCount", {L"--tone", L"2:1000", L"out.wav"}, kRefused,
     "channel 2 does not exist: the format has 2 channels, numbered from 0"},
    {"LevelOnChannelBeyondCount", {L"-c", L"1", L"--tone", L"1:1000:-3", L"out.wav"}, kRefused,
     "channel 1 does not exist: the format has 1 channel, numbered from 0"},
    {"HalfTheRate", {L"-f", L"24000", L"out.wav"}, kRefused, "24000 Hz is not below half the rate (48000 Hz / 2)"},
    {"HalfTheNewRate", {L"-r", L"8000", L"--tone", L"1:4000", L"out.wav"}, kRefused, "4000 Hz is not below half the rate"},
    {"LevelAboveFullScale", {L"-l", L"3", L"out.wav"}, kRefused, "levels are at most 0 dB"},
    {"NoSuchTone", {L"-f", L"-5", L"out.wav"}, kRefused, "there is no tone of -5 Hz"},
    {"BufferNotANumber", {L"--buffer", L"short", L"out.wav"}, kUsage, "--buffer needs a whole number of milliseconds"},
    {"BufferZero", {L"--buffer", L"0", L"out.wav"}, kRefused, "the filter refused buffers of 0 ms"},
    {"BufferOverASecond", {L"--buffer", L"1001", L"out.wav"}, kRefused, "--buffer takes 1..1000 ms"},
    {"UnknownWave", {L"--wave", L"noise", L"out.wav"}, kUsage, "--wave needs [CHANNEL:]KIND, KIND one of sine,"},
    {"NegativeSeed", {L"--seed", L"-1", L"out.wav"}, kUsage, "--seed needs [CHANNEL:]SEED, a whole number"},
    {"SweepWithoutTime", {L"--sweep", L"20:2000", L"out.wav"}, kUsage, "--sweep needs [CHANNEL:]START:END:SECONDS"},
    {"WaveOnChannelBeyondCount", {L"--wave", L"5:pink", L"out.wav"}, kRefused,
     "channel 5 does not exist: the format has 2 channels, numbered from 0"},
    {"TriangleOfAConstantLevel", {L"-f", L"0", L"--wave", L"triangle", L"out.wav"}, kRefused,
     "--wave triangle on channel 0 needs a frequency: give it with --freq or --tone"},
    {"SweepToHalfTheRate", {L"--sweep", L"20:24000:1", L"out.wav"}, kRefused,
     "both ends must lie below half the rate, below 24000 Hz"},
    {"SweepOfNoTime", {L"--sweep", L"1:20:2000:0", L"out.wav"}, kRefused, "its time is above 0 and at most 86400 seconds"},
    {"LogSweepFromZero", {L"--sweep", L"0:2000:1:log", L"out.wav"}, kRefused,
     "a logarithmic sweep cannot start or end at 0 Hz: use lin"},
    {"SettingsNotTheFilters", {L"--load", L"bad.tws", L"out.wav"}, kRefused, "the filter refused the settings in"},
    {"SettingsFileMissing", {L"--load", L"none.tws", L"out.wav"}, kOutput, "cannot read the settings file"},
    {"SettingsFileUnwritable", {L"--save", L"nowhere\\s.tws"}, kOutput, "cannot write the settings file"},
    {"DirectoryMissing", {L"nowhere\\out.wav"}, kOutput, "cannot write"},
    {"OverFourGiB", {L"-c", L"32", L"-b", L"32", L"-r", L"192000", L"-d", L"200", L"out.wav"}, kOutput,
     "more than a WAV file holds (4 GiB)"},
};

// Test names and failure reports show the case's name rather than its bytes.
void PrintTo(const CErrorCase& c, std::ostream* os)
{
    *os << c.pszName;
}

class RenderErrors : public RenderTool, public testing::WithParamInterface<CErrorCase>
{
};

TEST_P(RenderErrors, ExplainAndLeaveTheOutputAlone)
{
    ASSERT_TRUE(WriteBytes(m_dir / L"out.wav", kOldContent));
    ASSERT_TRUE(WriteBytes(m_dir / L"bad.tws", kBadSettings));
    const CErrorCase& c = GetParam();
    // Runs in m_dir, so out.wav and bad.tws are found by relative name.
    const CToolRun run = Render(c.args);
    EXPECT_EQ(run.dwExit, c.dwExit) << Printed(run);
    EXPECT_NE(run.err.find(c.pszSays), std::string::npos) << Printed(run);
    // A failed run must not claim to have written a file.
    EXPECT_EQ(run.out.find("Wrote"), std::string::npos) << run.out;
    EXPECT_EQ(ReadBytes(m_dir / L"out.wav"), kOldContent);
    // Exactly the two files written above remain: no unfinished output or settings file beside
    // them.
    EXPECT_EQ(m_dir.Files(), (std::vector<std::string>{"bad.tws", "out.wav"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, RenderErrors, testing::ValuesIn(kErrorCases),
                         [](const testing::TestParamInfo<CErrorCase>& info) { return info.param.pszName; });

// Ctrl+C while the graph runs, as it begins or once progress shows: the tool stops the
// graph, removes its unfinished file, and its message stands on a line of its own.
struct CInterruptCase
{
    const char* pszName;
    // False sends Ctrl+C once the unfinished file exists; true waits for the progress line.
    bool bAfterProgress;
};

void PrintTo(const CInterruptCase& c, std::ostream* os)
{
    *os << c.pszName;
}

class RenderInterrupted : public RenderTool, public testing::WithParamInterface<CInterruptCase>
{
protected:
    // The unfinished file appears beside the output as the render begins; the progress
    // line comes on stderr after a second of it.
    bool ReachedPoint() const
    {
        // stderr goes to a file named after the folder plus ".err"; progress shows a '%'. Two
        // files in the folder are the old out.wav and the unfinished one.
        return GetParam().bAfterProgress ? ReadBytes(m_dir.Path() + L".err").find('%') != std::string::npos
                                         : m_dir.Files().size() == 2;
    }
};

TEST_P(RenderInterrupted, LeavesTheOutputAlone)
{
    ASSERT_TRUE(WriteBytes(m_dir / L"out.wav", kOldContent));
    bool bSent = false;
    // --realtime and 60 s make the run last long enough to be interrupted at either point.
    const CToolRun run = RunRender({L"--realtime", L"-d", L"60", L"out.wav"}, m_dir.Path(),
                                   [&](const PROCESS_INFORMATION& pi) {
                                       // Polls every 10 ms until the point is reached or the
                                       // process ends.
                                       while (!ReachedPoint() && WaitForSingleObject(pi.hProcess, 10) == WAIT_TIMEOUT)
                                       {
                                       }
                                       // bSent stays false when the tool ended before the point,
                                       // and the test stops there.
                                       bSent = ReachedPoint() && SendCtrlC(pi.dwProcessId);
                                   });
    ASSERT_TRUE(bSent) << Printed(run);
    EXPECT_EQ(run.dwExit, kRender) << Printed(run);
    const size_t at = run.err.find("tonewell-render: interrupted after");
    ASSERT_NE(at, std::string::npos) << Printed(run);
    // The message must begin a line, not trail the progress line on the same one.
    EXPECT_TRUE(at == 0 || run.err[at - 1] == '\n') << Printed(run);
    EXPECT_EQ(ReadBytes(m_dir / L"out.wav"), kOldContent);
    // The unfinished file is gone and the old output is unchanged.
    EXPECT_EQ(m_dir.Files(), std::vector<std::string>{"out.wav"});
}

INSTANTIATE_TEST_SUITE_P(Cases, RenderInterrupted,
                         testing::Values(CInterruptCase{"AsItBegins", false}, CInterruptCase{"DuringProgress", true}),
                         [](const testing::TestParamInfo<CInterruptCase>& info) { return info.param.pszName; });

// The filter cannot be created: not registered at all, or registered from a DLL that is gone.
// Either way the message gives the command that registers the build's DLL.
struct CMissingCase
{
    const char* pszName;
    // True registers a copy of the DLL in a scratch folder that lives only inside the test's
    // block.
    bool bRegisterACopyThatGoes;
    const char* pszSays;
};

void PrintTo(const CMissingCase& c, std::ostream* os)
{
    *os << c.pszName;
}

class RenderWithoutFilter : public RenderTool, public testing::WithParamInterface<CMissingCase>
{
protected:
    // Registers the build's DLL again, so later tests find the filter.
    void TearDown() override { EXPECT_EQ(Regsvr32(true), 0u) << "the DLL is registered again"; }
};

TEST_P(RenderWithoutFilter, SaysHowToRegisterIt)
{
    // Unregistering first makes the filter unknown in both cases.
    ASSERT_EQ(Regsvr32(false), 0u);
    if (GetParam().bRegisterACopyThatGoes)
    {
        // The folder lives only in this block, so the registration names a DLL that is gone by the
        // time the tool runs.
        CScratchDir copyDir;
        const std::wstring copy = copyDir / L"Tonewell.dll";
        ASSERT_TRUE(CopyFileW((BinDir() + L"\\Tonewell.dll").c_str(), copy.c_str(), FALSE));
        WCHAR szSystem[MAX_PATH] = {};
        // The system's regsvr32 registers the copy by its full path.
        GetSystemDirectoryW(szSystem, MAX_PATH);
        ASSERT_EQ(RunProgram(std::wstring(szSystem) + L"\\regsvr32.exe", {L"/s", copy}, copyDir.Path()).dwExit, 0u);
    }
    const CToolRun run = Render({L"out.wav"});
    EXPECT_EQ(run.dwExit, kNotRegistered) << Printed(run);
    EXPECT_NE(run.err.find(GetParam().pszSays), std::string::npos) << Printed(run);
    // The command must name the build's own DLL, not the copy that went.
    const std::string command = "regsvr32 \"" + Narrow(BinDir()) + "\\Tonewell.dll\"";
    EXPECT_NE(run.err.find(command), std::string::npos) << Printed(run);
    // A run that cannot create the filter writes nothing.
    EXPECT_TRUE(m_dir.Files().empty());
    // The list check only needs the unregistered case.
    if (GetParam().bRegisterACopyThatGoes)
        return;

    // --list still succeeds without the filter and tells how to register it.
    const CToolRun list = Render({L"--list"});
    EXPECT_EQ(list.dwExit, 0u) << Printed(list);
    EXPECT_NE(list.out.find("The Tonewell filter is not among them; register it with: " + command), std::string::npos)
        << Printed(list);
}

INSTANTIATE_TEST_SUITE_P(Cases, RenderWithoutFilter,
                         testing::Values(CMissingCase{"NotRegistered", false, "the Tonewell filter is not registered"},
                                         CMissingCase{"DllGone", true, "but cannot be created"}),
                         [](const testing::TestParamInfo<CMissingCase>& info) { return info.param.pszName; });
}
