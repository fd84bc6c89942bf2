#include "pages/AudioSourcePP.h"

#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "diagnostics/DSTrace.h"
#include "filter/Waveform.h"
#include "pages/ErrorBox.h"
#include "pages/FrequencyScale.h"

namespace
{
const int kAmplitudeMin = -96;
const int kChannelsMax = 32;
const int kBitsMin = 8;
const int kBitsMax = 32;
// Room for any int the edits may hold; longer text is no number the page reads.
const int kNumberCch = 16;
const int kDefaultFreq = 1000;

// The edit's text if it is short enough to be a number the page reads, or false.
bool ReadEditText(HWND hDlg, int nId, wchar_t (&sz)[kNumberCch])
{
    HWND hEdit = ::GetDlgItem(hDlg, nId);
    int cch = ::GetWindowTextLengthW(hEdit);
    if (cch <= 0 || cch >= kNumberCch)
        return false;
    ::GetWindowTextW(hEdit, sz, kNumberCch);
    return true;
}

// The edit's text as a whole signed number, or false.
bool ReadEditNumber(HWND hDlg, int nId, int& n)
{
    wchar_t sz[kNumberCch] = {};
    if (!ReadEditText(hDlg, nId, sz))
        return false;
    wchar_t* pEnd = nullptr;
    long long ll = wcstoll(sz, &pEnd, 10);
    if (pEnd == sz || *pEnd != 0 || ll < INT_MIN || ll > INT_MAX)
        return false;
    n = int(ll);
    return true;
}

// The edit's text as a whole unsigned 32-bit number (digits only), or false.
bool ReadEditUnsigned(HWND hDlg, int nId, ULONG& n)
{
    wchar_t sz[kNumberCch] = {};
    if (!ReadEditText(hDlg, nId, sz))
        return false;
    if (sz[0] < L'0' || sz[0] > L'9')
        return false;
    wchar_t* pEnd = nullptr;
    unsigned long long ull = wcstoull(sz, &pEnd, 10);
    if (*pEnd != 0 || ull > 0xFFFFFFFFull)
        return false;
    n = ULONG(ull);
    return true;
}

// The edit's text as a whole decimal number of seconds (a point for the fraction), or false.
bool ReadEditSeconds(HWND hDlg, int nId, double& d)
{
    wchar_t sz[kNumberCch] = {};
    if (!ReadEditText(hDlg, nId, sz))
        return false;
    wchar_t* pEnd = nullptr;
    double dRead = wcstod(sz, &pEnd);
    if (pEnd == sz || *pEnd != 0 || !isfinite(dRead))
        return false;
    d = dRead;
    return true;
}

bool TakesFrequency(TonewellWave eWave)
{
    return eWave == eTonewellSine || eWave == eTonewellTriangle || eWave == eTonewellSawtooth;
}

bool IsNoise(TonewellWave eWave)
{
    return eWave == eTonewellWhiteNoise || eWave == eTonewellPinkNoise;
}

bool BelowHalfRate(int nFreq, int nRate)
{
    return 2 * LONGLONG(nFreq) < LONGLONG(nRate);
}

void DefaultBeep()
{
    ::MessageBeep(MB_OK);
}

void AddString(HWND hCombo, LPCWSTR psz)
{
    ::SendMessageW(hCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(psz));
}

void AddNumber(HWND hCombo, int n)
{
    wchar_t sz[16];
    swprintf(sz, 16, L"%i", n);
    AddString(hCombo, sz);
}
}

const int CAudioSourcePP::s_arrFreq[8] = {48000, 44100, 32000, 24000, 22050, 16000, 11025, 8000};

CAudioSourcePP::CAudioSourcePP()
    : m_nBitsPerSample(16),
      m_nChannels(2),
      m_szMask(),
      m_nSamplesPerSec(48000),
      m_nMaxFreq(0),
      m_nTopFreq(0),
      m_nCurrentChannel(0),
      m_bInitialized(false),
      m_bFormatDirty(false),
      m_bShowingWave(false)
{
    m_nTitleId = IDS_TONEWELL_DESC;
    m_nHelpFileId = IDS_HELPFILE;
    m_nDocStringId = IDS_DOCSTRING;
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CAudioSourcePP::Activate(HWND hWndParent, LPCRECT pRect, BOOL bModal)
{
    // The dialog's up-down controls need their window class before the dialog is made.
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_UPDOWN_CLASS | ICC_BAR_CLASSES};
    BOOL bRet = InitCommonControlsEx(&icc);
    DS_ASSERT(bRet);
    return IPropertyPageImpl<CAudioSourcePP>::Activate(hWndParent, pRect, bModal);
}

