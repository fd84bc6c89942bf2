// The filter object: construction, life, state wrappers, property pages, the media-type test
// and the persisted settings.
#include "filter/AudioSource.h"

#include "diagnostics/DSParsers.h"
#include "filter/DSAudio.h"

// m_bDiscontinuity starts true so the first sample made marks the start of a stream, and m_stored
// starts as the same defaults that Load falls back to when a stored block describes no stream.
CAudioSource::CAudioSource()
    : ICvVersionWrapper(__DATE__, __TIME__), m_llPosition(0), m_tStampOffset(0), m_bDiscontinuity(true),
      m_bTypeChanged(false), m_stored(DefaultSettings())
{
    TraceVersion(CAudioSource::ObjectName());
    SetName(L"Corvane Tonewell");
}

// The tables are function statics because the returned setup keeps pointers into them. Both
// lambdas take the count from the array itself, and the index lambda answers nullptr for any index
// past the single pin.
const CFilterSetup& CAudioSource::Setup()
{
    static const REGPINTYPES s_anyType = {&GUID_NULL, &GUID_NULL};
    static WCHAR s_szOut[] = L"Out";
    static const REGFILTERPINS s_pins[] = {
        {s_szOut, FALSE, TRUE, FALSE, FALSE, &GUID_NULL, nullptr, 1, &s_anyType},
    };
    static const CFilterSetup s_setup = {
        []() -> UINT { return UINT(sizeof(s_pins) / sizeof(s_pins[0])); },
        [](UINT nIndex) -> const REGFILTERPINS* { return nIndex < sizeof(s_pins) / sizeof(s_pins[0]) ? &s_pins[nIndex] : nullptr; },
    };
    return s_setup;
}

// The default tones are whatever a default-constructed CToneBank holds; Store copies them into the
// block's frequency and level arrays, so those defaults are defined by the tone bank and not here.
CStoredSettings CAudioSource::DefaultSettings()
{
    CStoredSettings stored = {};
    stored.m_clsid = CLSID_Tonewell;
    stored.SetFormat(CPcmFormat::DEFAULT);
    const CToneBank tones;
    tones.Store(stored.m_anFreq, stored.m_adblLevel);
    return stored;
}

HRESULT CAudioSource::FinalConstruct()
{
    DebugTrace(atlTraceGeneral, 2, L"%s FinalConstruct\n", ObjectName());
    // The free-threaded marshaler is aggregated here and exposed through the IID_IMarshal entry of
    // the COM map. InitStreaming runs only after the marshaler and the output pin were both
    // created.
    HRESULT hr = CoCreateFreeThreadedMarshaler(GetControllingUnknown(), &m_pUnkMarshaler);
    if (SUCCEEDED(hr))
        hr = CreateOutputPin(nullptr);
    if (FAILED(hr))
        return hr;
    hr = InitStreaming();
    // The assertion is only a debug check; InitStreaming's result is returned either way.
    DS_ASSERT(hr == S_OK);
    return hr;
}

