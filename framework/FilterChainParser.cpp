/*
 * Builds the text description of a graph by walking its filters and then each filter's pins,
 * appending everything to the one growing buffer m_Text, which is detached at the end as task
 * memory. GetFiltersChain frames the text with the opening and closing rules and calls
 * GetFilterData for each filter. GetFilterData writes the filter line, the file lines through
 * GetFileName and AppendCurFile, and then calls GetPinData for each pin, which names the peer
 * filter and ends the line through GetPinMediaType. A failing graph object becomes a "###Err###"
 * line and the walk goes on where it can; only a failed append stops it.
 */
#include "framework/FilterChainParser.h"
#include "diagnostics/DSTrace.h"
#include "diagnostics/GuidNames.h"
#include "diagnostics/TextConverters.h"
#include "diagnostics/MediaTypeMemory.h"
#include "support/ComPtr.h"

namespace
{
// A filter whose connection media types share its own format blocks: they are not freed.
const CLSID CLSID_FormatOwningFilter = {0x88CDBBDC, 0xA73B, 0x4AFA, {0xAC, 0xBF, 0x15, 0xD5, 0xE2, 0xCE, 0x12, 0xC3}};

const WCHAR kOpeningRule[] = L"\r\n[Filter Graph]------------------------------------------------------\r\n";
const WCHAR kClosingRule[] = L"\r\n--------------------------------------------------------------------\r\n\r\n";
}

CFilterChainParser::CFilterChainParser()
{
    m_szClassName[0] = 0;
    GuidNameTables().Sort();
}

HRESULT CFilterChainParser::GetFiltersChain(IFilterGraph* pGraph, LPWSTR* ppszChain)
{
    DS_ASSERT(pGraph != NULL);
    DS_ASSERT(ppszChain != NULL);
    // The out pointer is cleared before the argument checks, so a caller with a valid out pointer
    // gets null on every failure return.
    if (ppszChain != nullptr)
        *ppszChain = nullptr;
    if (pGraph == nullptr)
        return E_INVALIDARG;
    if (ppszChain == nullptr)
        return E_POINTER;
    // Discards any text left by an earlier call that returned E_OUTOFMEMORY before detaching, so
    // one parser object can be used again.
    m_Text.Free();
    if (!m_Text.Reserve(CTextBuffer::GROW_STEP) || !m_Text.Append(kOpeningRule))
        return E_OUTOFMEMORY;

    CComPtr<IEnumFilters> spEnum;
    HRESULT hr = pGraph->EnumFilters(&spEnum);
    // A graph that cannot enumerate still yields S_OK: the text holds the opening rule and the
    // error line, with no closing rule.
    if (FAILED(hr) || !spEnum)
    {
        if (!m_Text.AppendFormat(L"###Err### CFilterChainParser::GetFiltersChain(): pGraph->EnumFilters()=0x%X\r\n",
                                 UINT(FAILED(hr) ? hr : E_POINTER)))
            return E_OUTOFMEMORY;
        *ppszChain = m_Text.Detach();
        return S_OK;
    }
    spEnum->Reset();
    for (;;)
    {
        CComPtr<IBaseFilter> spFilter;
        ULONG cFetched = 0;
        // Next with a count of one returns S_OK for a filter and S_FALSE at the end; a failure is
        // written into the text, and the loop stops with the closing rule still appended.
        hr = spEnum->Next(1, &spFilter, &cFetched);
        if (FAILED(hr))
        {
            if (!m_Text.AppendFormat(L"###Err### CFilterChainParser::GetFiltersChain(): spEnum->Next()=0x%X\r\n", UINT(hr)))
                return E_OUTOFMEMORY;
            break;
        }
        if (hr != S_OK)
            break;
        DS_ASSERT(cFetched == 1);
        // A null filter under S_OK is skipped; a false return means the text could not grow, so
        // the partial text stays in m_Text until the next call frees it.
        if (spFilter && !GetFilterData(spFilter))
            return E_OUTOFMEMORY;
    }
    if (!m_Text.Append(kClosingRule))
        return E_OUTOFMEMORY;
    *ppszChain = m_Text.Detach();
    return S_OK;
}