// Objects given anew: the next activation reads the format from the new first object, and
// nothing of an object the host has taken away is kept.
COM_DECLSPEC_NOTHROW STDMETHODIMP CAudioSourcePP::SetObjects(ULONG nObjects, IUnknown** ppUnk)
{
    HRESULT hr = IPropertyPageImpl<CAudioSourcePP>::SetObjects(nObjects, ppUnk);
    if (SUCCEEDED(hr))
    {
        m_spGenerator.Release();
        m_spWaves.Release();
    }
    return hr;
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CAudioSourcePP::Apply()
{
    DebugTrace(atlTraceGeneral, 2, L"CAudioSourcePP::Apply()\n");
    if (!m_spGenerator)
        return E_FAIL;
    if (!m_bDirty)
        return S_OK;
    // Every wave to send is checked at the rate it will play at before the format goes out,
    // so that a refused wave leaves the format as it was too.
    HRESULT hr = S_OK;
    for (int n = 0; n < m_nChannels && SUCCEEDED(hr); ++n)
        if (!SameWave(m_aWave[n], m_aFilterWave[n]) && !WaveFits(m_aWave[n], m_nSamplesPerSec))
            hr = E_INVALIDARG;
    if (SUCCEEDED(hr) && m_bFormatDirty)
    {
        int nMask = m_nChannels > 2 ? int(wcstoul(m_szMask, nullptr, 16)) : 0;
        hr = m_spGenerator->SetParameters(m_nBitsPerSample, m_nChannels, nMask, m_nSamplesPerSec);
    }
    if (SUCCEEDED(hr))
        hr = ApplyWaves();
    if (FAILED(hr))
        ShowErrorBox(m_hWnd, L"Can't change properties", L"Tonewell", hr, MB_ICONERROR);
    // The controls show what the filter holds now, accepted or not.
    ReadFormat();
    FillFormatControls();
    ReadWaves();
    ShowWave();
    // Showing what the filter holds sends nothing back to it.
    m_bShowingWave = true;
    ShowFrequency();
    m_bShowingWave = false;
    if (SUCCEEDED(hr))
    {
        m_bFormatDirty = false;
        SetDirty(false);
    }
    return S_OK;
}

void CAudioSourcePP::SetMaskText(int nChannels, int nMask)
{
    if (nChannels > 2)
        swprintf(m_szMask, ARRAYSIZE(m_szMask), L"%X", unsigned(nMask));
    else
        m_szMask[0] = 0;
}

BOOL CAudioSourcePP::ProcessDialogMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult)
{
    switch (uMsg)
    {
    case WM_INITDIALOG:
        lResult = OnInitDialog();
        return TRUE;
    case WM_HSCROLL:
        if (!m_bInitialized)
            return FALSE;
        if (reinterpret_cast<HWND>(lParam) != GetDlgItem(IDC_FREQ_SLIDER) &&
            reinterpret_cast<HWND>(lParam) != GetDlgItem(IDC_AMP_SLIDER))
            return FALSE;
        OnSliderMoved(reinterpret_cast<HWND>(lParam), wParam);
        return TRUE;
    case WM_NOTIFY:
    {
        auto* pHdr = reinterpret_cast<NMHDR*>(lParam);
        if (pHdr->idFrom == IDC_FREQ_SPIN && pHdr->code == UDN_DELTAPOS)
        {
            if (m_bInitialized)
                OnFrequencySpin(reinterpret_cast<NMUPDOWN*>(lParam));
            lResult = FALSE;  // the move is allowed
            return TRUE;
        }
        if ((pHdr->idFrom == IDC_FREQ_SLIDER || pHdr->idFrom == IDC_AMP_SLIDER) && pHdr->code == NM_CUSTOMDRAW)
        {
            lResult = OnSliderDraw(reinterpret_cast<NMCUSTOMDRAW*>(lParam));
            return TRUE;
        }
        return FALSE;
    }
    case WM_COMMAND:
    {
        int nId = LOWORD(wParam);
        int nCode = HIWORD(wParam);
        bool bEdit = nCode == EN_CHANGE && (nId == IDC_FREQ || nId == IDC_AMP || nId == IDC_MASK);
        bool bList = nCode == CBN_SELCHANGE && (nId == IDC_CHANNEL || nId == IDC_CHANNELS || nId == IDC_RATE ||
                                                nId == IDC_BITS);
        bool bWaveEdit = nCode == EN_CHANGE && (nId == IDC_SEED || nId == IDC_SWEEP_START || nId == IDC_SWEEP_END ||
                                                nId == IDC_SWEEP_SECONDS);
        bool bWaveOption = (nCode == CBN_SELCHANGE && nId == IDC_SWEEP_LAW) ||
                           (nCode == BN_CLICKED && nId == IDC_SWEEP_REPEAT);
        bool bWave = nCode == CBN_SELCHANGE && nId == IDC_WAVE;
        if (!bEdit && !bList && !bWaveEdit && !bWaveOption && !bWave)
            return FALSE;
        if (!m_bInitialized)
            return TRUE;
        if (bWave)
            OnWaveChosen();
        else if (bWaveEdit)
            OnWaveNumberTyped(nId);
        else if (bWaveOption)
            OnWaveOptionChosen(nId);
        else if (nId == IDC_FREQ)
            OnFrequencyTyped();
        else if (nId == IDC_AMP)
            OnAmplitudeTyped();
        else if (nId == IDC_CHANNEL)
            OnChannelChosen();
        else
            OnFormatChanged(nId);
        return TRUE;
    }
    case WM_DESTROY:
        m_bInitialized = false;
        return FALSE;
    }
    return FALSE;
}

void CAudioSourcePP::ReadFormat()
{
    int nBits = 0, nChannels = 0, nMask = 0, nRate = 0;
    HRESULT hr = m_spGenerator->GetParameters(&nBits, &nChannels, &nMask, &nRate);
    DS_ASSERT(hr == S_OK);
    if (hr == S_OK)
    {
        m_nBitsPerSample = nBits;
        m_nChannels = nChannels;
        m_nSamplesPerSec = nRate;
        SetMaskText(nChannels, nMask);
    }
}

