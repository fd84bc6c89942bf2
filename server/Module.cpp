// The module: its entry point and the four exports of an in-process COM server. The trace
// facility's module-wide objects (output statistic and log sink) are built by the run time
// before DllMain sees DLL_PROCESS_ATTACH and destroyed after DLL_PROCESS_DETACH.
#include <windows.h>
#include <oleauto.h>
#include <wchar.h>

#include "TonewellIdl.h"
#include "diagnostics/DSTrace.h"
#include "server/ClassTable.h"
#include "support/ComBase.h"

namespace
{
// Class objects are created once, on the first request for each class.
SRWLOCK g_classLock = SRWLOCK_INIT;

// Runs the calling thread in the system's default locale for the duration of a
// registration, as the registry scripts and the type library expect.
class CSystemLocale
{
public:
    CSystemLocale() : m_lcid(GetThreadLocale()) { SetThreadLocale(GetSystemDefaultLCID()); }
    ~CSystemLocale() { SetThreadLocale(m_lcid); }

private:
    LCID m_lcid;
};

void ReleaseClassObjects()
{
    for (CClassEntry* pEntry = ClassTable(); pEntry->pclsid != nullptr; ++pEntry)
    {
        if (pEntry->pClassObject != nullptr)
        {
            pEntry->pClassObject->Release();
            pEntry->pClassObject = nullptr;
        }
    }
}

#ifdef _WIN64
const SYSKIND kSysKind = SYS_WIN64;
const wchar_t kSysKindName[] = L"win64";
#else
const SYSKIND kSysKind = SYS_WIN32;
const wchar_t kSysKindName[] = L"win32";
#endif

// Whether TypeLib\{LIBID}\1.0\0\win64 (win32 in the 32-bit module) exists.
bool TypeLibPathRegistered()
{
    wchar_t szLibId[40] = {};
    StringFromGUID2(LIBID_TONEWELLLib, szLibId, 40);
    wchar_t szKey[96] = {};
    _snwprintf(szKey, 95, L"TypeLib\\%ls\\1.0\\0\\%ls", szLibId, kSysKindName);
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, szKey, 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return false;
    RegCloseKey(hKey);
    return true;
}

HRESULT UpdateRegistry(bool bRegister)
{
    CSystemLocale locale;
    for (CClassEntry* pEntry = ClassTable(); pEntry->pclsid != nullptr; ++pEntry)
    {
        HRESULT hr = pEntry->pfnUpdateRegistry(bRegister);
        if (FAILED(hr))
            return hr;
    }
    if (bRegister)
    {
        ITypeLib* pTypeLib = nullptr;
        HRESULT hr = LoadTypeLibEx(ModulePath(), REGKIND_REGISTER, &pTypeLib);
        if (pTypeLib != nullptr)
            pTypeLib->Release();
        return hr;
    }
    // The library's key is shared by the two widths, each with a path of its own: only this
    // width's path is removed, and a width that is not registered has nothing to remove.
    if (!TypeLibPathRegistered())
        return S_OK;
    return UnRegisterTypeLib(LIBID_TONEWELLLib, 1, 0, LOCALE_NEUTRAL, kSysKind);
}
}

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID pvReserved)
{
    if (dwReason == DLL_PROCESS_ATTACH)
    {
        SetModuleInstance(hInstance);
        (void)TraceSink();
    }
    else if (dwReason == DLL_PROCESS_DETACH && pvReserved == nullptr)
        ReleaseClassObjects();
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    for (CClassEntry* pEntry = ClassTable(); pEntry->pclsid != nullptr; ++pEntry)
    {
        if (!InlineIsEqualGUID(rclsid, *pEntry->pclsid))
            continue;
        AcquireSRWLockExclusive(&g_classLock);
        HRESULT hr = S_OK;
        if (pEntry->pClassObject == nullptr)
            hr = pEntry->pfnCreateClassObject(&pEntry->pClassObject);
        IUnknown* pClassObject = pEntry->pClassObject;
        ReleaseSRWLockExclusive(&g_classLock);
        return SUCCEEDED(hr) ? pClassObject->QueryInterface(riid, ppv) : hr;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow()
{
    return CComModuleCount::GetLockCount() == 0 ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer()
{
    return UpdateRegistry(true);
}

STDAPI DllUnregisterServer()
{
    return UpdateRegistry(false);
}
