// The settings page of the tone generator: the output format (channel count, mask, rate,
// valid bits) and each channel's wave kind with its parameters (frequency, seed, sweep),
// collected until the host applies the page; per channel or for all channels a sine's
// frequency and the level, sent to the filter at once. The page talks to the filter through
// ICRVTonewell, and through ICRVTonewellWaves for the kinds beyond sine, constant and square
// when the filter has it.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include "TonewellIdl.h"
#include "pages/PageResources.h"
#include "support/ComBase.h"
#include "support/ComPtr.h"
#include "support/DialogImpl.h"
#include "support/PropertyPageImpl.h"

class CAudioSourcePP : public CComObjectRootEx<CComMultiThreadModel>,
                       public IPropertyPageImpl<CAudioSourcePP>,
                       public CDialogImpl<CAudioSourcePP>
{
public:
    enum { IDD = IDD_AUDIOSOURCEPP };

    BEGIN_COM_MAP(CAudioSourcePP)
        COM_INTERFACE_ENTRY(IPropertyPage)
    END_COM_MAP()

    CAudioSourcePP();

    // The rates the page offers, in the order of its list.
    static const int s_arrFreq[8];

    // IPropertyPage: the page's own parts.
    STDMETHOD(Activate)(HWND hWndParent, LPCRECT pRect, BOOL bModal) override;
    STDMETHOD(SetObjects)(ULONG nObjects, IUnknown** ppUnk) override;
    STDMETHOD(Apply)() override;

    BOOL ProcessDialogMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);

private:
    LRESULT OnInitDialog();
    void OnSliderMoved(HWND hSlider, WPARAM wParam);
    void OnFrequencySpin(NMUPDOWN* pUpDown);
    void OnFrequencyTyped();
    void OnAmplitudeTyped();
    LRESULT OnSliderDraw(NMCUSTOMDRAW* pDraw);
    void DrawTicks(HWND hSlider, HDC hdc);
    void OnChannelChosen();
    void OnFormatChanged(int nId);

    void FillFormatControls();
    void ShowFrequency();
    void ShowAmplitude();
    HWND CreateSlider(int nId, int nPlaceId);
    // The channel whose tone is read: the current one, or channel 0 for all channels.
    int ShownChannel() const { return m_nCurrentChannel < 0 ? 0 : m_nCurrentChannel; }
    // Calls pfnSet on the current channel, or on every channel until one refuses.
    template <typename TValue>
    HRESULT SetOnChosenChannels(HRESULT (STDMETHODCALLTYPE ICRVTonewell::*pfnSet)(int, TValue), TValue value);
    // m_szMask from the filter's mask: hexadecimal above two channels, else empty.
    void SetMaskText(int nChannels, int nMask);
    // The filter's format into the page's members and the mask edit.
    void ReadFormat();

    // What a channel plays, as the page holds it: the wave interface's kind and parameters.
    struct CChannelWave
    {
        TonewellWave eWave = eTonewellSine;
        int nFreq = 1000;
        ULONG nSeed = 0;
        int nStartHz = 20;
        int nEndHz = 20000;
        double dSeconds = 10.0;
        TonewellSweepLaw eLaw = eTonewellLogarithmic;
        BOOL bRepeat = TRUE;
    };
    // Whether two channels play the same: the kind and the parameters that kind uses.
    static bool SameWave(const CChannelWave& a, const CChannelWave& b);
    // Whether the filter takes the wave at nRate: the rules of ICRVTonewellWaves, so that a
    // refusal is known before anything is sent.
    static bool WaveFits(const CChannelWave& wave, int nRate);

    void OnWaveChosen();
    void OnWaveNumberTyped(int nId);
    void OnWaveOptionChosen(int nId);
    void FillWaveLists();
    void ShowWave();
    void EnableWaveControls(TonewellWave eWave);
    // The number of kinds the list offers: all of them with the wave interface, else the
    // three the frequency code carries.
    int WaveKinds() const { return m_spWaves ? kWaveKinds : kOldWaveKinds; }
    // The filter's channel as the page holds it, read through whichever interface it has.
    HRESULT ReadWave(int nChannel, CChannelWave& wave) const;
    HRESULT WriteWave(int nChannel, const CChannelWave& wave) const;
    // Puts back a wave read from the filter, with the seed and sweep it keeps for other kinds.
    void RestoreWave(int nChannel, const CChannelWave& wave) const;
    void ReadWaves();
    // Applies the waves that differ from the filter's; a refusal restores what was sent so far.
    HRESULT ApplyWaves();
    // The sine's frequency, set at once as before, and the page's values following the filter.
    void SetSineFrequency(int nFreq);
    // Runs fn on the held wave of every chosen channel.
    template <typename TFn>
    void ForChosenWaves(TFn fn);

    static const int kWaveKinds = 8;
    static const int kOldWaveKinds = 3;
    static const int kMaxChannels = 32;

    CComPtr<ICRVTonewell> m_spGenerator;
    CComPtr<ICRVTonewellWaves> m_spWaves;  // null for a filter without the wave interface
    CChannelWave m_aWave[kMaxChannels];    // the page's values, applied or not
    CChannelWave m_aFilterWave[kMaxChannels];  // what the filter held when last read
    int m_nBitsPerSample;
    int m_nChannels;
    wchar_t m_szMask[256];
    int m_nSamplesPerSec;
    int m_nMaxFreq;         // half the rate: the scale's end
    int m_nTopFreq;         // the highest frequency the filter keeps at the rate
    int m_nCurrentChannel;  // -1: all channels
    bool m_bInitialized;
    bool m_bFormatDirty;    // the format controls hold a change
    bool m_bShowingWave;    // the wave controls are being filled, not typed into
};