LRESULT CAudioSourcePP::OnInitDialog()
{
    if (!m_spGenerator)
    {
        HRESULT hr = E_NOINTERFACE;
        if (m_nObjects > 0 && m_ppUnk[0] != nullptr)
            hr = m_ppUnk[0]->QueryInterface(IID_ICRVTonewell, reinterpret_cast<void**>(&m_spGenerator));
        if (FAILED(hr) || !m_spGenerator)
        {
            DebugTrace(atlTraceGeneral, 2, L"###Err### CAudioSourcePP::OnInitDialog(): m_ppUnk[0]->QI()=0x%X\n", hr);
            m_spGenerator.Release();
        }
        else
        {
            // Without the wave interface the page offers the kinds of the frequency code.
            m_ppUnk[0]->QueryInterface(IID_ICRVTonewellWaves, reinterpret_cast<void**>(&m_spWaves));
            ReadFormat();
            ReadWaves();
        }
    }
    // A later activation shows the page's own values, changes not yet applied included.
    FillFormatControls();
    FillWaveLists();
    ShowWave();

    HWND hFreq = CreateSlider(IDC_FREQ_SLIDER, IDC_FREQ_PLACE);
    ::SendMessageW(hFreq, TBM_SETRANGEMIN, FALSE, 0);
    ::SendMessageW(hFreq, TBM_SETRANGEMAX, FALSE, FREQ_SLIDER_MAX);
    ::SendMessageW(hFreq, TBM_SETPAGESIZE, 0, 1);
    for (int nTick : {1, 10, 19, 28, 37})
        ::SendMessageW(hFreq, TBM_SETTIC, 0, nTick);
    ShowFrequency();

    HWND hAmp = CreateSlider(IDC_AMP_SLIDER, IDC_AMP_PLACE);
    ::SendMessageW(hAmp, TBM_SETRANGEMIN, FALSE, kAmplitudeMin);
    ::SendMessageW(hAmp, TBM_SETRANGEMAX, FALSE, 0);
    ::SendMessageW(hAmp, TBM_SETPAGESIZE, 0, 1);
    for (int nTick = -90; nTick <= 0; nTick += 10)
        ::SendMessageW(hAmp, TBM_SETTIC, 0, nTick);
    ::SendDlgItemMessageW(m_hWnd, IDC_AMP_SPIN, UDM_SETRANGE, 0, MAKELPARAM(0, WORD(kAmplitudeMin)));
    ShowAmplitude();

    m_bInitialized = true;
    return TRUE;
}

// A trackbar exactly over the place its sunken static marks, which it takes over in the tab order.
HWND CAudioSourcePP::CreateSlider(int nId, int nPlaceId)
{
    HWND hPlace = GetDlgItem(nPlaceId);
    RECT rc = {};
    ::GetWindowRect(hPlace, &rc);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rc), 2);
    HWND hWnd = ::CreateWindowExW(0, TRACKBAR_CLASSW, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | TBS_TOP |
                                  TBS_ENABLESELRANGE, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, m_hWnd,
                                  reinterpret_cast<HMENU>(INT_PTR(nId)), ComResourceInstance(), nullptr);
    DS_ASSERT(::IsWindow(hWnd));
    HWND hBefore = ::GetWindow(hPlace, GW_HWNDPREV);
    ::SetWindowPos(hWnd, hBefore != nullptr ? hBefore : HWND_TOP, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // Siblings do not clip each other: the place would paint over the slider.
    ::ShowWindow(hPlace, SW_HIDE);
    // Wine's trackbar keeps its default thumb length whatever its height, and the place is
    // too low for it: a thumb that would hang out below the slider is shortened to fit.
    RECT rcThumb = {}, rcClient = {};
    ::SendMessageW(hWnd, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&rcThumb));
    ::GetClientRect(hWnd, &rcClient);
    if (rcThumb.bottom > rcClient.bottom)
    {
        int nLength = int(::SendMessageW(hWnd, TBM_GETTHUMBLENGTH, 0, 0)) - (rcThumb.bottom - rcClient.bottom);
        ::SetWindowLongPtrW(hWnd, GWL_STYLE, ::GetWindowLongPtrW(hWnd, GWL_STYLE) | TBS_FIXEDLENGTH);
        ::SendMessageW(hWnd, TBM_SETTHUMBLENGTH, WPARAM(nLength), 0);
    }
    return hWnd;
}

