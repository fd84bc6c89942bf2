// ICRVTonewell: the output format and the tone of each channel.
#include <cmath>

#include "filter/AudioSource.h"
#include "filter/DSAudio.h"

// Reports a refused argument under the condition's customary text.
#define SETTINGS_ASSERT(expr, text) DebugAssert(!!(expr), __FILE_NAME__, __LINE__, text)

namespace
{
// Levels at or below this many decibels are silence.
const double kSilenceDb = -192.0;
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CAudioSource::SetParameters(int nValidBitsPerSample, int nChannels, int nChannelMask, int nSamplesPerSec)
{
    DebugTrace(atlTraceGeneral, 8, L"%s ICRVTonewell::SetParameters( valid bits=%i, chan=%i, mask=0x%X, freq=%i )\n",
               ObjectName(), nValidBitsPerSample, nChannels, nChannelMask, nSamplesPerSec);
    SETTINGS_ASSERT(8 <= nValidBitsPerSample && nValidBitsPerSample <= 32,
                    "8 <= nValidBitsPerSample && nValidBitsPerSample <= 32");
    if (!(8 <= nValidBitsPerSample && nValidBitsPerSample <= 32))
        return E_INVALIDARG;
    SETTINGS_ASSERT(1 <= nChannels && nChannels <= 32, "1 <= nChannels && nChannels <= 32");
    if (!(1 <= nChannels && nChannels <= 32))
        return E_INVALIDARG;
    // A negative rate passes and is read as an unsigned one.
    SETTINGS_ASSERT(nSamplesPerSec != 0, "nSamplesPerSec > 0");
    if (nSamplesPerSec == 0)
        return E_INVALIDARG;

    const CPcmFormat fmt = CPcmFormat::FromParameters(nValidBitsPerSample, nChannels, nChannelMask, nSamplesPerSec);
    CMType mt;
    HRESULT hr = fmt.BuildType(mt);
    if (FAILED(hr))
    {
        DebugAssert(false, __FILE_NAME__, __LINE__, "CAudioSource::SetParameters(): CMTHelp::MTCreatePCMEx() FAILED");
        return hr;
    }
    CComLockGuard<CAudioSource> lock(this);
    CFormatFailure failed;
    hr = ChangeFormat(fmt, mt, nullptr, failed);
    if (failed.eStep == EFormatStep::Peer)
        DebugTrace(atlTraceGeneral, 2, L"###Err### %s SetParameters(): m_spConnected->QueryAcceptMT()=0x%X\n",
                   ObjectName(), failed.hr);
    else if (failed.eStep == EFormatStep::Reconnect)
        DebugTrace(atlTraceGeneral, 2, L"###Err### %s SetParameters(): ReconnectPin()=0x%X\n", ObjectName(),
                   failed.hr);
    return hr;
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CAudioSource::GetParameters(int* pnValidBitsPerSample, int* pnChannels, int* pnChannelMask,
                                         int* pnSamplesPerSec)
{
    DebugTrace(atlTraceGeneral, 10, L"%s ICRVTonewell::GetParameters()\n", ObjectName());
    SETTINGS_ASSERT(pnValidBitsPerSample != NULL, "pnValidBitsPerSample != NULL");
    SETTINGS_ASSERT(pnChannels != NULL, "pnChannels != NULL");
    SETTINGS_ASSERT(pnChannelMask != NULL, "pnChannelMask != NULL");
    SETTINGS_ASSERT(pnSamplesPerSec != NULL, "pnSamplesPerSec != NULL");
    if (pnValidBitsPerSample == nullptr || pnChannels == nullptr || pnChannelMask == nullptr ||
        pnSamplesPerSec == nullptr)
        return E_POINTER;
    CComLockGuard<CAudioSource> lock(this);
    *pnValidBitsPerSample = m_format.nValidBitsPerSample;
    *pnChannels = m_format.nChannels;
    *pnChannelMask = int(m_format.nChannelMask);
    *pnSamplesPerSec = int(m_format.nSamplesPerSec);
    return S_OK;
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CAudioSource::SetFrequency(int nChannel, int nFreq)
{
    DebugTrace(atlTraceGeneral, 8, L"%s ICRVTonewell::SetFrequency( chan %i, freq %i )\n", ObjectName(), nChannel, nFreq);
    // Checked and stored under one lock: a format change cannot come between.
    CComLockGuard<CAudioSource> lock(this);
    SETTINGS_ASSERT(0 <= nChannel && nChannel < m_format.nChannels, "nChannel < m_nChannels");
    if (!(0 <= nChannel && nChannel < m_format.nChannels))
        return E_INVALIDARG;
    // -1 is the square wave; below it there is no tone.
    SETTINGS_ASSERT(nFreq >= -1, "nFreq >= -1");
    if (nFreq < -1)
        return E_INVALIDARG;
    // Computed wide: 2 * nFreq must not wrap into the accepted range.
    SETTINGS_ASSERT(2 * LONGLONG(nFreq) < LONGLONG(int(m_format.nSamplesPerSec)), "2 * nFreq < (int)m_nSamplesPerSec");
    if (!(2 * LONGLONG(nFreq) < LONGLONG(int(m_format.nSamplesPerSec))))
        return E_INVALIDARG;
    m_tones.SetFrequency(nChannel, nFreq);
    return S_OK;
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CAudioSource::GetFrequency(int nChannel, int* pnFreq)
{
    DebugTrace(atlTraceGeneral, 10, L"%s ICRVTonewell::GetFrequency()\n", ObjectName());
    SETTINGS_ASSERT(pnFreq != NULL, "pnFreq != NULL");
    if (pnFreq == nullptr)
        return E_POINTER;
    CComLockGuard<CAudioSource> lock(this);
    SETTINGS_ASSERT(0 <= nChannel && nChannel < m_format.nChannels, "nChannel < m_nChannels");
    if (!(0 <= nChannel && nChannel < m_format.nChannels))
        return E_INVALIDARG;
    *pnFreq = m_tones.Frequency(nChannel);
    return S_OK;
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CAudioSource::SetAmplitude(int nChannel, double dAmplitude)
{
    DebugTrace(atlTraceGeneral, 10, L"%s ICRVTonewell::SetAmplitude( chan %i, amp %g )\n", ObjectName(), nChannel,
               dAmplitude);
    CComLockGuard<CAudioSource> lock(this);
    SETTINGS_ASSERT(0 <= nChannel && nChannel < m_format.nChannels, "nChannel < m_nChannels");
    if (!(0 <= nChannel && nChannel < m_format.nChannels))
        return E_INVALIDARG;
    // Written so that NaN fails it.
    const double dblAmplitude = dAmplitude;
    SETTINGS_ASSERT(dblAmplitude <= 0.0, "dblAmplitude <= 0.0");
    if (!(dblAmplitude <= 0.0))
        return E_INVALIDARG;
    m_tones.SetLevel(nChannel, dblAmplitude > kSilenceDb ? std::pow(10.0, dblAmplitude / 20.0) : 0.0);
    return S_OK;
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CAudioSource::GetAmplitude(int nChannel, double* pdAmplitude)
{
    DebugTrace(atlTraceGeneral, 10, L"%s ICRVTonewell::GetAmplitude()\n", ObjectName());
    CComLockGuard<CAudioSource> lock(this);
    SETTINGS_ASSERT(0 <= nChannel && nChannel < m_format.nChannels, "nChannel < m_nChannels");
    if (!(0 <= nChannel && nChannel < m_format.nChannels))
        return E_INVALIDARG;
    SETTINGS_ASSERT(pdAmplitude != NULL, "pdblAmplitude != NULL");
    if (pdAmplitude == nullptr)
        return E_POINTER;
    const double dblLevel = m_tones.Level(nChannel);
    const double dblDb = dblLevel > 2.5e-10 ? 20.0 * std::log10(dblLevel) : kSilenceDb;
    *pdAmplitude = dblDb > kSilenceDb ? dblDb : kSilenceDb;
    return S_OK;
}
