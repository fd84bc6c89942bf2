/*
 * Prefixes "Z:" and turns each '/' into '\', widening each byte as it stands, so "/a/b" becomes
 * "Z:\a\b".
 */
#include "common/WinePath.h"

std::wstring WinePath(const char* pszLinuxPath)
{
    std::wstring path = L"Z:";
    for (const char* p = pszLinuxPath; *p != '\0'; ++p)
        path += *p == '/' ? L'\\' : wchar_t(*p);
    return path;
}
