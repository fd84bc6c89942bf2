/*
 * Runs test programs as child processes and gathers what they leave behind. RunProgram quotes the
 * arguments into one command line and points the child's standard output and error at inheritable
 * files named after the scratch directory. It then starts the child through StartProcess, waits up
 * to a timeout, reads both files back into a CToolRun and deletes them. RunRender and Regsvr32
 * only choose the program and its arguments. CScratchDir gives each caller a fresh, uniquely
 * numbered temporary directory, which is emptied one level deep and removed on destruction.
 */
#include "render/ToolRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace
{
// A non-empty argument without spaces, tabs or quotes is kept as it is, and anything else is
// wrapped in quotes. For example, out.wav stays out.wav and my file.wav becomes "my file.wav". An
// empty argument becomes "", so it still counts as one argument.
std::wstring Quoted(const std::wstring& arg)
{
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos)
        return arg;
    return L"\"" + arg + L"\"";
}

// Creates or truncates the file with an inheritable handle, so that a child started with handle
// inheritance on can write to it as its standard output or error. On failure this returns
// INVALID_HANDLE_VALUE, which RunProgram checks.
HANDLE InheritableFile(const std::wstring& path)
{
    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
    return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Wine's CreateProcessW has once refused a start with ERROR_INTERNAL_ERROR, before the program
// ran at all; such a start is tried again, a few times.
bool StartProcess(const std::wstring& exe, std::wstring& cmd, const std::wstring& dir, STARTUPINFOW& si, bool bConsole,
                  PROCESS_INFORMATION& pi)
{
    const int kStarts = 3;
    // Only ERROR_INTERNAL_ERROR leads to another try, after 200 ms. Any other error, or the third
    // failure, returns false, and the caller's message then reports the last error.
    for (int nTry = 1;; ++nTry)
    {
        // Handles are inherited so that the redirected output files reach the child. A caller that
        // will talk to the child's console gets a new console for it; otherwise the child runs
        // without one.
        if (CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE, bConsole ? CREATE_NEW_CONSOLE : DETACHED_PROCESS,
                           nullptr, dir.c_str(), &si, &pi))
            return true;
        if (GetLastError() != ERROR_INTERNAL_ERROR || nTry == kStarts)
            return false;
        Sleep(200);
    }
}
}

// Converts in two passes: the first asks for the UTF-8 byte count and the second fills a string of
// exactly that size. An empty input or a failed conversion gives an empty string.
std::string Narrow(const std::wstring& text)
{
    int cb = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(cb > 0 ? cb : 0), '\0');
    if (cb > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), out.data(), cb, nullptr, nullptr);
    return out;
}

