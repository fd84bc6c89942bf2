// The log sink: found in the registry, checked, loaded, called under a guard and let go.
#include "diagnostics/DSTrace.h"
#include "diagnostics/SehGuard.h"
#include "diagnostics/SinkTrust.h"

CTraceSink::CTraceSink() noexcept : m_pfnGetLogObject(nullptr), m_hLibrary(nullptr), m_pLogObject(nullptr), m_bFaulted(0)
{
    // Any program of the user may write the key: an elevated or system process would run
    // that program's choice of code with rights the program does not have.
    if (!SinkAllowedInThisProcess())
        return;
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, LOG_SINK_REGISTRY_KEY, 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return;
    // One character more than the value may fill, so the path is always terminated.
    WCHAR szPath[MAX_PATH + 1] = {};
    DWORD cbPath = MAX_PATH * sizeof(WCHAR);
    LONG lResult = RegQueryValueExW(hKey, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(szPath), &cbPath);
    RegCloseKey(hKey);
    if (lResult != ERROR_SUCCESS)
        return;
    for (WCHAR* p = szPath; *p; ++p)
        if (*p == L'|')
            *p = L'\\';
    // A bare or relative name would be found in the host's folders, wherever it was started;
    // the sink's own imports resolve beside it.
    if (!SinkPathIsAbsolute(szPath))
        return;
    // A library of the other width never loads here; the check spares the loader the try.
    if (ImageMachine(szPath) != ThisProcessMachine())
        return;
    m_hLibrary = LoadLibraryExW(szPath, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (m_hLibrary == nullptr)
        return;
    // Through the generic function type: the export's own type is known only by its name.
    m_pfnGetLogObject = reinterpret_cast<PFN_GetLogObject>(
        reinterpret_cast<void (*)()>(GetProcAddress(m_hLibrary, LOG_SINK_ENTRY_NAME)));
    if (m_pfnGetLogObject == nullptr)
    {
        FreeLibrary(m_hLibrary);
        m_hLibrary = nullptr;
        return;
    }
    if (!CallGuarded(&CTraceSink::CallEntry, this))
    {
        FreeLibrary(m_hLibrary);
        m_hLibrary = nullptr;
        m_pfnGetLogObject = nullptr;
        m_pLogObject = nullptr;
    }
}

void CTraceSink::CallEntry(void* pContext)
{
    CTraceSink* pThis = static_cast<CTraceSink*>(pContext);
    if (pThis->m_pfnGetLogObject(&pThis->m_pLogObject) == 0 && pThis->m_pLogObject != nullptr)
        pThis->m_pLogObject->Attach(&pThis->m_pLogObject, nullptr, nullptr);
}

void CTraceSink::CallDetach(void* pContext)
{
    CTraceSink* pThis = static_cast<CTraceSink*>(pContext);
    pThis->m_pLogObject->Detach(&pThis->m_pLogObject);
}

namespace
{
// Whether the process is ending: the loader then detaches modules in the reverse order of
// their start, so a sink this module loaded has already been shut down when it comes here.
bool ProcessIsEnding()
{
    using PFN_ShutdownInProgress = BOOLEAN(WINAPI*)();
    const auto pfnShutdownInProgress = reinterpret_cast<PFN_ShutdownInProgress>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlDllShutdownInProgress")));
    return pfnShutdownInProgress != nullptr && pfnShutdownInProgress();
}
}

CTraceSink::~CTraceSink()
{
    // A sink already shut down would run over its own destroyed state: no statistic, no
    // Detach and no unload, as for a sink that faulted.
    const bool bShutDown = m_hLibrary != nullptr && ProcessIsEnding();
    if (m_hLibrary != nullptr && m_pLogObject != nullptr && !bShutDown && TraceOutputStat().HasData())
    {
        WCHAR szStat[TRACE_LINE_CCH];
        if (TraceOutputStat().Format(szStat, TRACE_LINE_CCH, L"*** [Log stat] Output: "))
            DebugTraceAlways(L"%s", szStat);
        TraceOutputStat().Reset();
    }
    // A sink that faulted (perhaps on the line just written) is left alone: no Detach and
    // no unload, both of which would run its code again.
    if (m_hLibrary == nullptr || m_bFaulted || bShutDown)
    {
        m_pLogObject = nullptr;
        m_hLibrary = nullptr;
        return;
    }
    if (m_pLogObject != nullptr)
    {
        CallGuarded(&CTraceSink::CallDetach, this);
        m_pLogObject = nullptr;
    }
    FreeLibrary(m_hLibrary);
    m_hLibrary = nullptr;
}

HRESULT CTraceSink::GetLogObject(ILogObject** ppLogObject) const
{
    if (ppLogObject == nullptr)
        return E_POINTER;
    *ppLogObject = m_pLogObject;
    return *ppLogObject != nullptr ? S_OK : E_FAIL;
}

void CTraceSink::CallLogObject(void (*pfnCall)(void*), void* pContext)
{
    // Lines may be on their way on other threads; each finds the sink off once it looks.
    if (!CallGuarded(pfnCall, pContext))
    {
        InterlockedExchange(&m_bFaulted, 1);
        InterlockedExchangePointer(reinterpret_cast<void* volatile*>(&m_pLogObject), nullptr);
    }
}

void CTraceSink::WriteLine(LPCWSTR pszLine)
{
    struct Call
    {
        ILogObject* pLog;
        LPCWSTR pszLine;
        static void Run(void* pv)
        {
            Call* p = static_cast<Call*>(pv);
            p->pLog->WriteLine(p->pszLine);
        }
    } call{nullptr, pszLine};
    if (SUCCEEDED(GetLogObject(&call.pLog)))
        CallLogObject(&Call::Run, &call);
}

void CTraceSink::WriteBlock(UINT32 cchText, LPCSTR pszText)
{
    struct Call
    {
        ILogObject* pLog;
        UINT32 cchText;
        LPCSTR pszText;
        static void Run(void* pv)
        {
            Call* p = static_cast<Call*>(pv);
            p->pLog->WriteBlock(p->cchText, p->pszText);
        }
    } call{nullptr, cchText, pszText};
    if (SUCCEEDED(GetLogObject(&call.pLog)))
        CallLogObject(&Call::Run, &call);
}
