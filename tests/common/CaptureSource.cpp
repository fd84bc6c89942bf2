/*
 * Creates the system device enumerator, walks the monikers of the audio input category, reads each
 * one's FriendlyName from its property bag and binds the first exact, case-sensitive match to an
 * IBaseFilter. A failure before the walk, or an empty category, gives back an empty pointer.
 */
#include "common/CaptureSource.h"

CComPtr<IBaseFilter> BindCaptureSource(LPCWSTR pszName)
{
    CComPtr<IBaseFilter> spSource;
    CComPtr<ICreateDevEnum> spDevEnum;
    CComPtr<IEnumMoniker> spEnum;
    // CreateClassEnumerator answers S_FALSE with no enumerator when the category is empty, so only
    // S_OK lets the walk go on.
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                reinterpret_cast<void**>(&spDevEnum))) ||
        spDevEnum->CreateClassEnumerator(CLSID_AudioInputDeviceCategory, &spEnum, 0) != S_OK)
        return spSource;
    // The walk stops once a moniker has bound; Release at each step empties the pointer so Next
    // can write into it again.
    for (CComPtr<IMoniker> spMoniker; !spSource && spEnum->Next(1, &spMoniker, nullptr) == S_OK; spMoniker.Release())
    {
        CComPtr<IPropertyBag> spBag;
        VARIANT var;
        VariantInit(&var);
        if (SUCCEEDED(spMoniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&spBag))) &&
            SUCCEEDED(spBag->Read(L"FriendlyName", &var, nullptr)) && var.vt == VT_BSTR && wcscmp(var.bstrVal, pszName) == 0)
            spMoniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&spSource));
        // Frees the BSTR read from the bag, whether or not the name matched.
        VariantClear(&var);
    }
    return spSource;
}
