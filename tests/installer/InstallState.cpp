/*
 * Helpers for the installer tests. They run setup and uninstall commands inside a job object, then
 * read back what the commands left: install folders, module version resources, the uninstall
 * registry entry, class registrations in both registry views and the capture-source list.
 * RunToTheEnd is the only function here that starts a process, and InstallSilently and
 * UninstallSilently build command lines for it. The checks return gtest assertion results, and
 * NotRegistered gathers every leftover it finds into one message instead of stopping at the first.
 */
#include "installer/InstallState.h"

#include <gtest/gtest.h>
#include <dshow.h>
#include <shlobj.h>

#include <algorithm>

#include "framework/FilterRegistration.h"
#include "render/ToneExpect.h"
#include "render/ToolRunner.h"
#include "render/WavReader.h"
#include "server/ServerTestSupport.h"
#include "support/Threads.h"

namespace installtest
{
namespace
{
// The filter's class id in binary form; kFilterKey spells the same id as text, so the two must
// change together.
const CLSID kFilter = {0x5B7E0C40, 0x8A2D, 0x4F63, {0x9E, 0x1B, 0x6D, 0x4C, 0x3A, 0x2F, 0x7E, 0x90}};
const wchar_t kFilterKey[] = L"CLSID\\{5B7E0C40-8A2D-4F63-9E1B-6D4C3A2F7E90}";
// Read under HKEY_LOCAL_MACHINE by the uninstall-entry helpers below.
const wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Corvane Tonewell";

std::wstring KnownFolder(REFKNOWNFOLDERID id)
{
    PWSTR pszDir = nullptr;
    // On failure the result is an empty string, and callers append folder names to it as they
    // would to a real path.
    if (FAILED(SHGetKnownFolderPath(id, 0, nullptr, &pszDir)))
        return L"";
    std::wstring dir = pszDir;
    // The shell allocates the path with the COM task allocator, so it is copied into dir before
    // being freed.
    CoTaskMemFree(pszDir);
    return dir;
}
}

std::wstring ProgramFiles()
{
    return KnownFolder(FOLDERID_ProgramFilesX64);
}

std::wstring DefaultInstallDir()
{
    return ProgramFiles() + L"\\Corvane Tonewell";
}

// Only whether the variable exists matters, not its value: with no buffer the call returns the
// size needed, which is 0 only when the variable is not set.
bool MachineRunsX86() { return GetEnvironmentVariableW(L"TW_NO_X86", nullptr, 0) == 0; }

std::wstring X86InstallDir()
{
    return KnownFolder(FOLDERID_ProgramFilesX86) + L"\\Corvane Tonewell";
}

DWORD RunToTheEnd(const std::wstring& commandLine, DWORD dwTimeoutMs)
{
    // The job's completion port says when its last process has ended; processes started by
    // the first one belong to the job too.
    CHandle2 job(CreateJobObjectW(nullptr, nullptr));
    // The port is never tied to a file; it only receives the job's notifications once the
    // association below is set.
    CHandle2 port(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT association = {job.m_h, port.m_h};
    // If any of the three steps fails, the function returns DWORD(-1) as the exit code before any
    // process exists.
    if (job.m_h == nullptr || port.m_h == nullptr ||
        !SetInformationJobObject(job.m_h, JobObjectAssociateCompletionPortInformation, &association, sizeof(association)))
    {
        ADD_FAILURE() << "no job object with a completion port: error " << GetLastError();
        return DWORD(-1);
    }
    // CreateProcessW may write into its command-line buffer, so it gets a modifiable copy.
    std::wstring cmd = commandLine;
    STARTUPINFOW si = {sizeof(si)};
    PROCESS_INFORMATION pi = {};
    // The process starts suspended so it joins the job before it can start a child; a child
    // started earlier would be outside the job and the wait.
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si, &pi))
    {
        ADD_FAILURE() << "cannot start the command: error " << GetLastError();
        return DWORD(-1);
    }
    // These wrappers close both handles on every return path below.
    CHandle2 process(pi.hProcess), thread(pi.hThread);
    if (!AssignProcessToJobObject(job.m_h, pi.hProcess))
    {
        ADD_FAILURE() << "cannot put the process into the job: error " << GetLastError();
        // The suspended process never ran, so it is ended here rather than left behind.
        TerminateProcess(pi.hProcess, 1);
        return DWORD(-1);
    }
    ResumeThread(pi.hThread);
    const ULONGLONG tEnd = GetTickCount64() + dwTimeoutMs;
    for (;;)
    {
        const ULONGLONG tNow = GetTickCount64();
        DWORD dwMessage = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* pOverlapped = nullptr;
        // Each wait gets only the time left until the deadline, so other job messages cannot
        // stretch the total. Example: with the default 180000 ms, a message after 1000 ms leaves
        // 179000 ms for the next wait.
        if (tNow >= tEnd || !GetQueuedCompletionStatus(port.m_h, &dwMessage, &key, &pOverlapped, DWORD(tEnd - tNow)))
        {
            ADD_FAILURE() << "the command and its processes did not end within " << dwTimeoutMs << " ms";
            // This ends every process in the job, children included; the wait makes the first
            // process's exit code readable below.
            TerminateJobObject(job.m_h, 0xDEAD);
            WaitForSingleObject(pi.hProcess, INFINITE);
            break;
        }
        // Only the notice that the job's process count reached zero ends the loop; other messages,
        // such as a single process exiting, are skipped.
        if (dwMessage == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO)
            break;
    }
    DWORD dwExit = DWORD(-1);
    // This is the first process's code only, even when its children ran longer; if the call fails,
    // DWORD(-1) remains.
    GetExitCodeProcess(pi.hProcess, &dwExit);
    return dwExit;
}

