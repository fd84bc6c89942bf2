// The trace lines: the module tag, the head of a line and writing lines and blocks to the sink.
#include "diagnostics/DSTrace.h"

#include <stdarg.h>
#include <stdio.h>
#include <wchar.h>

namespace
{
// Built before any other module-wide object and destroyed after them, so that every
// trace line of the module's life can reach the sink. The statistic comes first.
__attribute__((init_priority(101))) CTimeStat s_OutputStat;
__attribute__((init_priority(101))) CTraceSink s_TraceSink;

WCHAR s_szModuleNameW[TRACE_TAG_CCH];

const WCHAR kEscape = 0x1B;

bool EndsWithNoCase(LPCWSTR pszText, size_t cch, LPCWSTR pszEnd)
{
    size_t cchEnd = wcslen(pszEnd);
    return cch >= cchEnd && _wcsicmp(pszText + cch - cchEnd, pszEnd) == 0;
}

// Formats behind the head and writes the line; shared by DebugTrace and DebugTraceAlways.
void WriteTraceLine(UINT nLevel, LPCWSTR pszFormat, va_list args)
{
    LONGLONG llStart = s_OutputStat.Start();
    WCHAR szLine[TRACE_LINE_CCH];
    int cchHead = BuildTracePrefix(szLine, nLevel);
    if (pszFormat != nullptr)
        _vsnwprintf(szLine + cchHead, TRACE_LINE_CCH - cchHead, pszFormat, args);
    else
        szLine[cchHead] = 0;
    szLine[TRACE_LINE_CCH - 1] = 0;
    s_TraceSink.WriteLine(szLine);
    s_OutputStat.Stop(llStart);
}
}

CTimeStat& TraceOutputStat() { return s_OutputStat; }
CTraceSink& TraceSink() { return s_TraceSink; }

// ---------------------------------------------------------------- module tag and head

void BuildModuleTag(LPCWSTR pszPath, LPWSTR pszTag)
{
    size_t cchPath = pszPath ? wcslen(pszPath) : 0;
    size_t iName = cchPath;
    while (iName > 0 && pszPath[iName - 1] != L'\\' && pszPath[iName - 1] != L':')
        --iName;
    if (iName == 0)
    {
        wcscpy(pszTag, L"N/A: ");
        return;
    }
    LPCWSTR pszName = pszPath + iName;
    size_t cchName = cchPath - iName;
    if (cchName > 4 && (EndsWithNoCase(pszName, cchName, L".dll") || EndsWithNoCase(pszName, cchName, L".exe")))
        cchName -= 4;
    if (cchName > 29)
        cchName = 29;
    size_t i = 0;
    for (; i < cchName; ++i)
    {
        WCHAR ch = pszName[i];
        pszTag[i] = (ch >= L'a' && ch <= L'z') ? WCHAR(ch - L'a' + L'A') : ch;
    }
    pszTag[i++] = L':';
    pszTag[i++] = L' ';
    pszTag[i] = 0;
}

int BuildTracePrefix(LPWSTR pszBuf, UINT nLevel)
{
    DS_ASSERT(16 <= sizeof(s_szModuleNameW)/sizeof(*s_szModuleNameW));
    if (pszBuf == nullptr)
        return 0;
    if (s_szModuleNameW[0] == 0)
    {
        // The module holding this code, not the host's executable.
        WCHAR szPath[MAX_PATH + 1] = {};
        HMODULE hModule = nullptr;
        if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               reinterpret_cast<LPCWSTR>(&BuildTracePrefix), &hModule))
        {
            if (GetModuleFileNameW(hModule, szPath, MAX_PATH) == 0)
                szPath[0] = 0;
        }
        WCHAR szTag[TRACE_TAG_CCH] = {};  // the whole buffer is copied below, past the tag's end too
        BuildModuleTag(szPath, szTag);
        // Threads that meet here write the same text; the first character goes last so
        // that a reader never sees a partly written tag.
        for (size_t i = 1; i < TRACE_TAG_CCH; ++i)
            s_szModuleNameW[i] = szTag[i];
        MemoryBarrier();
        s_szModuleNameW[0] = szTag[0];
    }
    pszBuf[0] = kEscape;
    pszBuf[1] = WCHAR(nLevel + 1);
    return 2 + CTextAppender(pszBuf + 2, TRACE_TAG_CCH).Text(s_szModuleNameW).Length();
}

// ---------------------------------------------------------------- trace and assert

void DebugTrace(DWORD dwCategory, UINT nLevel, LPCWSTR pszFormat, ...)
{
    if (dwCategory == 0 || nLevel > TRACE_LEVEL_LIMIT)
        return;
    va_list args;
    va_start(args, pszFormat);
    WriteTraceLine(nLevel, pszFormat, args);
    va_end(args);
}

void DebugTraceAlways(LPCWSTR pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    WriteTraceLine(0, pszFormat, args);
    va_end(args);
}

void DebugTraceBlock(LPCWSTR pszBlock)
{
    ILogObject* pLog = nullptr;
    if (pszBlock == nullptr || FAILED(s_TraceSink.GetLogObject(&pLog)))
        return;
    int cchWide = lstrlenW(pszBlock);
    int cbAnsi = WideCharToMultiByte(CP_THREAD_ACP, 0, pszBlock, cchWide + 1, nullptr, 0, nullptr, nullptr);
    if (cbAnsi <= 0)
        return;
    char* pszAnsi = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, cbAnsi));
    if (pszAnsi == nullptr)
        return;
    WideCharToMultiByte(CP_THREAD_ACP, 0, pszBlock, cchWide + 1, pszAnsi, cbAnsi, nullptr, nullptr);
    s_TraceSink.WriteBlock(UINT32(cchWide), pszAnsi);
    HeapFree(GetProcessHeap(), 0, pszAnsi);
}
