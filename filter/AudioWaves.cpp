// ICRVTonewellWaves: every kind of wave a channel plays, with its seed and its sweep. Each
// method checks and stores under one lock, and a refused call changes nothing.
#include <cmath>

#include "filter/AudioSource.h"
#include "filter/DSAudio.h"

// The test is repeated after each assertion and returns the error itself, so a call is refused
// whether or not DebugAssert stops. The file name and the stringized expression go to DebugAssert
// with the line.
#define WAVES_ASSERT(expr) DebugAssert(!!(expr), __FILE_NAME__, __LINE__, #expr)

namespace
{
// These three kinds need a whole frequency of 1 Hz or more that plays at the rate. SetWave
// requires every other kind, the sweep kind included, to come with exactly 0.
bool TakesFrequency(TonewellWave eWave)
{
    return eWave == eTonewellSine || eWave == eTonewellTriangle || eWave == eTonewellSawtooth;
}
}

// The bound is the current format's channel count, so a channel accepted under a four-channel
// format is refused once a two-channel format is in force. Negative indexes always fail.
bool CAudioSource::IsChannel(int nChannel) const
{
    WAVES_ASSERT(0 <= nChannel && nChannel < m_format.nChannels);
    return 0 <= nChannel && nChannel < m_format.nChannels;
}

// For example, at 44100 Hz a sine of 22049 Hz passes (2 * 22049 = 44098 < 44100), while 22050 Hz
// is refused. A triangle with nFreq 0, or white noise with any nonzero nFreq, is refused too.
COM_DECLSPEC_NOTHROW STDMETHODIMP CAudioSource::SetWave(int nChannel, TonewellWave eWave, int nFreq)
{
    DebugTrace(atlTraceGeneral, 8, L"%s ICRVTonewellWaves::SetWave( chan %i, wave %i, freq %i )\n", ObjectName(),
               nChannel, int(eWave), nFreq);
    CComLockGuard<CAudioSource> lock(this);
    if (!IsChannel(nChannel))
        return E_INVALIDARG;
    WAVES_ASSERT(eTonewellSine <= eWave && eWave <= eTonewellSweep);
    if (!(eTonewellSine <= eWave && eWave <= eTonewellSweep))
        return E_INVALIDARG;
    // A periodic kind needs a frequency the rate plays; the others take none.
    const bool bFreqFits = TakesFrequency(eWave)
                               ? nFreq >= 1 && CAudioHelp::BelowHalfRate(DWORD(nFreq), m_format.nSamplesPerSec)
                               : nFreq == 0;
    WAVES_ASSERT(bFreqFits);
    if (!bFreqFits)
        return E_INVALIDARG;
    // The slot is read, changed and stored whole under the filter lock, so its seed and its sweep
    // settings are kept. Choosing the sweep kind here plays whatever sweep the slot last held.
    CWave wave = m_tones.Wave(nChannel);
    wave.eKind = EWaveform(eWave);
    wave.dwHz = DWORD(nFreq);
    m_tones.SetWave(nChannel, wave);
    return S_OK;
}