// Example: setup C:\s.exe with dir C:\P F gives "C:\s.exe" /S /D=C:\P F; an empty dir leaves out
// /D=, so the installer chooses its own folder.
DWORD InstallSilently(const std::wstring& setup, const std::wstring& dir)
{
    // NSIS takes /D= last and unquoted, spaces and all.
    return RunToTheEnd(L"\"" + setup + L"\" /S" + (dir.empty() ? L"" : L" /D=" + dir));
}

bool UninstallSilently()
{
    const std::wstring command = UninstallValue(L"QuietUninstallString");
    // The stored value is run as a complete command line; success means its first process exited
    // with 0 once every process it started had ended.
    return command != L"<none>" && RunToTheEnd(command) == 0;
}

std::wstring UninstallValue(const wchar_t* pszName)
{
    return servertest::StringValue(HKEY_LOCAL_MACHINE, kUninstallKey, pszName);
}

bool UninstallEntryExists()
{
    return servertest::KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey);
}

bool DirExists(const std::wstring& dir)
{
    const DWORD dwAttributes = GetFileAttributesW(dir.c_str());
    return dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::wstring ProductVersion(const std::wstring& path)
{
    DWORD dwHandle = 0;
    // The first call sizes the buffer; a module without a version resource gives size 0, and the
    // empty check below turns that into an empty result.
    std::vector<BYTE> block(GetFileVersionInfoSizeW(path.c_str(), &dwHandle));
    VS_FIXEDFILEINFO* pInfo = nullptr;
    UINT cb = 0;
    if (block.empty() || !GetFileVersionInfoW(path.c_str(), 0, DWORD(block.size()), block.data()) ||
        !VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&pInfo), &cb) || cb < sizeof(*pInfo))
        return L"";
    // Each 32-bit half holds two 16-bit parts, high word first: dwProductVersionMS 0x00010002 and
    // dwProductVersionLS 0x00030004 give 1.2.3.4.
    return std::to_wstring(HIWORD(pInfo->dwProductVersionMS)) + L"." + std::to_wstring(LOWORD(pInfo->dwProductVersionMS)) +
           L"." + std::to_wstring(HIWORD(pInfo->dwProductVersionLS)) + L"." +
           std::to_wstring(LOWORD(pInfo->dwProductVersionLS));
}