bool CFilterChainParser::GetFilterData(IBaseFilter* pFilter)
{
    FILTER_INFO info = {};
    HRESULT hr = pFilter->QueryFilterInfo(&info);
    if (FAILED(hr))
        return m_Text.AppendFormat(L"###Err### CFilterChainParser::GetFilterData(): pFilter->QueryFilterInfo()=0x%X\r\n\r\n",
                                   UINT(hr));
    // QueryFilterInfo hands back a counted graph pointer; only the name is used, so it is released
    // at once.
    if (info.pGraph != nullptr)
        info.pGraph->Release();
    // Forces a terminator in case the filter filled achName completely.
    info.achName[ARRAYSIZE(info.achName) - 1] = 0;

    CLSID clsid = GUID_NULL;
    hr = pFilter->GetClassID(&clsid);
    if (FAILED(hr))
    {
        clsid = GUID_NULL;
        // On a failed GetClassID the filter line still appears, marked as unknown, and GUID_NULL
        // is passed on to the pins, so it never matches the filter class whose format blocks are
        // left alone.
        bool bOk = hr == E_NOTIMPL
                       ? m_Text.Append(L"\r\n###Err### CFilterChainParser::GetFilterData(): pFilter->GetClassID()=E_NOTIMPL")
                       : m_Text.AppendFormat(L"\r\n###Err### CFilterChainParser::GetFilterData(): pFilter->GetClassID()=0x%X",
                                             UINT(hr));
        if (!bOk || !m_Text.AppendFormat(L"\r\nFilter {### CLSID is unknown} (%s)\r\n", info.achName))
            return false;
    }
    else
    {
        // Every filter reuses the member buffer m_szClassName; the name is copied into the text
        // right away.
        Guid2Name(clsid, m_szClassName, ARRAYSIZE(m_szClassName));
        if (!m_Text.AppendFormat(L"\r\nFilter %s (%s)\r\n", m_szClassName, info.achName))
            return false;
    }

    if (!GetFileName(pFilter))
        return false;

    CComPtr<IEnumPins> spEnum;
    hr = pFilter->EnumPins(&spEnum);
    // AppendFormat returns true when it succeeds, so a filter whose pins cannot be enumerated ends
    // its block with the error and the walk goes on to the next filter.
    if (FAILED(hr) || !spEnum)
        return m_Text.AppendFormat(L"###Err### CFilterChainParser::GetFilterData(): pFilter->EnumPins()=0x%X\r\n\r\n",
                                   UINT(FAILED(hr) ? hr : E_POINTER));
    spEnum->Reset();
    for (;;)
    {
        CComPtr<IPin> spPin;
        ULONG cFetched = 0;
        hr = spEnum->Next(1, &spPin, &cFetched);
        if (FAILED(hr))
            return m_Text.AppendFormat(L"###Err### CFilterChainParser::GetFilterData(): spEnum->Next()=0x%X\r\n\r\n",
                                       UINT(hr));
        if (hr != S_OK)
            return true;
        DS_ASSERT(cFetched == 1);
        if (spPin && !GetPinData(spPin, clsid))
            return false;
    }
}

bool CFilterChainParser::GetFileName(IBaseFilter* pFilter)
{
    // A filter that is both a file source and a file sink gets both lines, the input one first; a
    // failed append on the first stops before the second.
    return AppendCurFile<IFileSourceFilter>(
               pFilter, L"\tINPUT FILE: \"",
               L"###Err### CFilterChainParser::GetFileName(): spFileSourceFilter->GetCurFile()=0x%X\r\n\r\n") &&
           AppendCurFile<IFileSinkFilter>(
               pFilter, L"\tOUTPUT FILE: \"",
               L"###Err### CFilterChainParser::GetFileName(): spFileSinkFilter->GetCurFile()=0x%X\r\n\r\n");
}

template <class IFile>
bool CFilterChainParser::AppendCurFile(IBaseFilter* pFilter, LPCWSTR pszHead, LPCWSTR pszError)
{
    CComQIPtr<IFile> spFile(pFilter);
    // A filter without the interface adds nothing and counts as success.
    if (!spFile)
        return true;
    LPOLESTR pszFile = nullptr;
    AM_MEDIA_TYPE mt = {};
    HRESULT hr = spFile->GetCurFile(&pszFile, &mt);
    // A successful GetCurFile with a null name prints empty quotes.
    bool bOk = FAILED(hr) ? m_Text.AppendFormat(pszError, UINT(hr))
                          : m_Text.Append(pszHead) && m_Text.Append(pszFile != nullptr ? pszFile : L"") &&
                                m_Text.Append(L"\"\r\n");
    CoTaskMemFree(pszFile);
    // The media type is not used, but its contents are freed because GetCurFile may have filled
    // them.
    MediaTypeFreeContents(&mt);
    return bOk;
}

