/*
 * Writes and removes the current user's log-sink key, and loads a sink DLL from the test program's
 * own directory to read what it recorded. CSinkReader resolves the count, get and clear exports
 * once, at construction, and clears the sink right away, so a reader sees only what happened after
 * it was made. The other exports are looked up on each call and skipped when the sink lacks them.
 * The library stays loaded until the reader is destroyed.
 */
#include "common/TestSinkClient.h"

namespace testsink
{
namespace
{
const wchar_t kKey[] = LOG_SINK_REGISTRY_KEY;
}

std::wstring ModuleDir()
{
    wchar_t szPath[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, szPath, MAX_PATH);
    std::wstring path(szPath);
    // With no '\', find_last_of gives npos and npos + 1 wraps to 0, so the result is empty.
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

void SetRegistryValue(const std::wstring& value)
{
    HKEY hKey = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &hKey, nullptr);
    // A null value name writes the key's default value; the byte count includes the terminating
    // null character.
    RegSetValueExW(hKey, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   DWORD((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(hKey);
}

void SetRegistryKeyOnly()
{
    // Clearing first drops any default value left by SetRegistryValue, so the key is left without
    // one.
    ClearRegistry();
    HKEY hKey = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &hKey, nullptr);
    RegCloseKey(hKey);
}

void ClearRegistry()
{
    RegDeleteTreeW(HKEY_CURRENT_USER, kKey);
    RegDeleteKeyW(HKEY_CURRENT_USER, kKey);
}

// The DLL name is joined to the program's directory, so the sink is loaded from beside the test
// rather than found by the search path.
CSinkReader::CSinkReader(const wchar_t* pszDll)
    : m_hSink(LoadLibraryW((ModuleDir() + pszDll).c_str())), m_pfnCount(nullptr), m_pfnGet(nullptr), m_pfnClear(nullptr)
{
    if (m_hSink != nullptr)
    {
        m_pfnCount = reinterpret_cast<int (*)()>(GetProcAddress(m_hSink, "TestSink_Count"));
        m_pfnGet = reinterpret_cast<int (*)(int, wchar_t*, int)>(GetProcAddress(m_hSink, "TestSink_Get"));
        m_pfnClear = reinterpret_cast<void (*)()>(GetProcAddress(m_hSink, "TestSink_Clear"));
        // Drops anything the sink recorded before this reader existed, such as lines from an
        // earlier test in the same process.
        Clear();
    }
}

CSinkReader::~CSinkReader()
{
    if (m_hSink != nullptr)
        FreeLibrary(m_hSink);
}

std::vector<std::wstring> CSinkReader::Events() const
{
    std::vector<std::wstring> events;
    // Without both the count and the get export the records cannot be read, so the list stays
    // empty.
    if (m_pfnCount == nullptr || m_pfnGet == nullptr)
        return events;
    for (int i = 0, n = m_pfnCount(); i < n; ++i)
    {
        wchar_t szBuf[8192];
        // Each record is copied into an 8192-character buffer; a negative return keeps an empty
        // entry in its place, so indices still line up with the sink's.
        int cch = m_pfnGet(i, szBuf, 8192);
        events.push_back(cch >= 0 ? std::wstring(szBuf) : std::wstring());
    }
    return events;
}

void CSinkReader::Clear() const
{
    if (m_pfnClear != nullptr)
        m_pfnClear();
}

bool CSinkReader::LockIsFree() const
{
    auto pfn = Export<BOOL()>("TestSink_LockIsFree");
    // False both when the sink has no such export and when the export answers FALSE.
    return pfn != nullptr && pfn() != FALSE;
}

void CSinkReader::SetReentry(void (*pfnReenter)()) const
{
    // Does nothing when the sink has no such export.
    if (auto pfn = Export<void(void (*)())>("TestSink_SetReentry"))
        pfn(pfnReenter);
}

void CSinkReader::SetPeriod(long n) const
{
    if (auto pfn = Export<void(long)>("TestSink_SetPeriod"))
        pfn(n);
}
}