size_t ListedAsCaptureSource()
{
    const std::vector<std::wstring> names = servertest::CategoryNames(CLSID_AudioInputDeviceCategory);
    // Counts exact, case-sensitive matches of the name; a duplicate registration shows up as 2.
    return size_t(std::count(names.begin(), names.end(), L"Corvane Tonewell"));
}

std::wstring RegisteredModule(REGSAM view)
{
    return servertest::ClassesValue(view, std::wstring(kFilterKey) + L"\\InprocServer32");
}

testing::AssertionResult NotRegistered()
{
    std::string left;
    // Both views are checked because the install registers a module of each width; a key left in
    // either one counts as a leftover.
    for (const REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY})
    {
        const std::string where = view == KEY_WOW64_64KEY ? " (64-bit view)" : " (32-bit view)";
        for (const wchar_t* pszKey : {kFilterKey, L"Tonewell.TonewellFilter", L"Tonewell.TonewellFilter.1",
                                      L"TypeLib\\{2F6A9D13-E4B7-4C58-A1D3-7E9B05C4F2A8}"})
        {
            if (servertest::ClassesKeyExists(view, pszKey))
                left += " HKCR\\" + Narrow(pszKey) + where + ";";
        }
        for (const GUID* pCategory : {&CLSID_AudioInputDeviceCategory, &CLSID_CorvaneFilterCategory})
        {
            // The mapper entry lives at CLSID\{category}\Instance\{filter}, and it is checked
            // under both categories.
            if (servertest::ClassesKeyExists(view, L"CLSID\\" + servertest::GuidText(*pCategory) + L"\\Instance\\" +
                                                       servertest::GuidText(kFilter)))
                left += " the mapper entry in " + Narrow(servertest::GuidText(*pCategory)) + where + ";";
        }
    }
    // The enumerator check does not depend on the view, so it runs once after the loop.
    if (const size_t n = ListedAsCaptureSource(); n != 0)
        left += " listed " + std::to_string(n) + " times by the device enumerator;";
    if (left.empty())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "still registered:" << left;
}

testing::AssertionResult ListsTheFilter(const std::wstring& render)
{
    CScratchDir scratch;
    // The tool runs in an empty scratch folder; success needs exit code 0 and "(Tonewell)"
    // somewhere in its standard output.
    const CToolRun run = RunProgram(render, {L"--list"}, scratch.Path());
    if (run.dwExit != 0 || run.out.find("(Tonewell)") == std::string::npos)
        return testing::AssertionFailure() << Narrow(render) << " --list ended with " << run.dwExit
                                           << " and printed: " << run.out << run.err;
    return testing::AssertionSuccess();
}

testing::AssertionResult RendersTheDefaultTone(const std::wstring& render)
{
    CScratchDir scratch;
    // -d 1 asks for one second, and the format check below expects 48000 frames at 48000 Hz.
    const CToolRun run = RunProgram(render, {L"-q", L"-d", L"1", L"out.wav"}, scratch.Path());
    if (run.dwExit != 0)
        return testing::AssertionFailure() << Narrow(render) << " ended with " << run.dwExit << ": " << run.out << run.err;
    const CWavContent wav = ReadWav(ReadBytes(scratch / L"out.wav"));
    if (!wav.error.empty())
        return testing::AssertionFailure() << Narrow(render) << ": " << wav.error;
    // Tag 1 is PCM; if any field is off, the failure message reports the whole format read from
    // the file.
    if (wav.wTag != 1 || wav.nChannels != 2 || wav.wBits != 16 || wav.nRate != 48000 || wav.Frames() != 48000)
        return testing::AssertionFailure() << Narrow(render) << ": tag " << wav.wTag << ", " << wav.nChannels
                                           << " channels, " << wav.wBits << " bits, " << wav.nRate << " Hz, "
                                           << wav.Frames() << " frames";
    // The tool's path is appended to whatever message the sample comparison produces.
    return SamplesMatch(wav, {kDefaultTone, kDefaultTone}) << " (" << Narrow(render) << ")";
}
}