bool CFilterChainParser::GetPinData(IPin* pPin, REFCLSID clsidFilter)
{
    PIN_INFO rgInfo = {};
    HRESULT hr = pPin->QueryPinInfo(&rgInfo);
    if (FAILED(hr))
        return m_Text.AppendFormat(L"###Err### CFilterChainParser::GetPinData(): pPin->QueryPinInfo()=0x%X\r\n\r\n",
                                   UINT(hr));
    DS_ASSERT(rgInfo.pFilter != NULL);
    // QueryPinInfo counts the owning filter; only the pin's name and direction are kept.
    if (rgInfo.pFilter != nullptr)
        rgInfo.pFilter->Release();
    rgInfo.achName[ARRAYSIZE(rgInfo.achName) - 1] = 0;
    LPCWSTR pszDir = rgInfo.dir == PINDIR_INPUT ? L"INPUT" : rgInfo.dir == PINDIR_OUTPUT ? L"OUTPUT" : L"UNKNOWN";
    if (!m_Text.AppendFormat(L"\t%s: [%s]", pszDir, rgInfo.achName))
        return false;

    CComPtr<IPin> spPinConnected;
    hr = pPin->ConnectedTo(&spPinConnected);
    // An unconnected pin ends its line here; any other failure, or success with a null peer,
    // becomes an error line.
    if (hr == VFW_E_NOT_CONNECTED)
        return m_Text.Append(L"    NOT CONNECTED\r\n");
    if (FAILED(hr) || !spPinConnected)
        return m_Text.AppendFormat(L"\r\n###Err### CFilterChainParser::GetPinData(): pPin->ConnectedTo()=0x%X\r\n",
                                   UINT(FAILED(hr) ? hr : E_POINTER));

    PIN_INFO rgPinInfo = {};
    hr = spPinConnected->QueryPinInfo(&rgPinInfo);
    if (FAILED(hr))
        return m_Text.AppendFormat(
            L"\r\n###Err### CFilterChainParser::GetPinData(): spPinConnected->QueryPinInfo()=0x%X\r\n", UINT(hr));
    CComPtr<IBaseFilter> spConnectedFilter;
    // Attach takes over the reference counted by QueryPinInfo, so the peer filter is released on
    // every return below.
    spConnectedFilter.Attach(rgPinInfo.pFilter);
    FILTER_INFO rgFilterInfo = {};
    hr = spConnectedFilter ? spConnectedFilter->QueryFilterInfo(&rgFilterInfo) : E_POINTER;
    if (FAILED(hr))
        return m_Text.AppendFormat(
            L"\r\n###Err### CFilterChainParser::GetPinData(): spConnectedFilter->QueryFilterInfo()=0x%X\r\n", UINT(hr));
    DS_ASSERT(rgFilterInfo.pGraph != NULL);
    if (rgFilterInfo.pGraph != nullptr)
        rgFilterInfo.pGraph->Release();
    rgFilterInfo.achName[ARRAYSIZE(rgFilterInfo.achName) - 1] = 0;
    if (!m_Text.AppendFormat(L" -> [%s] ", rgFilterInfo.achName))
        return false;
    // The media type is read from this pin, not from the peer.
    return GetPinMediaType(pPin, clsidFilter);
}

bool CFilterChainParser::GetPinMediaType(IPin* pPin, REFCLSID clsidFilter)
{
    AM_MEDIA_TYPE mt = {};
    HRESULT hr = pPin->ConnectionMediaType(&mt);
    // Disconnected since ConnectedTo: the line still ends.
    if (hr == VFW_E_NOT_CONNECTED)
        return m_Text.Append(L"\r\n");
    if (FAILED(hr))
        return m_Text.AppendFormat(
            L"\r\n###Err### CFilterChainParser::GetPinMediaType(): pPin->ConnectionMediaType()=0x%X\r\n", UINT(hr));
    WCHAR szType[256];
    // The description is built into a stack buffer before the media type is freed, so it can still
    // be appended afterwards.
    ParseMediaType(&mt, szType, ARRAYSIZE(szType), true);
    // Clearing pbFormat and cbFormat after ParseMediaType has read them makes
    // MediaTypeFreeContents leave that filter's format block alone.
    if (clsidFilter == CLSID_FormatOwningFilter)
    {
        mt.pbFormat = nullptr;
        mt.cbFormat = 0;
    }
    MediaTypeFreeContents(&mt);
    return m_Text.Append(szType);
}
