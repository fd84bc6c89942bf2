// The 32-bit module registered beside the 64-bit one in the same prefix, each by the
// regsvr32 of its own width: each lands in its own registry view, and unregistering one
// leaves the other whole. Runs in the 32-bit build; TW_X64_BIN names the 64-bit build's
// programs folder (scripts/test.sh sets it).
#include <gtest/gtest.h>

#include <dshow.h>

#include "TonewellIdl.h"
#include "common/CaptureSource.h"
#include "common/OtherWidth.h"
#include "common/Watchdog.h"
#include "server/ServerTestSupport.h"

using namespace servertest;

namespace
{
// Selects whose module, regsvr32 and registry view a helper works on: Name gives the label for
// failure messages and View gives the KEY_WOW64_* flag.
enum class Width
{
    x86,
    x64
};

const wchar_t* Name(Width width) { return width == Width::x86 ? L"32-bit" : L"64-bit"; }
// ClassesKeyExists and ClassesValue read HKLM\Software\Classes through this view, so each width's
// entries are looked up in the view its own regsvr32 wrote to.
REGSAM View(Width width) { return width == Width::x86 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY; }

class SideBySideTest : public testing::Test
{
protected:
    // Every ASSERT here returns from SetUp at once, so a pointer size other than 4, an empty
    // TW_X64_BIN or a missing 64-bit module ends the test before anything is registered.
    void SetUp() override
    {
        ASSERT_EQ(sizeof(void*), 4u) << "the 32-bit build runs this test";
        // COM is entered here and left only in TearDown, after both widths are unregistered.
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ASSERT_FALSE(m_x64Module.empty()) << "TW_X64_BIN names the 64-bit build's bin folder";
        ASSERT_NE(GetFileAttributesW(m_x64Module.c_str()), INVALID_FILE_ATTRIBUTES) << m_x64Module;
        // The 32-bit module goes first; if it fails, the ASSERT returns and the 64-bit module is
        // never registered.
        for (Width width : {Width::x86, Width::x64})
            ASSERT_EQ(Register(width, true), 0u) << Name(width);
    }
    // EXPECT rather than ASSERT, so a failure on the 32-bit module still lets the 64-bit one be
    // removed.
    void TearDown() override
    {
        for (Width width : {Width::x86, Width::x64})
            EXPECT_EQ(Register(width, false), 0u) << Name(width);
        CoUninitialize();
    }

    // bRegister is the positive sense and is negated into RunRegsvr32's bUnregister flag; the
    // 64-bit module runs under the program X64Regsvr32 names, the 32-bit one under the default.
    DWORD Register(Width width, bool bRegister)
    {
        return width == Width::x86 ? RunRegsvr32(ModulePath(), !bRegister)
                                   : RunRegsvr32(m_x64Module, !bRegister, X64Regsvr32());
    }
    std::wstring Module(Width width) const { return width == Width::x86 ? ModulePath() : m_x64Module; }

    // Every key the width's registration owns, in its own view.
    void ExpectRegistered(Width width, bool bRegistered)
    {
        const std::wstring filter = L"CLSID\\" + GuidText(CLSID_Tonewell);
        const std::wstring server = ClassesValue(View(width), filter + L"\\InprocServer32");
        // The last argument TRUE makes the ordinal comparison ignore case, so a path that differs
        // from Module(width) only in letter case still counts as equal.
        if (bRegistered)
            EXPECT_EQ(CompareStringOrdinal(server.c_str(), -1, Module(width).c_str(), -1, TRUE), CSTR_EQUAL)
                << Name(width) << " view names " << testing::PrintToString(server);
        else
            EXPECT_EQ(server, L"<none>") << Name(width);
        EXPECT_EQ(ClassesKeyExists(View(width), L"CLSID\\" + GuidText(CLSID_TonewellPP)), bRegistered) << Name(width);
        EXPECT_EQ(ClassesKeyExists(View(width), L"CLSID\\" + GuidText(CLSID_AudioInputDeviceCategory) + L"\\Instance\\" +
                                              GuidText(CLSID_Tonewell)),
                  bRegistered)
            << Name(width) << ": the audio capture source entry";
        EXPECT_EQ(ClassesKeyExists(View(width), L"TypeLib\\" + GuidText(LIBID_TONEWELLLib) + L"\\1.0\\0\\" +
                                              (width == Width::x86 ? L"win32" : L"win64")),
                  bRegistered)
            << Name(width) << ": the type library's path";
    }

    testwatch::CWatchdog m_watchdog;
    // Built at construction, before SetUp runs; empty when X64BinDir is empty, which SetUp then
    // reports.
    const std::wstring m_x64Module = X64BinDir().empty() ? std::wstring() : X64BinDir() + L"\\Tonewell.dll";
};

TEST_F(SideBySideTest, EachWidthIsRegisteredInItsOwnView)
{
    ExpectRegistered(Width::x86, true);
    ExpectRegistered(Width::x64, true);
    EXPECT_TRUE(BindCaptureSource(L"Corvane Tonewell")) << "a 32-bit host's device enumeration lists the filter";
}

TEST_F(SideBySideTest, UnregisteringOneWidthLeavesTheOther)
{
    // Each width is removed and put back in turn, so the second pass starts again with both
    // registered.
    for (Width gone : {Width::x86, Width::x64})
    {
        const Width kept = gone == Width::x86 ? Width::x64 : Width::x86;
        SCOPED_TRACE(testing::Message() << "unregistered: " << (gone == Width::x86 ? "32-bit" : "64-bit"));
        ASSERT_EQ(Register(gone, false), 0u);
        ExpectRegistered(gone, false);
        ExpectRegistered(kept, true);
        // The filter binds only while the 64-bit registration is the one removed: this process is
        // 32-bit and sees only the 32-bit entries.
        EXPECT_EQ(static_cast<bool>(BindCaptureSource(L"Corvane Tonewell")), gone == Width::x64)
            << "the 32-bit enumeration follows the 32-bit registration only";
        // Restores the state SetUp left, so that the unregistering in TearDown succeeds for both
        // widths.
        ASSERT_EQ(Register(gone, true), 0u);
    }
}
}