// Overwrites the file with exactly these bytes. The result is false if opening or writing failed.
bool WriteBytes(const std::wstring& path, const std::string& bytes)
{
    std::ofstream file(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(file);
}

// Reads the whole file as raw bytes. A file that cannot be opened yields an empty string.
std::string ReadBytes(const std::wstring& path)
{
    std::ifstream file(std::filesystem::path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Everything in the executable's module path before its last backslash or slash, so the directory
// has no trailing separator.
std::wstring BinDir()
{
    WCHAR sz[MAX_PATH * 2] = {};
    GetModuleFileNameW(nullptr, sz, ARRAYSIZE(sz));
    std::wstring path = sz;
    return path.substr(0, path.find_last_of(L"\\/"));
}

// Starts exe with args in dir, waits up to dwTimeoutMs, and returns the exit code, run time and
// captured output. fnStarted, when given, runs right after the start with the child's handles, and
// it also asks for a new console for the child. A failed start or a timeout is reported as a test
// failure rather than returned; after a failed start, dwExit and msElapsed keep CToolRun's
// defaults.
CToolRun RunProgram(const std::wstring& exe, const std::vector<std::wstring>& args, const std::wstring& dir,
                    DWORD dwTimeoutMs, const std::function<void(const PROCESS_INFORMATION&)>& fnStarted)
{
    CToolRun run;
    // The output goes to files beside the scratch directory, not into it.
    const std::wstring outPath = dir + L".out", errPath = dir + L".err";
    HANDLE hOut = InheritableFile(outPath), hErr = InheritableFile(errPath);
    std::wstring cmd = Quoted(exe);
    for (const std::wstring& arg : args)
        cmd += L" " + Quoted(arg);
    STARTUPINFOW si = {sizeof(si)};
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nullptr;
    si.hStdOutput = hOut;
    si.hStdError = hErr;
    PROCESS_INFORMATION pi = {};
    // The clock starts before the process is created, so msElapsed includes the start-up time.
    const ULONGLONG tStart = GetTickCount64();
    if (hOut == INVALID_HANDLE_VALUE || hErr == INVALID_HANDLE_VALUE || !StartProcess(exe, cmd, dir, si, fnStarted != nullptr, pi))
    {
        ADD_FAILURE() << "cannot start " << Narrow(cmd) << ": error " << GetLastError();
    }
    else
    {
        if (fnStarted)
            fnStarted(pi);
        // On a timeout the child is killed and waited for, so its output files are complete and
        // dwExit reads the code given to TerminateProcess.
        if (WaitForSingleObject(pi.hProcess, dwTimeoutMs) != WAIT_OBJECT_0)
        {
            ADD_FAILURE() << Narrow(cmd) << " did not end within " << dwTimeoutMs << " ms";
            TerminateProcess(pi.hProcess, 0xDEAD);
            WaitForSingleObject(pi.hProcess, INFINITE);
        }
        run.msElapsed = GetTickCount64() - tStart;
        GetExitCodeProcess(pi.hProcess, &run.dwExit);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    // This process's copies of the file handles must be closed first. They were opened without
    // delete sharing, so DeleteFileW below could not remove the files while they are open.
    if (hOut != INVALID_HANDLE_VALUE)
        CloseHandle(hOut);
    if (hErr != INVALID_HANDLE_VALUE)
        CloseHandle(hErr);
    // The files are read even when the start failed; in that case they are empty.
    run.out = ReadBytes(outPath);
    run.err = ReadBytes(errPath);
    DeleteFileW(outPath.c_str());
    DeleteFileW(errPath.c_str());
    return run;
}

CToolRun RunRender(const std::vector<std::wstring>& args, const std::wstring& dir,
                   const std::function<void(const PROCESS_INFORMATION&)>& fnStarted)
{
    // The render tool sits beside the test executable, and every run gets 120000 ms before it is
    // killed.
    return RunProgram(BinDir() + L"\\tonewell-render.exe", args, dir, 120000, fnStarted);
}

// Leaves this process's own console, attaches to the console of dwProcessId, raises Ctrl+C for the
// whole console (group 0) and detaches again. The target must own a console, as a child started
// with fnStarted does, and afterwards this process has no console of its own.
bool SendCtrlC(DWORD dwProcessId)
{
    // The event goes to every process of the console, this one too once attached; it may
    // arrive after the detach, so this process swallows Ctrl+C from now on. (Ignoring it
    // instead would be inherited by the programs started later.)
    static const BOOL s_bSwallowing = SetConsoleCtrlHandler([](DWORD) WINAPI -> BOOL { return TRUE; }, TRUE);
    // Without the handler the event would also end this process, so nothing is sent.
    if (!s_bSwallowing)
        return false;
    FreeConsole();
    if (!AttachConsole(dwProcessId))
        return false;
    const BOOL bSent = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    FreeConsole();
    return bSent != FALSE;
}

// Runs the system directory's regsvr32 silently on Tonewell.dll beside the test executable, with
// /u placed first when unregistering, and returns its exit code. The scratch directory is only the
// working directory and the base name of the output files.
DWORD Regsvr32(bool bRegister)
{
    WCHAR szSystem[MAX_PATH] = {};
    GetSystemDirectoryW(szSystem, MAX_PATH);
    std::vector<std::wstring> args;
    if (!bRegister)
        args.push_back(L"/u");
    args.push_back(L"/s");
    args.push_back(BinDir() + L"\\Tonewell.dll");
    CScratchDir dir;
    return RunProgram(std::wstring(szSystem) + L"\\regsvr32.exe", args, dir.Path()).dwExit;
}

CScratchDir::CScratchDir()
{
    // The counter is shared by every instance in this process, and InterlockedIncrement keeps two
    // threads from taking the same number.
    static LONG s_nCount = 0;
    WCHAR szTemp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, szTemp);
    // Process ids repeat from one Wine session to the next; a name left by a run that was
    // killed is skipped.
    for (;;)
    {
        m_path = std::wstring(szTemp) + L"tonewell-render-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                 std::to_wstring(InterlockedIncrement(&s_nCount));
        if (CreateDirectoryW(m_path.c_str(), nullptr))
            break;
        // Any other error is reported and the loop stops, leaving m_path naming a directory that
        // was not created.
        if (GetLastError() != ERROR_ALREADY_EXISTS)
        {
            ADD_FAILURE() << "cannot create " << Narrow(m_path) << ": error " << GetLastError();
            break;
        }
    }
}

// Deletes the files directly inside the directory, then its subdirectories (which only succeeds
// for empty ones), then the directory itself. Failures are ignored.
CScratchDir::~CScratchDir()
{
    WIN32_FIND_DATAW fd;
    HANDLE hFind = FindFirstFileW((m_path + L"\\*").c_str(), &fd);
    if (hFind != INVALID_HANDLE_VALUE)
    {
        do
        {
            if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
                DeleteFileW((*this / fd.cFileName).c_str());
            else if (wcscmp(fd.cFileName, L".") != 0 && wcscmp(fd.cFileName, L"..") != 0)
                RemoveDirectoryW((*this / fd.cFileName).c_str());
        } while (FindNextFileW(hFind, &fd));
        FindClose(hFind);
    }
    RemoveDirectoryW(m_path.c_str());
}

// The same sorted names as FilesIn, converted to UTF-8.
std::vector<std::string> CScratchDir::Files() const
{
    std::vector<std::string> names;
    for (const std::wstring& name : FilesIn(m_path))
        names.push_back(Narrow(name));
    return names;
}

// Names every entry directly inside dir except . and .., files and subdirectories alike. They are
// sorted by wide-character value, so the order does not depend on the file system. A missing
// directory gives an empty list.
std::vector<std::wstring> FilesIn(const std::wstring& dir)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW fd;
    HANDLE hFind = FindFirstFileW((dir + L"\\*").c_str(), &fd);
    if (hFind == INVALID_HANDLE_VALUE)
        return names;
    do
    {
        if (wcscmp(fd.cFileName, L".") != 0 && wcscmp(fd.cFileName, L"..") != 0)
            names.push_back(fd.cFileName);
    } while (FindNextFileW(hFind, &fd));
    FindClose(hFind);
    std::sort(names.begin(), names.end());
    return names;
}
