// The 32-bit module writes the same bytes as the 64-bit one: each width's tonewell-render,
// through its own registered module, renders the same settings, and the files are equal
// byte for byte. Runs in the 32-bit build; TW_X64_BIN names the 64-bit build's programs.
#include "common/OtherWidth.h"
#include "render/RenderFixture.h"

namespace
{
struct CWidthCase
{
    const char* pszName;
    std::vector<std::wstring> args;
};

void PrintTo(const CWidthCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class CrossWidth : public RenderTool, public testing::WithParamInterface<CWidthCase>
{
protected:
    static void SetUpTestSuite()
    {
        RenderTool::SetUpTestSuite();
        if (!X64BinDir().empty())
        {
            CScratchDir dir;
            s_dwX64Registered =
                RunProgram(X64Regsvr32(), {L"/s", X64BinDir() + L"\\Tonewell.dll"}, dir.Path()).dwExit;
        }
    }
    static void TearDownTestSuite()
    {
        if (s_dwX64Registered == 0)
        {
            CScratchDir dir;
            RunProgram(X64Regsvr32(), {L"/u", L"/s", X64BinDir() + L"\\Tonewell.dll"}, dir.Path());
        }
        Regsvr32(false);
    }
    void SetUp() override
    {
        RenderTool::SetUp();
        ASSERT_FALSE(X64BinDir().empty()) << "TW_X64_BIN names the 64-bit build's bin folder";
        ASSERT_EQ(s_dwX64Registered, 0u) << "the 64-bit regsvr32 of the 64-bit Tonewell.dll failed";
    }

    static inline DWORD s_dwX64Registered = 0xFFFFFFFF;
};

TEST_P(CrossWidth, BothWidthsWriteTheSameBytes)
{
    std::vector<std::wstring> args = GetParam().args;
    args.insert(args.end(), {L"--quiet", L"--output"});
    std::vector<std::wstring> args32 = args, args64 = args;
    args32.push_back(m_dir / L"x86.wav");
    args64.push_back(m_dir / L"x64.wav");
    const CToolRun run32 = Render(args32);
    ASSERT_EQ(run32.dwExit, 0u) << Printed(run32);
    const CToolRun run64 = RunProgram(X64BinDir() + L"\\tonewell-render.exe", args64, m_dir.Path());
    ASSERT_EQ(run64.dwExit, 0u) << Printed(run64);
    const std::string bytes32 = ReadBytes(m_dir / L"x86.wav"), bytes64 = ReadBytes(m_dir / L"x64.wav");
    ASSERT_GT(bytes64.size(), 44u);
    ASSERT_EQ(bytes32.size(), bytes64.size());
    const auto diff = std::mismatch(bytes32.begin(), bytes32.end(), bytes64.begin());
    EXPECT_TRUE(diff.first == bytes32.end()) << "first difference at byte " << (diff.first - bytes32.begin());
}

// Every container and odd significant-bit counts, sines of many frequencies and levels
// (the fast sine and its caches), constant levels, square waves, and rates with and
// without a whole number of buffers per second.
INSTANTIATE_TEST_SUITE_P(Formats, CrossWidth, testing::Values(
    CWidthCase{"8 bits, 8 kHz, square and constant",
               {L"-b", L"8", L"-c", L"3", L"-r", L"8000", L"-t", L"0:-1:-3", L"-t", L"1:0:-6", L"-t", L"2:997:-0.5"}},
    CWidthCase{"12 of 16 bits, 44.1 kHz",
               {L"-b", L"12", L"-c", L"2", L"-r", L"44100", L"-t", L"0:440:-1", L"-t", L"1:22049:-20"}},
    CWidthCase{"16 bits, the default tone", {}},
    CWidthCase{"20 of 24 bits, 96 kHz, 6 channels",
               {L"-b", L"20", L"-c", L"6", L"-r", L"96000", L"-f", L"1234", L"-l", L"-0.1", L"-t", L"5:47999:-60"}},
    CWidthCase{"24 bits, 11025 Hz", {L"-b", L"24", L"-c", L"1", L"-r", L"11025", L"-f", L"1", L"-l", L"0"}},
    CWidthCase{"27 of 32 bits, 192 kHz", {L"-b", L"27", L"-c", L"4", L"-r", L"192000", L"-f", L"12345", L"-l", L"-3"}},
    CWidthCase{"32 bits, 32 channels, 22.05 kHz",
               {L"-b", L"32", L"-c", L"32", L"-r", L"22050", L"-f", L"3001", L"-l", L"-0.01", L"-t", L"31:-1:0"}},
    // The noise filter's coefficients and a logarithmic sweep's phase come from exp and log.
    CWidthCase{"every kind of wave, 20 of 24 bits, 44.1 kHz",
               {L"-b", L"20", L"-c", L"6", L"-r", L"44100", L"-f", L"441", L"-w", L"0:triangle", L"-w", L"1:sawtooth",
                L"-w", L"2:white", L"--seed", L"2:99", L"-w", L"3:pink", L"--sweep", L"4:20:20000:0.7:log",
                L"--sweep", L"5:15000:30:0.3:lin:hold"}},
    CWidthCase{"pink noise on 32 channels, 32 bits, 192 kHz", {L"-b", L"32", L"-c", L"32", L"-r", L"192000", L"-w", L"pink"}}));
}