// The pointers are checked before the lock is taken. On any refusal neither output is written. A
// slot set by SetSweep reports 0 Hz, because SetSweep stores dwHz as 0.
COM_DECLSPEC_NOTHROW STDMETHODIMP CAudioSource::GetWave(int nChannel, TonewellWave* peWave, int* pnFreq)
{
    DebugTrace(atlTraceGeneral, 10, L"%s ICRVTonewellWaves::GetWave()\n", ObjectName());
    WAVES_ASSERT(peWave != NULL && pnFreq != NULL);
    if (peWave == nullptr || pnFreq == nullptr)
        return E_POINTER;
    CComLockGuard<CAudioSource> lock(this);
    if (!IsChannel(nChannel))
        return E_INVALIDARG;
    const CWave wave = m_tones.Wave(nChannel);
    *peWave = TonewellWave(wave.eKind);
    *pnFreq = int(wave.dwHz);
    return S_OK;
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CAudioSource::SetSeed(int nChannel, ULONG nSeed)
{
    DebugTrace(atlTraceGeneral, 8, L"%s ICRVTonewellWaves::SetSeed( chan %i, seed %u )\n", ObjectName(), nChannel,
               unsigned(nSeed));
    CComLockGuard<CAudioSource> lock(this);
    if (!IsChannel(nChannel))
        return E_INVALIDARG;
    // Only the seed changes; any ULONG value is accepted, and the slot's kind and frequency stay
    // as they were.
    CWave wave = m_tones.Wave(nChannel);
    wave.dwSeed = nSeed;
    m_tones.SetWave(nChannel, wave);
    return S_OK;
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CAudioSource::GetSeed(int nChannel, ULONG* pnSeed)
{
    DebugTrace(atlTraceGeneral, 10, L"%s ICRVTonewellWaves::GetSeed()\n", ObjectName());
    WAVES_ASSERT(pnSeed != NULL);
    if (pnSeed == nullptr)
        return E_POINTER;
    CComLockGuard<CAudioSource> lock(this);
    if (!IsChannel(nChannel))
        return E_INVALIDARG;
    *pnSeed = m_tones.Wave(nChannel).dwSeed;
    return S_OK;
}

// The checks run in this order: channel, law, both ends, then time. The first one that fails
// returns E_INVALIDARG before the slot is touched.
COM_DECLSPEC_NOTHROW STDMETHODIMP CAudioSource::SetSweep(int nChannel, int nStartHz, int nEndHz, double dSeconds,
                                                         TonewellSweepLaw eLaw, BOOL bRepeat)
{
    DebugTrace(atlTraceGeneral, 8,
               L"%s ICRVTonewellWaves::SetSweep( chan %i, %i Hz to %i Hz in %g s, law %i, repeat %i )\n",
               ObjectName(), nChannel, nStartHz, nEndHz, dSeconds, int(eLaw), bRepeat);
    CComLockGuard<CAudioSource> lock(this);
    if (!IsChannel(nChannel))
        return E_INVALIDARG;
    // The rate is that of the format now in force, so the limits on the ends and on the time
    // follow the last format change.
    const DWORD dwRate = m_format.nSamplesPerSec;
    WAVES_ASSERT(eLaw == eTonewellLinear || eLaw == eTonewellLogarithmic);
    if (!(eLaw == eTonewellLinear || eLaw == eTonewellLogarithmic))
        return E_INVALIDARG;
    // Both ends below half the rate; a logarithmic sweep cannot start or end at 0 Hz.
    const int nLowest = eLaw == eTonewellLogarithmic ? 1 : 0;
    const bool bEndsFit = nStartHz >= nLowest && nEndHz >= nLowest &&
                          CAudioHelp::BelowHalfRate(DWORD(nStartHz), dwRate) &&
                          CAudioHelp::BelowHalfRate(DWORD(nEndHz), dwRate);
    WAVES_ASSERT(bEndsFit);
    if (!bEndsFit)
        return E_INVALIDARG;
    // Written so that NaN fails it; the time must hold a frame at the rate.
    const bool bTimeFits =
        dSeconds > 0.0 && dSeconds <= CSweep::MAX_SECONDS && std::floor(dSeconds * dwRate + 0.5) >= 1.0;
    WAVES_ASSERT(bTimeFits);
    if (!bTimeFits)
        return E_INVALIDARG;
    // The kind becomes a sweep with dwHz 0 and the seed is kept. bRepeat is reduced to a bool, so
    // any nonzero BOOL repeats.
    CWave wave = m_tones.Wave(nChannel);
    wave.eKind = EWaveform::Sweep;
    wave.dwHz = 0;
    wave.sweep = {DWORD(nStartHz), DWORD(nEndHz), dSeconds, ESweepLaw(eLaw), bRepeat != FALSE};
    m_tones.SetWave(nChannel, wave);
    return S_OK;
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CAudioSource::GetSweep(int nChannel, int* pnStartHz, int* pnEndHz, double* pdSeconds,
                                                         TonewellSweepLaw* peLaw, BOOL* pbRepeat)
{
    DebugTrace(atlTraceGeneral, 10, L"%s ICRVTonewellWaves::GetSweep()\n", ObjectName());
    WAVES_ASSERT(pnStartHz != NULL && pnEndHz != NULL && pdSeconds != NULL && peLaw != NULL && pbRepeat != NULL);
    if (pnStartHz == nullptr || pnEndHz == nullptr || pdSeconds == nullptr || peLaw == nullptr || pbRepeat == nullptr)
        return E_POINTER;
    CComLockGuard<CAudioSource> lock(this);
    if (!IsChannel(nChannel))
        return E_INVALIDARG;
    // The slot's sweep fields are returned even when its kind is not a sweep, so the values from
    // the last SetSweep on this channel come back.
    const CSweep sweep = m_tones.Wave(nChannel).sweep;
    *pnStartHz = int(sweep.dwStartHz);
    *pnEndHz = int(sweep.dwEndHz);
    *pdSeconds = sweep.dblSeconds;
    *peLaw = TonewellSweepLaw(sweep.eLaw);
    *pbRepeat = sweep.bRepeat ? TRUE : FALSE;
    return S_OK;
}
