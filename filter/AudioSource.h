// The "Corvane Tonewell" tone generator: the filter object CAudioSource, its COM face and
// state. What it plays is its format (PcmFormat.h) and tone bank (ToneBank.h), stored as one
// block (StoredSettings.h); a format comes in by one path (FormatChange.cpp); its output pin
// is CAudioSourceOut.
#pragma once
#include <windows.h>
#include <dshow.h>
#include <ocidl.h>

#include "TonewellIdl.h"
#include "filter/AudioSourceOut.h"
#include "filter/CvVersionWrapper.h"
#include "filter/LivePace.h"
#include "filter/PcmFormat.h"
#include "filter/StoredSettings.h"
#include "filter/StoredWaves.h"
#include "filter/ToneBank.h"
#include "framework/DSFilters.h"
#include "framework/FilterRegistration.h"
#include "framework/SourceStreaming.h"
#include "support/ComBase.h"
#include "support/Persist.h"
#include "support/Threads.h"

// Where a format change stopped, and the answer met there, so that each door reports it in
// its own words.
enum class EFormatStep
{
    None,
    Peer,       // running: the downstream pin refused the type
    Buffers,    // running: a frame of the type does not fit the agreed buffers
    Reconnect,  // stopped: the reconnection with the type failed
};
struct CFormatFailure
{
    EFormatStep eStep = EFormatStep::None;
    HRESULT hr = S_OK;
};

class CAudioSource : public CComObjectRootEx<CComMultiThreadModel>,
                     public CSourceFilter<CAudioSource, CAudioSourceOut>,
                     public IBaseFilterImpl<CAudioSource>,
                     public CSourceStreaming<CAudioSource>,
                     public ISpecifyPropertyPages,
                     public IPersistStreamImpl<CAudioSource>,
                     public IAMFilterMiscFlagsWrapper<CAudioSource, AM_FILTER_MISC_FLAGS_IS_SOURCE>,
                     public ICRVTonewell,
                     public ICRVTonewellWaves,
                     public ICvVersionWrapper
{
public:
    BEGIN_COM_MAP(CAudioSource)
        COM_INTERFACE_ENTRY2(IPersist, IBaseFilter)
        COM_INTERFACE_ENTRY2(IMediaFilter, IBaseFilter)
        COM_INTERFACE_ENTRY(IBaseFilter)
        COM_INTERFACE_ENTRY(IAMFilterMiscFlags)
        COM_INTERFACE_ENTRY(ICRVTonewell)
        COM_INTERFACE_ENTRY(ICRVTonewellWaves)
        COM_INTERFACE_ENTRY(ICvVersion)
        COM_INTERFACE_ENTRY(ISpecifyPropertyPages)
        COM_INTERFACE_ENTRY(IPersistStream)
        COM_INTERFACE_ENTRY_AGGREGATE(IID_IMarshal, m_pUnkMarshaler.p)
    END_COM_MAP()

    // The stored block, in the order of its members (StoredSettings.h).
    BEGIN_PERSIST_MAP(CAudioSource)
        PERSIST_ENTRY(m_stored.m_clsid)
        PERSIST_ENTRY(m_stored.m_nChannels)
        PERSIST_ENTRY(m_stored.m_nChannelMask)
        PERSIST_ENTRY(m_stored.m_nBitsPerSample)
        PERSIST_ENTRY(m_stored.m_nValidBitsPerSample)
        PERSIST_ENTRY(m_stored.m_nSamplesPerSec)
        PERSIST_ENTRY(m_stored.m_anFreq)
        PERSIST_ENTRY(m_stored.m_adblLevel)
    END_PERSIST_MAP()

    CAudioSource();

    static const CLSID& GetObjectCLSID() { return CLSID_Tonewell; }
    // The pins the filter mapper records: one output pin "Out" of any type.
    static const CFilterSetup& Setup();
    LPCWSTR ObjectName() override { return L"[Tonewell]"; }

    HRESULT FinalConstruct();
    void FinalRelease();

    // IBaseFilter: the state changes drive the streaming thread; a live source cannot cue.
    STDMETHOD(Run)(REFERENCE_TIME tStart) override;
    STDMETHOD(Stop)() override;
    STDMETHOD(GetState)(DWORD dwMilliSecsTimeout, FILTER_STATE* pState) override;
    // A clock replaced or removed while running wakes the streaming thread to the new pace.
    STDMETHOD(SetSyncSource)(IReferenceClock* pClock) override;
    // Both IPersist bases answer with the filter's class.
    STDMETHOD(GetClassID)(CLSID* pClassID) override { return IBaseFilterImpl<CAudioSource>::GetClassID(pClassID); }

    // ISpecifyPropertyPages
    STDMETHOD(GetPages)(CAUUID* pPages) override;

    // IPersistStream: the loaded settings are checked and come in as a format change; the
    // saved ones are the settings in force.
    STDMETHOD(Load)(IStream* pStm) override;
    STDMETHOD(Save)(IStream* pStm, BOOL fClearDirty) override;
    // The block and the largest extension of the waves (StoredWaves.h).
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER* pcbSize) override;

    // ICRVTonewell
    STDMETHOD(SetParameters)(int nValidBitsPerSample, int nChannels, int nChannelMask, int nSamplesPerSec) override;
    STDMETHOD(GetParameters)(int* pnValidBitsPerSample, int* pnChannels, int* pnChannelMask,
                             int* pnSamplesPerSec) override;
    STDMETHOD(SetFrequency)(int nChannel, int nFreq) override;
    STDMETHOD(GetFrequency)(int nChannel, int* pnFreq) override;
    STDMETHOD(SetAmplitude)(int nChannel, double dAmplitude) override;
    STDMETHOD(GetAmplitude)(int nChannel, double* pdAmplitude) override;

    // ICRVTonewellWaves
    STDMETHOD(SetWave)(int nChannel, TonewellWave eWave, int nFreq) override;
    STDMETHOD(GetWave)(int nChannel, TonewellWave* peWave, int* pnFreq) override;
    STDMETHOD(SetSeed)(int nChannel, ULONG nSeed) override;
    STDMETHOD(GetSeed)(int nChannel, ULONG* pnSeed) override;
    STDMETHOD(SetSweep)(int nChannel, int nStartHz, int nEndHz, double dSeconds, TonewellSweepLaw eLaw,
                        BOOL bRepeat) override;
    STDMETHOD(GetSweep)(int nChannel, int* pnStartHz, int* pnEndHz, double* pdSeconds, TonewellSweepLaw* peLaw,
                        BOOL* pbRepeat) override;

    // May the pin use this type? Integer PCM of 1..32 channels in 8/16/24/32-bit containers.
    BOOL Filter_QueryAcceptMT(int nIndex, const AM_MEDIA_TYPE* pmt);

    // The format settings; callers hold the filter lock.
    const CPcmFormat& Format() const { return m_format; }
    // The one way a format comes in (SetParameters, the pin's SetFormat, Load): fmt's type mt
    // goes to the pin, past the downstream pin while connected, then fmt becomes the settings
    // and the tones (pStored's, from Load, with pWaves' kinds if given) are fitted to its
    // rate. A failure changes nothing:
    // settings, the pin's type and its connection stay or come back, and failed tells where.
    // A peer's S_FALSE comes back as VFW_E_CHANGING_FORMAT. Callers hold the filter lock.
    HRESULT ChangeFormat(const CPcmFormat& fmt, const CMType& mt, const CStoredSettings* pStored,
                         CFormatFailure& failed, const CWave* pWaves = nullptr);

    // What the channels play, for tests and benchmarks; callers hold the filter lock. Tests
    // also give a channel, through it, a tone the interface refuses, as a fault would.
    const CToneBank& Tones() const { return m_tones; }
    CToneBank& Tones() { return m_tones; }
    // Every channel of one buffer from the tone bank, under the filter lock.
    HRESULT FillBuffer(BYTE* pBuf, DWORD cbLen, const WAVEFORMATEX* pWF);
    // The frames made since the last stop.
    LONGLONG Position();

    STDMETHOD(QueryInterface)(REFIID, void**) override = 0;
    STDMETHOD_(ULONG, AddRef)() override = 0;
    STDMETHOD_(ULONG, Release)() override = 0;

