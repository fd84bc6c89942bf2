// The pin as a live source: the latency that hosts and renderers ask of it (IAMLatency) and
// the stream offset of IAMPushSource. The latency is also how far ahead of the graph's clock
// the streaming thread may run.
#include "filter/AudioSourceOut.h"

#include "diagnostics/DSParsers.h"
#include "filter/AudioSource.h"
#include "filter/DSAudio.h"

namespace
{
// What the platform's audio renderer needs ahead of its clock to play without a gap, with
// room for a busy machine; see the README's "A live source on the clock".
const REFERENCE_TIME kRendererLead = 200LL * 10000;
}

REFERENCE_TIME CAudioSourceOut::Latency()
{
    CComLockGuard<CAudioSourceOut> lock(this);
    ALLOCATOR_PROPERTIES props = m_Props;
    if (!IsConnected() || !m_spAllocOut)
        AllocatorRequest(&props);
    const WAVEFORMATEX* pWF = m_mt.GetWaveFormat();
    if (pWF == nullptr || pWF->nBlockAlign == 0 || props.cbBuffer <= 0 || props.cBuffers <= 1)
        return 0;
    const LONGLONG llFrames = props.cbBuffer / pWF->nBlockAlign;
    const REFERENCE_TIME tAhead = CAudioHelp::SamplesToTime(llFrames * (props.cBuffers - 1), pWF, FALSE);
    return tAhead < kRendererLead ? tAhead : kRendererLead;
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CAudioSourceOut::GetLatency(REFERENCE_TIME* prtLatency)
{
    DebugTrace(atlTraceCOM, 10, L"%s IAMLatency::GetLatency\n", ObjectName());
    if (prtLatency == nullptr)
        return E_POINTER;
    *prtLatency = Latency();
    return S_OK;
}

// The time stamps are times of the graph's clock, so no flag applies.
COM_DECLSPEC_NOTHROW STDMETHODIMP CAudioSourceOut::GetPushSourceFlags(ULONG* pFlags)
{
    DebugTrace(atlTraceCOM, 10, L"%s IAMPushSource::GetPushSourceFlags\n", ObjectName());
    if (pFlags == nullptr)
        return E_POINTER;
    *pFlags = 0;
    return S_OK;
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CAudioSourceOut::SetPushSourceFlags(ULONG Flags)
{
    DebugTrace(atlTraceCOM, 8, L"%s IAMPushSource::SetPushSourceFlags( 0x%X )\n", ObjectName(), unsigned(Flags));
    return Flags == 0 ? S_OK : E_INVALIDARG;
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CAudioSourceOut::SetStreamOffset(REFERENCE_TIME rtOffset)
{
    WCHAR szOffset[REFTIME_STR_CCH];
    DebugTrace(atlTraceCOM, 8, L"%s IAMPushSource::SetStreamOffset( %s )\n", ObjectName(),
               RefTime2Str(rtOffset, szOffset));
    CComLockGuard<CAudioSourceOut> lock(this);
    if (rtOffset < 0 || rtOffset > m_tMaxStreamOffset)
        return E_INVALIDARG;
    m_tStreamOffset = rtOffset;
    return S_OK;
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CAudioSourceOut::GetStreamOffset(REFERENCE_TIME* prtOffset)
{
    DebugTrace(atlTraceCOM, 10, L"%s IAMPushSource::GetStreamOffset\n", ObjectName());
    if (prtOffset == nullptr)
        return E_POINTER;
    CComLockGuard<CAudioSourceOut> lock(this);
    *prtOffset = m_tStreamOffset;
    return S_OK;
}

REFERENCE_TIME CAudioSourceOut::StreamOffset()
{
    CComLockGuard<CAudioSourceOut> lock(this);
    return m_tStreamOffset;
}

COM_DECLSPEC_NOTHROW STDMETHODIMP CAudioSourceOut::GetMaxStreamOffset(REFERENCE_TIME* prtMaxOffset)
{
    DebugTrace(atlTraceCOM, 10, L"%s IAMPushSource::GetMaxStreamOffset\n", ObjectName());
    if (prtMaxOffset == nullptr)
        return E_POINTER;
    CComLockGuard<CAudioSourceOut> lock(this);
    *prtMaxOffset = m_tMaxStreamOffset;
    return S_OK;
}

// A bound below the offset in force is refused rather than moving the offset behind the
// host's back.
COM_DECLSPEC_NOTHROW STDMETHODIMP CAudioSourceOut::SetMaxStreamOffset(REFERENCE_TIME rtMaxOffset)
{
    WCHAR szOffset[REFTIME_STR_CCH];
    DebugTrace(atlTraceCOM, 8, L"%s IAMPushSource::SetMaxStreamOffset( %s )\n", ObjectName(),
               RefTime2Str(rtMaxOffset, szOffset));
    CComLockGuard<CAudioSourceOut> lock(this);
    if (rtMaxOffset < 0 || rtMaxOffset < m_tStreamOffset)
        return E_INVALIDARG;
    m_tMaxStreamOffset = rtMaxOffset;
    return S_OK;
}
