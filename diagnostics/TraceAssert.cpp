// Assertion reports and the text of an error code.
#include "diagnostics/DSTrace.h"

#include <dshow.h>
#include <stdio.h>

void DebugAssert(bool bCondition, LPCSTR pszFile, int nLine, LPCSTR pszCondition)
{
    if (bCondition)
        return;
    DWORD dwError = GetLastError();
    WCHAR szError[TRACE_ERROR_TEXT_CCH];
    FormatErrorText(szError, L"", L"GetLastError()", dwError);
    WCHAR szReport[TRACE_LINE_CCH];
    _snwprintf(szReport, TRACE_LINE_CCH - 1, L"###Err###\n%hs(%i): ASSERT( \"%hs\" )\n%s\n",
               pszFile ? pszFile : "", nLine, pszCondition ? pszCondition : "", szError);
    szReport[TRACE_LINE_CCH - 1] = 0;
    TraceSink().WriteLine(szReport);
    // No interactive report here: the debugger output gets the assertion instead, so
    // that an assertion never blocks a host or a test.
    WCHAR szDebug[TRACE_LINE_CCH];
    _snwprintf(szDebug, TRACE_LINE_CCH - 1, L"%hs(%i): Assertion failed: %hs\n",
               pszFile ? pszFile : "", nLine, pszCondition ? pszCondition : "");
    szDebug[TRACE_LINE_CCH - 1] = 0;
    OutputDebugStringW(szDebug);
    TraceSink().WriteLine(L"\nexit ASSERT");
    SetLastError(dwError);
}

LPWSTR FormatErrorText(LPWSTR pszBuf, LPCWSTR pszText, LPCWSTR pszName, DWORD dwCode)
{
    if (pszBuf == nullptr || pszName == nullptr)
        return nullptr;
    int cch = _snwprintf(pszBuf, TRACE_ERROR_TEXT_CCH - 1, L"%s=0x%08X (%i)\n%s\n",
                         pszName, dwCode, int(dwCode), pszText ? pszText : L"no message");
    pszBuf[TRACE_ERROR_TEXT_CCH - 1] = 0;
    if (cch < 0)
        cch = lstrlenW(pszBuf);
    DWORD cchRoom = DWORD(TRACE_ERROR_TEXT_CCH - cch);
    if (cchRoom > 1)
    {
        pszBuf[cch] = 0;
        if (AMGetErrorTextW(HRESULT(dwCode), pszBuf + cch, cchRoom) == 0)
        {
            pszBuf[cch] = 0;
            FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, dwCode,
                           MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), pszBuf + cch, cchRoom, nullptr);
        }
        pszBuf[TRACE_ERROR_TEXT_CCH - 1] = 0;
    }
    int cchAll = lstrlenW(pszBuf);
    while (cchAll > 0 && pszBuf[cchAll - 1] <= 0x20)
        pszBuf[--cchAll] = 0;
    return pszBuf;
}