private:
    friend class CSourceStreaming<CAudioSource>;

    // The streaming thread's hooks (framework/SourceStreaming.h), with the filter lock held
    // where it says so.
    HRESULT FillSample(CSampleT& smp);
    void SampleMade(const CSampleT& smp);
    DWORD MsUntilDue();
    void StreamStarting();
    void StreamStopped();
    // Whether nChannel is one of the format's channels; reports the refusal of one that is not.
    bool IsChannel(int nChannel) const;
    // The settings a new filter has, and that a stored block describing no stream gives way to.
    static CStoredSettings DefaultSettings();
    // The peer's answer and the agreed buffers while the graph runs.
    HRESULT ChangeFormatOnTheFly(const CMType& mt, CFormatFailure& failed);
    // The reconnection with mt while stopped; a failed one comes back to the pin's old type.
    HRESULT ChangeFormatByReconnecting(const CMType& mt, CFormatFailure& failed);
    // The stream time on the filter's clock now; 0 without a clock.
    REFERENCE_TIME StreamTimeNow();

    CComPtr<IUnknown> m_pUnkMarshaler;

    // Stream state, guarded by the filter lock: the frames made since the last stop, and
    // whether the next sample starts a new stream or carries a new type.
    LONGLONG m_llPosition;
    // Added to every time stamp of the run: with a clock, the stream time at which the first
    // sample after a stop was made; without one, 0.
    REFERENCE_TIME m_tStampOffset;
    bool m_bDiscontinuity;
    bool m_bTypeChanged;
    // When the next buffer may go.
    CLivePace m_pace;

    // Settings and what the channels play, guarded by the filter lock.
    CPcmFormat m_format = CPcmFormat::DEFAULT;
    CToneBank m_tones;
    // The stored block's image: read by Load before it is checked, written by Save.
    CStoredSettings m_stored;
};