void CAudioSourcePP::FillFormatControls()
{
    if (!m_spGenerator)
        return;
    ::SetDlgItemTextW(m_hWnd, IDC_MASK, m_szMask);
    ::EnableWindow(GetDlgItem(IDC_MASK), m_nChannels >= 3);

    HWND hChannels = GetDlgItem(IDC_CHANNELS);
    ::SendMessageW(hChannels, CB_RESETCONTENT, 0, 0);
    AddString(hChannels, L"Mono");
    AddString(hChannels, L"Stereo");
    for (int n = 3; n <= kChannelsMax; ++n)
        AddNumber(hChannels, n);
    ::SendMessageW(hChannels, CB_SETCURSEL, WPARAM(m_nChannels - 1), 0);

    if (m_nCurrentChannel >= m_nChannels)
        m_nCurrentChannel = 0;
    HWND hChannel = GetDlgItem(IDC_CHANNEL);
    ::SendMessageW(hChannel, CB_RESETCONTENT, 0, 0);
    AddString(hChannel, L"All channels");
    for (int n = 1; n <= m_nChannels; ++n)
        AddNumber(hChannel, n);
    ::SendMessageW(hChannel, CB_SETCURSEL, WPARAM(m_nCurrentChannel) + 1, 0);

    m_nMaxFreq = m_nSamplesPerSec / 2;
    m_nTopFreq = TopFrequency(m_nSamplesPerSec);
    HWND hRate = GetDlgItem(IDC_RATE);
    ::SendMessageW(hRate, CB_RESETCONTENT, 0, 0);
    int nRateItem = -1;
    for (int i = 0; i < int(ARRAYSIZE(s_arrFreq)); ++i)
    {
        AddNumber(hRate, s_arrFreq[i]);
        if (s_arrFreq[i] == m_nSamplesPerSec)
            nRateItem = i;
    }
    ::SendMessageW(hRate, CB_SETCURSEL, WPARAM(nRateItem), 0);

    HWND hBits = GetDlgItem(IDC_BITS);
    ::SendMessageW(hBits, CB_RESETCONTENT, 0, 0);
    for (int n = kBitsMin; n <= kBitsMax; ++n)
        AddNumber(hBits, n);
    ::SendMessageW(hBits, CB_SETCURSEL, WPARAM(m_nBitsPerSample - kBitsMin), 0);
}

void CAudioSourcePP::ShowFrequency()
{
    if (!m_spGenerator)
        return;
    DS_ASSERT(m_nMaxFreq > 0);
    // The page's frequency: a sine's is the filter's, set as it is typed.
    int nFreq = m_aWave[ShownChannel()].nFreq;
    if (nFreq < 0)
        nFreq = 0;
    if (nFreq > m_nTopFreq)
        nFreq = m_nTopFreq;
    HWND hSlider = GetDlgItem(IDC_FREQ_SLIDER);
    ::SendMessageW(hSlider, TBM_SETPOS, TRUE, FreqToPos(nFreq, m_nMaxFreq));
    ::SetDlgItemInt(m_hWnd, IDC_FREQ, UINT(nFreq), FALSE);
    // Drawn again, so that the usable part of the track follows the rate.
    ::EnableWindow(hSlider, FALSE);
    ::EnableWindow(hSlider, TakesFrequency(m_aWave[ShownChannel()].eWave));
    ::SendDlgItemMessageW(m_hWnd, IDC_FREQ_SPIN, UDM_SETRANGE, 0, MAKELPARAM(m_nTopFreq, 0));
}

void CAudioSourcePP::ShowAmplitude()
{
    if (!m_spGenerator)
        return;
    double dAmplitude = 0;
    HRESULT hr = m_spGenerator->GetAmplitude(ShownChannel(), &dAmplitude);
    DS_ASSERT(hr == S_OK);
    if (hr != S_OK)
        return;
    int nAmplitude = int(dAmplitude - 0.5);
    if (nAmplitude < kAmplitudeMin)
        nAmplitude = kAmplitudeMin;
    ::SendDlgItemMessageW(m_hWnd, IDC_AMP_SLIDER, TBM_SETPOS, TRUE, nAmplitude);
    ::SetDlgItemInt(m_hWnd, IDC_AMP, UINT(nAmplitude), TRUE);
}

void CAudioSourcePP::OnSliderMoved(HWND hSlider, WPARAM wParam)
{
    // While the thumb is dragged the message carries its place; the slider may not be there yet.
    int nPos = LOWORD(wParam) == TB_THUMBTRACK ? int(short(HIWORD(wParam)))
                                               : int(::SendMessageW(hSlider, TBM_GETPOS, 0, 0));
    if (hSlider == GetDlgItem(IDC_FREQ_SLIDER))
    {
        // From the first position at or above half the rate on, the highest frequency the
        // filter keeps: half the rate itself is refused.
        int nFreq = nPos >= FreqToPos(m_nMaxFreq, m_nMaxFreq) ? m_nTopFreq : PosToFreq(nPos);
        ::SetDlgItemInt(m_hWnd, IDC_FREQ, UINT(nFreq), FALSE);
    }
    else
        ::SetDlgItemInt(m_hWnd, IDC_AMP, UINT(nPos), TRUE);
}

void CAudioSourcePP::OnFrequencySpin(NMUPDOWN* pUpDown)
{
    pUpDown->iDelta = SpinStep(pUpDown->iPos, pUpDown->iDelta);
}

template <typename TValue>
HRESULT CAudioSourcePP::SetOnChosenChannels(HRESULT (STDMETHODCALLTYPE ICRVTonewell::*pfnSet)(int, TValue),
                                            TValue value)
{
    if (m_nCurrentChannel >= 0)
        return (m_spGenerator->*pfnSet)(m_nCurrentChannel, value);
    HRESULT hr = S_OK;
    for (int n = 0; n < m_nChannels && SUCCEEDED(hr); ++n)
        hr = (m_spGenerator->*pfnSet)(n, value);
    return hr;
}

