/*
 * Turns TW_X64_BIN into a Windows path through WinePath, and builds the 64-bit regsvr32 path from
 * the Windows directory.
 */
#include "common/OtherWidth.h"

#include <windows.h>

#include <cstdlib>

#include "common/WinePath.h"

std::wstring X64BinDir()
{
    const char* pszBin = std::getenv("TW_X64_BIN");
    // An unset and an empty variable both give an empty result.
    if (pszBin == nullptr || *pszBin == 0)
        return std::wstring();
    return WinePath(pszBin);
}

std::wstring X64Regsvr32()
{
    wchar_t szWindows[MAX_PATH] = {};
    GetWindowsDirectoryW(szWindows, MAX_PATH);
    // From a 32-bit process, sysnative reaches the native System32 past file-system redirection.
    return std::wstring(szWindows) + L"\\sysnative\\regsvr32.exe";
}
