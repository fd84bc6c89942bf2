// Installing and uninstalling the way an administrator does, and reading what it left: the
// NSIS installer and uninstaller run silently, the files, the installed programs' entry and
// the registration are read back.
#pragma once
#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace installtest
{
// The 64-bit Program Files folder, and in it the installer's own choice, Corvane Tonewell;
// the 32-bit module's folder, Corvane Tonewell in Program Files (x86).
std::wstring ProgramFiles();
std::wstring DefaultInstallDir();
std::wstring X86InstallDir();
// False where the test run found that this machine runs no 32-bit x86 programs (TW_NO_X86,
// set by scripts/test.sh where the kernel has no IA32 emulation): the installer's 32-bit half
// cannot register there.
bool MachineRunsX86();
#define SKIP_WITHOUT_X86()                                                                                   \
    if (!installtest::MachineRunsX86())                                                                      \
    GTEST_SKIP() << "this machine runs no 32-bit x86 programs (no IA32 emulation): the 32-bit registration " \
                    "cannot run"

// Runs a command line and waits until it and every process it started have ended, at most
// dwTimeoutMs (a test failure after that); the first process's exit code.
DWORD RunToTheEnd(const std::wstring& commandLine, DWORD dwTimeoutMs = 180000);
// setup.exe /S, with /D=dir when a folder is given.
DWORD InstallSilently(const std::wstring& setup, const std::wstring& dir = L"");
// Runs the installed programs' QuietUninstallString to the end; false without an entry.
// The uninstaller hands its work to a copy of itself and returns at once, hence the wait
// for every process it starts.
bool UninstallSilently();

// A value of the installed programs' entry of Corvane Tonewell; "<none>" when it is missing.
std::wstring UninstallValue(const wchar_t* pszName);
bool UninstallEntryExists();

bool DirExists(const std::wstring& dir);
// "a.b.c.d" from a module's version resource; empty when it has none.
std::wstring ProductVersion(const std::wstring& path);
// How often the system device enumerator lists "Corvane Tonewell" among the audio capture
// sources.
size_t ListedAsCaptureSource();
// In both registry views, the filter's class key, its programmatic identifiers, its type
// library and its filter mapper entries are all gone, and no enumerator of this process
// lists it; the failure names what is left.
testing::AssertionResult NotRegistered();
// Where the filter's class key of a registry view (KEY_WOW64_64KEY or KEY_WOW64_32KEY)
// says its module is; "<none>" without one.
std::wstring RegisteredModule(REGSAM view = KEY_WOW64_64KEY);
// Runs a tonewell-render.exe for one second of the default settings and checks the file:
// the default format and tone, exactly.
testing::AssertionResult RendersTheDefaultTone(const std::wstring& render);
// Runs a tonewell-render.exe --list: the system device enumerator of a host of that width
// lists the filter among the audio capture sources.
testing::AssertionResult ListsTheFilter(const std::wstring& render);
}