void CAudioSourcePP::OnFrequencyTyped()
{
    // A kind chosen fills the edit without sending: the kind waits for Apply.
    if (!m_spGenerator || m_bShowingWave)
        return;
    const TonewellWave eShown = m_aWave[ShownChannel()].eWave;
    // The edit of a kind without a frequency only shows; the page fills it.
    if (!TakesFrequency(eShown))
        return;
    int nFreq = 0;
    // A sine's frequency goes to the filter at once, 0 for a constant level as the code has
    // it; a triangle's or sawtooth's waits for Apply with its kind.
    const int nLowest = eShown == eTonewellSine ? 0 : 1;
    bool bRead = ReadEditNumber(m_hWnd, IDC_FREQ, nFreq) && nFreq >= nLowest && nFreq <= m_nTopFreq;
    if (bRead && eShown == eTonewellSine)
    {
        HRESULT hr = SetOnChosenChannels(&ICRVTonewell::SetFrequency, nFreq);
        SetSineFrequency(nFreq);
        bRead = SUCCEEDED(hr);
    }
    else if (bRead)
    {
        bool bChanged = false;
        ForChosenWaves([nFreq, &bChanged](CChannelWave& wave) {
            bChanged = bChanged || (TakesFrequency(wave.eWave) && wave.nFreq != nFreq);
            if (TakesFrequency(wave.eWave))
                wave.nFreq = nFreq;
        });
        if (bChanged)
            SetDirty(true);
    }
    if (!bRead)
    {
        DefaultBeep();
        return;
    }
    ::SendDlgItemMessageW(m_hWnd, IDC_FREQ_SLIDER, TBM_SETPOS, TRUE, FreqToPos(nFreq, m_nMaxFreq));
}

void CAudioSourcePP::SetSineFrequency(int nFreq)
{
    // The channels now play what the frequency code says (0 Hz: a constant level, which the
    // page keeps as a sine of 0 Hz while it is edited); the page follows them.
    const int nFirst = m_nCurrentChannel < 0 ? 0 : m_nCurrentChannel;
    const int nEnd = m_nCurrentChannel < 0 ? m_nChannels : m_nCurrentChannel + 1;
    for (int n = nFirst; n < nEnd; ++n)
    {
        if (FAILED(ReadWave(n, m_aFilterWave[n])))
            continue;
        m_aWave[n].eWave = eTonewellSine;
        m_aWave[n].nFreq = nFreq;
    }
}

void CAudioSourcePP::OnAmplitudeTyped()
{
    if (!m_spGenerator)
        return;
    int nAmplitude = 0;
    if (!ReadEditNumber(m_hWnd, IDC_AMP, nAmplitude) || nAmplitude < kAmplitudeMin || nAmplitude > 0 ||
        FAILED(SetOnChosenChannels(&ICRVTonewell::SetAmplitude, double(nAmplitude))))
    {
        DefaultBeep();
        return;
    }
    ::SendDlgItemMessageW(m_hWnd, IDC_AMP_SLIDER, TBM_SETPOS, TRUE, nAmplitude);
}

void CAudioSourcePP::OnChannelChosen()
{
    int nItem = int(::SendDlgItemMessageW(m_hWnd, IDC_CHANNEL, CB_GETCURSEL, 0, 0));
    if (nItem == CB_ERR)
        return;
    DS_ASSERT(nItem - 1 <= kChannelsMax);
    m_nCurrentChannel = nItem - 1;
    // Channels without a change of the page's show what the filter holds now.
    for (int n = 0; n < m_nChannels; ++n)
        if ((m_nCurrentChannel < 0 || n == m_nCurrentChannel) && SameWave(m_aWave[n], m_aFilterWave[n]) &&
            SUCCEEDED(ReadWave(n, m_aFilterWave[n])))
            m_aWave[n] = m_aFilterWave[n];
    ShowWave();
    // Showing writes into the edits, which sets the shown values on the chosen channels.
    ShowFrequency();
    ShowAmplitude();
}

void CAudioSourcePP::OnFormatChanged(int nId)
{
    if (nId == IDC_MASK)
        ::GetDlgItemTextW(m_hWnd, IDC_MASK, m_szMask, ARRAYSIZE(m_szMask));
    else
    {
        int nItem = int(::SendDlgItemMessageW(m_hWnd, nId, CB_GETCURSEL, 0, 0));
        if (nItem == CB_ERR)
            return;
        if (nId == IDC_CHANNELS)
        {
            DS_ASSERT(nItem < kChannelsMax);
            m_nChannels = nItem + 1;
            // The mask is for the count chosen: it can be typed before the count is applied.
            ::EnableWindow(GetDlgItem(IDC_MASK), m_nChannels >= 3);
        }
        else if (nId == IDC_RATE)
        {
            DS_ASSERT(nItem < int(ARRAYSIZE(s_arrFreq)));
            if (nItem >= int(ARRAYSIZE(s_arrFreq)))
                return;
            m_nSamplesPerSec = s_arrFreq[nItem];
        }
        else
        {
            DS_ASSERT(nItem <= kBitsMax - kBitsMin);
            m_nBitsPerSample = nItem + kBitsMin;
        }
    }
    m_bFormatDirty = true;
    SetDirty(true);
}

