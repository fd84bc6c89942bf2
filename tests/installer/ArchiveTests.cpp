// The release archive for those who register by hand: unpacked into a folder whose name has
// blanks and brackets (as "Program Files (x86)" has), each width's install.cmd registers the
// DLL lying beside it in that width's registry view, and uninstall.cmd removes the
// registration; away from the DLL they say so.
#include <gtest/gtest.h>

#include "common/WinePath.h"
#include "installer/InstallState.h"
#include "render/ToolRunner.h"
#include "server/ServerTestSupport.h"

using namespace installtest;

namespace
{
CToolRun RunScript(const std::wstring& script, const std::wstring& dir)
{
    WCHAR szSystem[MAX_PATH] = {};
    GetSystemDirectoryW(szSystem, MAX_PATH);
    // Quoted twice, as Explorer does: cmd /c drops the outer quotes of a line with brackets.
    return RunProgram(std::wstring(szSystem) + L"\\cmd.exe", {L"/c", L"\"" + script + L"\""}, dir);
}

struct CArchiveWidth
{
    const wchar_t* pszFolder;
    REGSAM view;
};

void PrintTo(const CArchiveWidth& c, std::ostream* pOut) { *pOut << Narrow(c.pszFolder); }

class ArchiveScripts : public testing::TestWithParam<CArchiveWidth>
{
protected:
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ASSERT_EQ(servertest::RunRegsvr32(servertest::ModulePath(), true), 0u);
        ASSERT_TRUE(NotRegistered());
    }
    void TearDown() override
    {
        RunScript(m_folder + L"\\uninstall.cmd", m_scratch.Path());
        CoUninitialize();
    }

    const std::wstring m_unpacked = WinePath(TW_UNPACKED_PATH);
    const std::wstring m_folder = m_unpacked + L"\\" + GetParam().pszFolder;
    const std::wstring m_dll = m_folder + L"\\Tonewell.dll";
    CScratchDir m_scratch;
};

TEST_P(ArchiveScripts, InstallRegistersTheDllBesideItAndUninstallRemovesIt)
{
    if (GetParam().view == KEY_WOW64_32KEY)
        SKIP_WITHOUT_X86();
    EXPECT_EQ(FilesIn(m_unpacked), (std::vector<std::wstring>{L"LICENSE.txt", L"README.txt", L"x64", L"x86"}));
    EXPECT_EQ(FilesIn(m_folder), (std::vector<std::wstring>{L"Tonewell.dll", L"install.cmd", L"tonewell-render.exe",
                                                            L"uninstall.cmd"}));
    EXPECT_EQ(ProductVersion(m_dll), TW_VERSION_TEXT);

    CToolRun run = RunScript(m_folder + L"\\install.cmd", m_scratch.Path());
    ASSERT_EQ(run.dwExit, 0u) << run.out << run.err;
    EXPECT_NE(run.out.find("Corvane Tonewell is registered from " + Narrow(m_dll) + "."), std::string::npos) << run.out;
    const REGSAM other = GetParam().view == KEY_WOW64_64KEY ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
    EXPECT_EQ(_wcsicmp(RegisteredModule(GetParam().view).c_str(), m_dll.c_str()), 0)
        << Narrow(RegisteredModule(GetParam().view));
    EXPECT_EQ(RegisteredModule(other), L"<none>") << "the other width's view stays as it was";
    // A host of the folder's own width finds the filter and records the default tone.
    EXPECT_TRUE(RendersTheDefaultTone(m_folder + L"\\tonewell-render.exe"));

    run = RunScript(m_folder + L"\\uninstall.cmd", m_scratch.Path());
    ASSERT_EQ(run.dwExit, 0u) << run.out << run.err;
    EXPECT_NE(run.out.find("Corvane Tonewell is no longer registered"), std::string::npos) << run.out;
    EXPECT_TRUE(NotRegistered());
}

TEST_P(ArchiveScripts, AwayFromTheDllTheScriptsSaySoAndRegisterNothing)
{
    for (const wchar_t* pszScript : {L"install.cmd", L"uninstall.cmd"})
    {
        SCOPED_TRACE(Narrow(pszScript));
        const std::wstring script = m_scratch / pszScript;
        ASSERT_TRUE(CopyFileW((m_folder + L"\\" + pszScript).c_str(), script.c_str(), FALSE));
        const CToolRun run = RunScript(script, m_scratch.Path());
        EXPECT_EQ(run.dwExit, 2u) << run.out << run.err;
        EXPECT_NE(run.out.find(Narrow(m_scratch / L"Tonewell.dll") + " is missing."), std::string::npos) << run.out;
        EXPECT_TRUE(NotRegistered());
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, ArchiveScripts,
                         testing::Values(CArchiveWidth{L"x64", KEY_WOW64_64KEY}, CArchiveWidth{L"x86", KEY_WOW64_32KEY}),
                         [](const testing::TestParamInfo<CArchiveWidth>& info) { return Narrow(info.param.pszFolder); });
}
