#include "common/OtherWidth.h"

#include <windows.h>

#include <cstdlib>

std::wstring X64BinDir()
{
    const char* pszBin = std::getenv("TW_X64_BIN");
    if (pszBin == nullptr || *pszBin == 0)
        return std::wstring();
    std::wstring path = L"Z:";
    for (const char* p = pszBin; *p; ++p)
        path += *p == '/' ? L'\\' : wchar_t(*p);
    return path;
}

std::wstring X64Regsvr32()
{
    wchar_t szWindows[MAX_PATH] = {};
    GetWindowsDirectoryW(szWindows, MAX_PATH);
    return std::wstring(szWindows) + L"\\sysnative\\regsvr32.exe";
}