// Short black strokes at the ticks the slider holds; its two ends get none. The places are
// worked out from the slider's channel, thumb and range: some trackbars report wrong places
// for ranges below zero.
void CAudioSourcePP::DrawTicks(HWND hSlider, HDC hdc)
{
    RECT rcChannel = {}, rcThumb = {};
    ::SendMessageW(hSlider, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&rcChannel));
    ::SendMessageW(hSlider, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&rcThumb));
    int nMin = int(::SendMessageW(hSlider, TBM_GETRANGEMIN, 0, 0));
    int nMax = int(::SendMessageW(hSlider, TBM_GETRANGEMAX, 0, 0));
    if (nMax <= nMin)
        return;
    int cxThumb = rcThumb.right - rcThumb.left;
    int cxTravel = (rcChannel.right - rcChannel.left) - cxThumb;
    int nTicks = int(::SendMessageW(hSlider, TBM_GETNUMTICS, 0, 0));
    HGDIOBJ hOld = ::SelectObject(hdc, ::GetStockObject(BLACK_PEN));
    for (int i = 0; i < nTicks - 2; ++i)
    {
        int nTick = int(::SendMessageW(hSlider, TBM_GETTIC, WPARAM(i), 0));
        if (nTick < nMin || nTick > nMax)
            continue;
        int x = rcChannel.left + cxThumb / 2 + MulDiv(nTick - nMin, cxTravel, nMax - nMin);
        ::MoveToEx(hdc, x, 5, nullptr);
        ::LineTo(hdc, x, 9);
    }
    ::SelectObject(hdc, hOld);
}

LRESULT CAudioSourcePP::OnSliderDraw(NMCUSTOMDRAW* pDraw)
{
    if (pDraw->dwDrawStage == CDDS_PREPAINT)
        return CDRF_NOTIFYITEMDRAW;
    bool bFrequency = pDraw->hdr.idFrom == IDC_FREQ_SLIDER;
    if (pDraw->dwDrawStage == CDDS_ITEMPREPAINT && pDraw->dwItemSpec == TBCD_CHANNEL && bFrequency)
        return CDRF_NOTIFYPOSTPAINT;
    if (pDraw->dwDrawStage == CDDS_ITEMPOSTPAINT && pDraw->dwItemSpec == TBCD_CHANNEL && bFrequency)
    {
        // Only the part of the track up to the highest usable position stays.
        int nMax = int(::SendMessageW(pDraw->hdr.hwndFrom, TBM_GETRANGEMAX, 0, 0));
        int nTop = FreqToPos(m_nMaxFreq, m_nMaxFreq);
        if (nMax > 0 && nTop < nMax)
        {
            RECT rc = pDraw->rc;
            rc.left += (pDraw->rc.right - pDraw->rc.left) * nTop / nMax + 1;
            ::FillRect(pDraw->hdc, &rc, ::GetSysColorBrush(COLOR_BTNFACE));
            HGDIOBJ hOld = ::SelectObject(pDraw->hdc, ::CreatePen(PS_SOLID, 1, ::GetSysColor(COLOR_BTNHIGHLIGHT)));
            ::MoveToEx(pDraw->hdc, rc.left, rc.top, nullptr);
            ::LineTo(pDraw->hdc, rc.left, rc.bottom);
            ::DeleteObject(::SelectObject(pDraw->hdc, hOld));
        }
        return CDRF_DODEFAULT;
    }
    if (pDraw->dwDrawStage == CDDS_ITEMPREPAINT && pDraw->dwItemSpec == TBCD_TICS)
    {
        DrawTicks(pDraw->hdr.hwndFrom, pDraw->hdc);
        return CDRF_SKIPDEFAULT;
    }
    return CDRF_DODEFAULT;
}

namespace
{
// A sine of 0 Hz is the constant level, as the frequency code has it.
TonewellWave KindOf(TonewellWave eWave, int nFreq)
{
    return eWave == eTonewellSine && nFreq == 0 ? eTonewellConstant : eWave;
}

// The kind a frequency code stands for, and back; -1 is the square wave.
TonewellWave KindOfCode(int nCode)
{
    return nCode == 0 ? eTonewellConstant : nCode == -1 ? eTonewellSquare : eTonewellSine;
}

int CodeOf(TonewellWave eWave, int nFreq)
{
    return eWave == eTonewellConstant ? 0 : eWave == eTonewellSquare ? -1 : nFreq;
}
}

bool CAudioSourcePP::SameWave(const CChannelWave& a, const CChannelWave& b)
{
    const TonewellWave eKind = KindOf(a.eWave, a.nFreq);
    if (eKind != KindOf(b.eWave, b.nFreq))
        return false;
    if (TakesFrequency(eKind))
        return a.nFreq == b.nFreq;
    if (IsNoise(eKind))
        return a.nSeed == b.nSeed;
    if (eKind == eTonewellSweep)
        return a.nStartHz == b.nStartHz && a.nEndHz == b.nEndHz && a.dSeconds == b.dSeconds && a.eLaw == b.eLaw &&
               (a.bRepeat != FALSE) == (b.bRepeat != FALSE);
    return true;
}

