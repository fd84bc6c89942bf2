#include "server/ServerTestSupport.h"

#include "support/ComPtr.h"

namespace servertest
{
std::wstring ModulePath()
{
    wchar_t sz[MAX_PATH];
    DWORD cch = GetModuleFileNameW(nullptr, sz, MAX_PATH);
    std::wstring path(sz, cch);
    // The trailing separator is kept (+1), so the DLL name can be appended directly.
    return path.substr(0, path.find_last_of(L"\\/") + 1) + L"Tonewell.dll";
}

DWORD RunRegsvr32(const std::wstring& path, bool bUnregister, const std::wstring& regsvr32)
{
    // /s keeps regsvr32 from showing message boxes, and /u goes before the quoted path.
    std::wstring command = L"\"" + regsvr32 + L"\" /s " + std::wstring(bUnregister ? L"/u " : L"") + L"\"" + path + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    // The wait below has no timeout. DWORD(-1) means the process could not be started, or that its
    // exit code could not be read.
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return DWORD(-1);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD dwExit = DWORD(-1);
    GetExitCodeProcess(pi.hProcess, &dwExit);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return dwExit;
}

bool KeyExists(HKEY hRoot, const std::wstring& path)
{
    HKEY h = nullptr;
    if (RegOpenKeyExW(hRoot, path.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return false;
    RegCloseKey(h);
    return true;
}

std::wstring StringValue(HKEY hRoot, const std::wstring& path, const wchar_t* pszName)
{
    wchar_t sz[512] = {};
    DWORD cb = sizeof(sz) - sizeof(wchar_t);
    if (RegGetValueW(hRoot, path.c_str(), pszName, RRF_RT_REG_SZ, nullptr, sz, &cb) != ERROR_SUCCESS)
        return L"<none>";
    return sz;
}

std::vector<std::wstring> CategoryNames(REFGUID category)
{
    std::vector<std::wstring> names;
    CComPtr<ICreateDevEnum> spDevEnum;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                reinterpret_cast<void**>(&spDevEnum))))
        return names;
    CComPtr<IEnumMoniker> spEnum;
    // An empty category gives S_FALSE and no enumerator, hence both checks.
    if (spDevEnum->CreateClassEnumerator(category, &spEnum, 0) != S_OK || !spEnum)
        return names;
    for (;;)
    {
        CComPtr<IMoniker> spMoniker;
        if (spEnum->Next(1, &spMoniker, nullptr) != S_OK)
            break;
        CComPtr<IPropertyBag> spBag;
        if (FAILED(spMoniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&spBag))))
            continue;
        VARIANT var;
        VariantInit(&var);
        if (SUCCEEDED(spBag->Read(L"FriendlyName", &var, nullptr)) && var.vt == VT_BSTR)
            names.push_back(var.bstrVal);
        VariantClear(&var);
    }
    return names;
}

std::wstring GuidText(REFGUID guid)
{
    wchar_t sz[40] = {};
    StringFromGUID2(guid, sz, 40);
    return sz;
}

bool CategoryHolds(REFGUID category, REFCLSID clsidFilter)
{
    // A filter belongs to a category when the key CLSID\{category}\Instance\{filter} exists.
    return KeyExists(HKEY_CLASSES_ROOT, L"CLSID\\" + GuidText(category) + L"\\Instance\\" + GuidText(clsidFilter));
}

bool ClassesKeyExists(REGSAM view, const std::wstring& path)
{
    HKEY h = nullptr;
    // view is or-ed into the access mask, so the caller can choose which registry view is opened.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (L"Software\\Classes\\" + path).c_str(), 0, KEY_READ | view, &h) !=
        ERROR_SUCCESS)
        return false;
    RegCloseKey(h);
    return true;
}

std::wstring ClassesValue(REGSAM view, const std::wstring& path)
{
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (L"Software\\Classes\\" + path).c_str(), 0, KEY_READ | view, &h) !=
        ERROR_SUCCESS)
        return L"<none>";
    // Reads the default value of the opened key.
    const std::wstring value = StringValue(h, L"");
    RegCloseKey(h);
    return value;
}
}
