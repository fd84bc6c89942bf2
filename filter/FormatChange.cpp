// The one path of a new format (SetParameters, IAMStreamConfig::SetFormat, Load): the pin's
// type first, past the downstream pin, then the settings and the tones. While the graph
// runs the type changes on the fly, between two buffers, if the downstream pin accepts it and
// its frames fit the agreed buffers; while stopped the pin is reconnected with exactly that
// type. Nothing is half taken: a failure leaves the settings, and brings back the pin's type
// and connection.
#include "filter/AudioSource.h"

HRESULT CAudioSource::ChangeFormat(const CPcmFormat& fmt, const CMType& mt, const CStoredSettings* pStored,
                                   CFormatFailure& failed, const CWave* pWaves)
{
    CAudioSourceOut* pPin = m_apOut;
    if (pPin == nullptr)
        return E_UNEXPECTED;
    HRESULT hr;
    if (!pPin->IsConnected())
        hr = pPin->SetCurrentType(&mt);
    else if (FilterState() != State_Stopped)
        hr = ChangeFormatOnTheFly(mt, failed);
    else
        hr = ChangeFormatByReconnecting(mt, failed);
    if (hr != S_OK)
        return FAILED(hr) ? hr : VFW_E_CHANGING_FORMAT;
    m_format = fmt;
    if (pStored != nullptr)
        m_tones.Take(pStored->m_anFreq, pStored->m_adblLevel, pWaves);
    // A stored block brings every slot; otherwise the slots beyond the channels keep theirs
    // until a format uses them.
    m_tones.FormatChanged(fmt.nSamplesPerSec, pStored != nullptr ? TONE_SLOTS : fmt.nChannels);
    return S_OK;
}

HRESULT CAudioSource::ChangeFormatOnTheFly(const CMType& mt, CFormatFailure& failed)
{
    // A buffer carries whole frames: a frame larger than the agreed buffers would be refused
    // buffer after buffer while the graph runs on without data.
    const WAVEFORMATEX* pWF = mt.GetWaveFormat();
    if (pWF == nullptr || LONG(pWF->nBlockAlign) > m_apOut->AgreedBufferBytes())
    {
        failed = {EFormatStep::Buffers, VFW_E_BUFFER_OVERFLOW};
        return VFW_E_BUFFER_OVERFLOW;
    }
    CComPtr<IPin> spPeer;
    static_cast<IPin*>(m_apOut)->ConnectedTo(&spPeer);
    HRESULT hr = spPeer ? spPeer->QueryAccept(&mt) : VFW_E_NOT_CONNECTED;
    if (hr != S_OK)
    {
        failed = {EFormatStep::Peer, hr};
        return hr;
    }
    hr = m_apOut->SetCurrentType(&mt);
    if (hr == S_OK)
        m_bTypeChanged = true;
    return hr;
}

HRESULT CAudioSource::ChangeFormatByReconnecting(const CMType& mt, CFormatFailure& failed)
{
    CAudioSourceOut* pPin = m_apOut;
    CMType mtOld;
    CComPtr<IPin> spPeer;
    static_cast<IPin*>(pPin)->ConnectedTo(&spPeer);
    HRESULT hr = pPin->CurrentType(mtOld);
    if (SUCCEEDED(hr))
        hr = pPin->SetCurrentType(&mt);
    if (FAILED(hr))
        return hr;
    // With the exact type: left to the agreement, a peer's own PCM type could come first and
    // the stream would not be what the settings say.
    hr = ReconnectPin(static_cast<IPin*>(pPin), &mt);
    if (hr != S_OK)
    {
        failed = {EFormatStep::Reconnect, hr};
        pPin->SetCurrentType(&mtOld);
        // The graph takes both pins apart before it connects them again: a failed reconnection
        // leaves them apart, and the old connection is made again.
        if (!pPin->IsConnected() && spPeer && m_pFilterGraphJoin != nullptr)
        {
            const HRESULT hrBack = m_pFilterGraphJoin->ConnectDirect(static_cast<IPin*>(pPin), spPeer, &mtOld);
            if (hrBack != S_OK)
                DebugTrace(atlTraceGeneral, 2, L"###Err### %s ChangeFormat(): ConnectDirect()=0x%X\n", ObjectName(),
                           hrBack);
        }
    }
    NotifyGraphChanged();
    return hr;
}