bool CAudioSourcePP::WaveFits(const CChannelWave& wave, int nRate)
{
    const TonewellWave eKind = KindOf(wave.eWave, wave.nFreq);
    if (TakesFrequency(eKind))
        return wave.nFreq >= 1 && BelowHalfRate(wave.nFreq, nRate);
    if (eKind != eTonewellSweep)
        return eKind >= eTonewellSine && eKind <= eTonewellSweep;
    // A logarithmic sweep cannot start or end at 0 Hz; the time must hold a frame.
    const int nLowest = wave.eLaw == eTonewellLogarithmic ? 1 : 0;
    return (wave.eLaw == eTonewellLinear || wave.eLaw == eTonewellLogarithmic) && wave.nStartHz >= nLowest &&
           wave.nEndHz >= nLowest && BelowHalfRate(wave.nStartHz, nRate) && BelowHalfRate(wave.nEndHz, nRate) &&
           wave.dSeconds > 0.0 && wave.dSeconds <= CSweep::MAX_SECONDS && floor(wave.dSeconds * nRate + 0.5) >= 1.0;
}

HRESULT CAudioSourcePP::ReadWave(int nChannel, CChannelWave& wave) const
{
    wave = CChannelWave();
    if (!m_spWaves)
    {
        int nCode = 0;
        HRESULT hr = m_spGenerator->GetFrequency(nChannel, &nCode);
        if (SUCCEEDED(hr))
        {
            wave.eWave = KindOfCode(nCode);
            wave.nFreq = nCode > 0 ? nCode : 0;
        }
        return hr;
    }
    HRESULT hr = m_spWaves->GetWave(nChannel, &wave.eWave, &wave.nFreq);
    if (SUCCEEDED(hr))
        hr = m_spWaves->GetSeed(nChannel, &wave.nSeed);
    if (SUCCEEDED(hr))
        hr = m_spWaves->GetSweep(nChannel, &wave.nStartHz, &wave.nEndHz, &wave.dSeconds, &wave.eLaw, &wave.bRepeat);
    return hr;
}

HRESULT CAudioSourcePP::WriteWave(int nChannel, const CChannelWave& wave) const
{
    const TonewellWave eKind = KindOf(wave.eWave, wave.nFreq);
    if (!m_spWaves)
    {
        if (eKind > eTonewellSquare)
            return E_INVALIDARG;
        return m_spGenerator->SetFrequency(nChannel, CodeOf(eKind, wave.nFreq));
    }
    if (eKind == eTonewellSweep)
        return m_spWaves->SetSweep(nChannel, wave.nStartHz, wave.nEndHz, wave.dSeconds, wave.eLaw, wave.bRepeat);
    HRESULT hr = IsNoise(eKind) ? m_spWaves->SetSeed(nChannel, wave.nSeed) : S_OK;
    if (SUCCEEDED(hr))
        hr = m_spWaves->SetWave(nChannel, eKind, TakesFrequency(eKind) ? wave.nFreq : 0);
    return hr;
}

void CAudioSourcePP::RestoreWave(int nChannel, const CChannelWave& wave) const
{
    if (m_spWaves)
    {
        m_spWaves->SetSeed(nChannel, wave.nSeed);
        m_spWaves->SetSweep(nChannel, wave.nStartHz, wave.nEndHz, wave.dSeconds, wave.eLaw, wave.bRepeat);
    }
    HRESULT hr = WriteWave(nChannel, wave);
    DS_ASSERT(SUCCEEDED(hr));
}

void CAudioSourcePP::ReadWaves()
{
    for (int n = 0; n < kMaxChannels; ++n)
    {
        m_aFilterWave[n] = CChannelWave();
        if (n < m_nChannels)
        {
            HRESULT hr = ReadWave(n, m_aFilterWave[n]);
            DS_ASSERT(hr == S_OK);
        }
        m_aWave[n] = m_aFilterWave[n];
    }
}

HRESULT CAudioSourcePP::ApplyWaves()
{
    int nSent = 0;
    HRESULT hr = S_OK;
    for (; nSent < m_nChannels; ++nSent)
    {
        if (SameWave(m_aWave[nSent], m_aFilterWave[nSent]))
            continue;
        hr = WriteWave(nSent, m_aWave[nSent]);
        if (FAILED(hr))
            break;
    }
    if (FAILED(hr))
    {
        // Nothing half-applied: the channels sent before the refusal get their waves back.
        for (int n = 0; n <= nSent; ++n)
            if (!SameWave(m_aWave[n], m_aFilterWave[n]))
                RestoreWave(n, m_aFilterWave[n]);
    }
    return hr;
}

template <typename TFn>
void CAudioSourcePP::ForChosenWaves(TFn fn)
{
    if (m_nCurrentChannel >= 0)
    {
        fn(m_aWave[m_nCurrentChannel]);
        return;
    }
    for (int n = 0; n < m_nChannels; ++n)
        fn(m_aWave[n]);
}

void CAudioSourcePP::FillWaveLists()
{
    if (!m_spGenerator)
        return;
    HWND hWave = GetDlgItem(IDC_WAVE);
    ::SendMessageW(hWave, CB_RESETCONTENT, 0, 0);
    wchar_t sz[64];
    for (int i = 0; i < WaveKinds(); ++i)
        if (::LoadStringW(ComResourceInstance(), IDS_WAVE_SINE + i, sz, ARRAYSIZE(sz)) > 0)
            AddString(hWave, sz);
    HWND hLaw = GetDlgItem(IDC_SWEEP_LAW);
    ::SendMessageW(hLaw, CB_RESETCONTENT, 0, 0);
    for (int nId : {IDS_LAW_LINEAR, IDS_LAW_LOGARITHMIC})
        if (::LoadStringW(ComResourceInstance(), nId, sz, ARRAYSIZE(sz)) > 0)
            AddString(hLaw, sz);
}