void CAudioSource::FinalRelease()
{
    DebugTrace(atlTraceGeneral, 2, L"%s FinalRelease\n", ObjectName());
    // Streaming is ended before the pins are destroyed so that no streaming thread is still
    // running while the pins go away.
    EndStreaming();
    DestroyPins();
    m_pUnkMarshaler.Release();
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CAudioSource::Run(REFERENCE_TIME tStart)
{
    HRESULT hr = IBaseFilterImpl<CAudioSource>::Run(tStart);
    // Streaming starts only when the base returns exactly S_OK; an S_FALSE or a failure is passed
    // back and no thread starts.
    return hr == S_OK ? StartStreaming() : hr;
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CAudioSource::Stop()
{
    HRESULT hr = IBaseFilterImpl<CAudioSource>::Stop();
    // The streaming thread is stopped whatever the base answered, and the base's result is
    // returned.
    StopStreaming();
    return hr;
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CAudioSource::SetSyncSource(IReferenceClock* pClock)
{
    HRESULT hr = IBaseFilterImpl<CAudioSource>::SetSyncSource(pClock);
    // The pace is rebased under the filter lock, and then the thread is woken so that it works out
    // its wait against the new clock instead of sleeping on a due time taken from the old one.
    CComLockGuard<CAudioSource> lock(this);
    m_pace.Rebased();
    WakeStreaming();
    return hr;
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CAudioSource::GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* pState)
{
    return LiveState(IBaseFilterImpl<CAudioSource>::GetState(dwMilliSecsTimeout, pState), pState);
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CAudioSource::GetPages(CAUUID* pPages)
{
    DebugTrace(atlTraceCOM, 2, L"ISpecifyPropertyPagesImpl::GetPages\n");
    if (pPages == nullptr)
        return E_POINTER;
    // cElems is zeroed before the allocation so that a caller who gets E_OUTOFMEMORY sees an empty
    // list. The caller frees pElems with CoTaskMemFree.
    pPages->cElems = 0;
    pPages->pElems = static_cast<GUID*>(CoTaskMemAlloc(2 * sizeof(GUID)));
    if (pPages->pElems == nullptr)
        return E_OUTOFMEMORY;
    pPages->pElems[0] = CLSID_TonewellPP;
    pPages->pElems[1] = CLSID_TonewellAbout;
    pPages->cElems = 2;
    return S_OK;
}

BOOL CAudioSource::Filter_QueryAcceptMT(int /*nIndex*/, const AM_MEDIA_TYPE* pmt)
{
    // The synthesis writes integer PCM only: a type of another subtype would label these
    // bytes as something they are not. MTCheckAudio checks the block's size and consistency.
    if (pmt == nullptr || MTCheckAudio(pmt, MT_ANY_FORMAT_TAG) != S_OK || pmt->subtype != MEDIASUBTYPE_PCM)
        return FALSE;
    // MTCheckAudio has already passed the format block, so it is read as WAVEFORMATEX here. An
    // extensible block must also name integer PCM as its SubFormat.
    auto* pWF = reinterpret_cast<const WAVEFORMATEX*>(pmt->pbFormat);
    if (pWF->wFormatTag == WAVE_FORMAT_EXTENSIBLE &&
        reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(pWF)->SubFormat != KSDATAFORMAT_SUBTYPE_PCM)
        return FALSE;
    bool bContainer = pWF->wBitsPerSample == 8 || pWF->wBitsPerSample == 16 || pWF->wBitsPerSample == 24 ||
                      pWF->wBitsPerSample == 32;
    // The synthesis writes frames of exactly the channels' samples; MTCheckAudio lets a
    // padded frame pass, which the stream would then refuse buffer after buffer.
    return 1 <= pWF->nChannels && pWF->nChannels <= 32 && bContainer &&
           pWF->nBlockAlign == pWF->nChannels * pWF->wBitsPerSample / 8;
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CAudioSource::Load(IStream* pStm)
{
    // The lock is held for the whole load so the stored block, the format and the tones change
    // together.
    CComLockGuard<CAudioSource> lock(this);
    HRESULT hr = IPersistStreamImpl<CAudioSource>::Load(pStm);
    // With 1 or 2 channels any stored channel mask is dropped before the format is built from the
    // block.
    if (m_stored.m_nChannels <= 2)
        m_stored.m_nChannelMask = 0;
    // Only settings that describe a stream are taken; others give way to the defaults.
    CMType mt;
    // A failed read may leave m_stored partly overwritten. That is why any block that fails this
    // test is replaced whole by the defaults below.
    const bool bValid = hr == S_OK && InlineIsEqualGUID(m_stored.m_clsid, CLSID_Tonewell) &&
                        m_stored.Format().BuildType(mt) == S_OK;
    CWave aWave[TONE_SLOTS];
    EStoredWaves eWaves = EStoredWaves::Absent;
    if (bValid)
    {
        // The waves extension is read from where the block ended, and only after a block that
        // describes a stream.
        eWaves = LoadStoredWaves(pStm, aWave);
        // A slot whose code in the block no longer stands for its wave was changed by a reader
        // of the block alone: the block's tone holds there.
        for (int c = 0; eWaves == EStoredWaves::Taken && c < TONE_SLOTS; ++c)
            if (CToneBank::CodeOf(aWave[c], m_stored.m_nSamplesPerSec) != m_stored.m_anFreq[c])
            {
                // Say a tool that edits only the block changes slot 0's frequency code. The wave
                // read after the block still yields the old code, so the slot is rebuilt from the
                // block's code and keeps only the stored seed and sweep.
                const CWave waveStored = aWave[c];
                aWave[c] = CWave::FromCode(m_stored.m_anFreq[c]);
                aWave[c].dwSeed = waveStored.dwSeed;
                aWave[c].sweep = waveStored.sweep;
            }
    }
    else
    {
        m_stored = DefaultSettings();
        const HRESULT hrDefault = m_stored.Format().BuildType(mt);
        DS_ASSERT(hrDefault == S_OK);
    }
    CFormatFailure failed;
    // Stored waves are passed only when they were read whole; otherwise the tones come from the
    // block's frequencies and levels.
    hr = ChangeFormat(m_stored.Format(), mt, &m_stored, failed, eWaves == EStoredWaves::Taken ? aWave : nullptr);
    if (FAILED(hr))
    {
        DebugTrace(atlTraceGeneral, 2, L"###Err### %s IPersistStream::Load(): the format change failed, 0x%X\n",
                   ObjectName(), hr);
        return hr;
    }
    if (eWaves == EStoredWaves::Damaged)
        DebugTrace(atlTraceGeneral, 2, L"###Err### %s IPersistStream::Load(): the waves after the settings are damaged\n",
                   ObjectName());
    // E_FAIL tells the caller that defaults or the block's plain tones stand in, although
    // ChangeFormat did leave the filter with a working format.
    return bValid && eWaves != EStoredWaves::Damaged ? S_OK : E_FAIL;
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CAudioSource::Save(IStream* pStm, BOOL fClearDirty)
{
    CComLockGuard<CAudioSource> lock(this);
    // The block is rebuilt from the settings in force, so whatever an earlier Load left in
    // m_stored is overwritten.
    m_stored.m_clsid = CLSID_Tonewell;
    m_stored.SetFormat(m_format);
    m_tones.Store(m_stored.m_anFreq, m_stored.m_adblLevel);
    CWave aWave[TONE_SLOTS];
    for (int c = 0; c < TONE_SLOTS; ++c)
        aWave[c] = m_tones.Wave(c);
    HRESULT hr = IPersistStreamImpl<CAudioSource>::Save(pStm, fClearDirty);
    // The extension follows the block only when the waves need it, which is where Load looks for
    // it.
    if (hr == S_OK && NeedsStoredWaves(aWave))
        hr = SaveStoredWaves(pStm, aWave);
    return hr;
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CAudioSource::GetSizeMax(ULARGE_INTEGER* pcbSize)
{
    const HRESULT hr = IPersistStreamImpl<CAudioSource>::GetSizeMax(pcbSize);
    if (hr == S_OK)
        pcbSize->QuadPart += STORED_WAVES_BYTES;
    return hr;
}