void CAudioSourcePP::ShowWave()
{
    if (!m_spGenerator)
        return;
    const CChannelWave& wave = m_aWave[ShownChannel()];
    // Filling the controls is no change of the person's.
    m_bShowingWave = true;
    ::SendDlgItemMessageW(m_hWnd, IDC_WAVE, CB_SETCURSEL, WPARAM(wave.eWave), 0);
    wchar_t sz[32];
    swprintf(sz, ARRAYSIZE(sz), L"%lu", static_cast<unsigned long>(wave.nSeed));
    ::SetDlgItemTextW(m_hWnd, IDC_SEED, sz);
    ::SetDlgItemInt(m_hWnd, IDC_SWEEP_START, UINT(wave.nStartHz), TRUE);
    ::SetDlgItemInt(m_hWnd, IDC_SWEEP_END, UINT(wave.nEndHz), TRUE);
    swprintf(sz, ARRAYSIZE(sz), L"%g", wave.dSeconds);
    ::SetDlgItemTextW(m_hWnd, IDC_SWEEP_SECONDS, sz);
    ::SendDlgItemMessageW(m_hWnd, IDC_SWEEP_LAW, CB_SETCURSEL, WPARAM(wave.eLaw), 0);
    ::CheckDlgButton(m_hWnd, IDC_SWEEP_REPEAT, wave.bRepeat ? BST_CHECKED : BST_UNCHECKED);
    m_bShowingWave = false;
    EnableWaveControls(wave.eWave);
}

void CAudioSourcePP::EnableWaveControls(TonewellWave eWave)
{
    ::EnableWindow(GetDlgItem(IDC_WAVE), TRUE);
    for (int nId : {IDC_FREQ_SLIDER, IDC_FREQ, IDC_FREQ_SPIN})
        ::EnableWindow(GetDlgItem(nId), TakesFrequency(eWave));
    ::EnableWindow(GetDlgItem(IDC_SEED), IsNoise(eWave));
    for (int nId : {IDC_SWEEP_START, IDC_SWEEP_END, IDC_SWEEP_SECONDS, IDC_SWEEP_LAW, IDC_SWEEP_REPEAT})
        ::EnableWindow(GetDlgItem(nId), eWave == eTonewellSweep);
}

void CAudioSourcePP::OnWaveChosen()
{
    if (!m_spGenerator || m_bShowingWave)
        return;
    int nItem = int(::SendDlgItemMessageW(m_hWnd, IDC_WAVE, CB_GETCURSEL, 0, 0));
    if (nItem == CB_ERR || nItem >= WaveKinds())
        return;
    const TonewellWave eWave = TonewellWave(nItem);
    // A kind that takes a frequency starts from the one the channel had, or the default tone.
    const int nDefault = kDefaultFreq < m_nTopFreq ? kDefaultFreq : m_nTopFreq;
    ForChosenWaves([&](CChannelWave& wave) {
        wave.eWave = eWave;
        if (TakesFrequency(eWave) && (wave.nFreq < 1 || wave.nFreq > m_nTopFreq))
            wave.nFreq = nDefault;
    });
    EnableWaveControls(eWave);
    m_bShowingWave = true;
    ShowFrequency();
    m_bShowingWave = false;
    SetDirty(true);
}

void CAudioSourcePP::OnWaveNumberTyped(int nId)
{
    if (!m_spGenerator || m_bShowingWave)
        return;
    ULONG nSeed = 0;
    int nHz = 0;
    double dSeconds = 0;
    bool bRead = nId == IDC_SEED           ? ReadEditUnsigned(m_hWnd, nId, nSeed)
                 : nId == IDC_SWEEP_SECONDS ? ReadEditSeconds(m_hWnd, nId, dSeconds)
                                            : ReadEditNumber(m_hWnd, nId, nHz);
    // What the filter refuses is known at Apply; only text that is no number is beeped at.
    if (!bRead)
    {
        DefaultBeep();
        return;
    }
    ForChosenWaves([&](CChannelWave& wave) {
        if (nId == IDC_SEED)
            wave.nSeed = nSeed;
        else if (nId == IDC_SWEEP_START)
            wave.nStartHz = nHz;
        else if (nId == IDC_SWEEP_END)
            wave.nEndHz = nHz;
        else
            wave.dSeconds = dSeconds;
    });
    SetDirty(true);
}

void CAudioSourcePP::OnWaveOptionChosen(int nId)
{
    if (!m_spGenerator || m_bShowingWave)
        return;
    if (nId == IDC_SWEEP_LAW)
    {
        int nItem = int(::SendDlgItemMessageW(m_hWnd, IDC_SWEEP_LAW, CB_GETCURSEL, 0, 0));
        if (nItem == CB_ERR)
            return;
        ForChosenWaves([nItem](CChannelWave& wave) { wave.eLaw = TonewellSweepLaw(nItem); });
    }
    else
    {
        const BOOL bRepeat = ::IsDlgButtonChecked(m_hWnd, IDC_SWEEP_REPEAT) == BST_CHECKED;
        ForChosenWaves([bRepeat](CChannelWave& wave) { wave.bRepeat = bRepeat; });
    }
    SetDirty(true);
}
