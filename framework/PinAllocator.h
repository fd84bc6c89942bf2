// Allocator agreement of an output pin: the downstream pin's allocator when it covers the
// request, otherwise one of our own; its activation with the filter's state.
//
// TPin supplies IsConnected (), its pin lock (Lock/Unlock), ObjectName () and
// AllocatorRequest (pProps), its own buffer needs; it may hide AllocatorCreate and
// AllocatorTestProps.
#pragma once
#include <windows.h>
#include <dshow.h>

#include "diagnostics/DSParsers.h"
#include "diagnostics/DSTrace.h"
#include "framework/DSAllocators.h"
#include "framework/FilterBase.h"
#include "framework/SampleDumps.h"
#include "support/ComPtr.h"

// Records which side supplied the agreed allocator: AttachAllocator refuses eAS_None, and
// AllocatorRelease sets it back to eAS_None. The trace in AttachAllocator prints "upstream" for
// eAS_Upstream, "downstream" for eAS_Downstream and "internal" for any other value.
enum EAllocSrc : LONG
{
    eAS_None = 0,
    eAS_Upstream = 1,
    eAS_Internal = 2,    // created by this pin
    eAS_Downstream = 3,  // provided by the downstream pin
};

template <class TPin>
class CAllocatorMatch
{
public:
    // Starts with no allocator, not committed and all-zero properties, which is the same state
    // that AllocatorRelease leaves behind.
    CAllocatorMatch() : m_bActive(FALSE), m_eAllocSrc(eAS_None) { ZeroMemory(&m_Props, sizeof(m_Props)); }

    // Default: the module's own memory allocator.
    HRESULT AllocatorCreate(IMemAllocator** ppAllocator) { return CMemoryAllocator::CreateInstance(ppAllocator); }

    // S_OK when the actual properties cover the request.
    HRESULT AllocatorTestProps(const ALLOCATOR_PROPERTIES* pRequested, const ALLOCATOR_PROPERTIES* pActual)
    {
        // Each count must at least reach the request. For example, a request of 4 buffers of 1000
        // bytes fails against an actual 3 buffers of 4096 bytes.
        if (pActual->cBuffers < pRequested->cBuffers || pActual->cbBuffer < pRequested->cbBuffer)
            return E_FAIL;
        // x & -x keeps only the lowest set bit, so the test passes only for a power of two. For
        // example, 16 & -16 = 16 passes, but 12 & -12 = 4 fails. An actual alignment of 0 passes
        // this test but fails the first one whenever the request is at least 1, which
        // AllocatorGetProps ensures.
        if (pActual->cbAlign < pRequested->cbAlign || (pActual->cbAlign & -pActual->cbAlign) != pActual->cbAlign)
            return E_FAIL;
        if (pActual->cbPrefix < pRequested->cbPrefix)
            return E_FAIL;
        return S_OK;
    }

    // Asks the downstream input pin for its allocator and, if it has one, runs it through
    // UseAllocator, recording it as eAS_Downstream. Every result other than S_OK goes through
    // DSFailureOf with E_FAIL as its fallback.
    HRESULT MatchExternAllocator(IMemInputPin* pMemInput, ALLOCATOR_PROPERTIES* pProps, BOOL bReadOnly)
    {
        DS_ASSERT(pMemInput != NULL);
        if (pMemInput == nullptr)
            return E_POINTER;
        // Holds its own reference for the length of the match. That reference is released on
        // return, so the allocator stays alive afterwards only through m_spAllocOut when the match
        // succeeds.
        CComPtr<IMemAllocator> spMemAlloc;
        HRESULT hr = pMemInput->GetAllocator(&spMemAlloc);
        // A success without an allocator offers nothing.
        if (hr == S_OK && !spMemAlloc)
            hr = VFW_E_NO_ALLOCATOR;
        // Only S_OK goes on, so S_FALSE or any other success code also ends this match.
        if (hr != S_OK)
        {
            TraceMatchStep(L"MatchExternAllocator()", L"pMemInput->GetAllocator()", hr);
            return DSFailureOf(hr, E_FAIL);
        }
        return UseAllocator(spMemAlloc, pMemInput, pProps, bReadOnly, eAS_Downstream);
    }

    // Makes an allocator of the pin's own and offers it downstream through the same steps as
    // MatchExternAllocator, recording it as eAS_Internal.
    HRESULT MatchOurAllocator(IMemInputPin* pMemInput, ALLOCATOR_PROPERTIES* pProps, BOOL bReadOnly)
    {
        DS_ASSERT(pMemInput != NULL);
        if (pMemInput == nullptr)
            return E_POINTER;
        CComPtr<IMemAllocator> spMemAlloc;
        // The call goes through the pin, so a TPin that hides AllocatorCreate gets its own
        // allocator type instead of the default one.
        HRESULT hr = Pin()->AllocatorCreate(&spMemAlloc);
        if (hr == S_OK && !spMemAlloc)
            hr = E_FAIL;
        if (hr != S_OK)
        {
            TraceMatchStep(L"MatchOurAllocator()", L"pOutPin->AllocatorCreate()", hr);
            return DSFailureOf(hr, E_FAIL);
        }
        return UseAllocator(spMemAlloc, pMemInput, pProps, bReadOnly, eAS_Internal);
    }

    // Makes pAllocator the agreed allocator, with its actual properties.
    HRESULT AttachAllocator(IMemAllocator* pAllocator, EAllocSrc eAllocSrc)
    {
        DS_ASSERT(pAllocator != NULL);
        DS_ASSERT(eAllocSrc != eAS_None);
        if (pAllocator == nullptr || eAllocSrc == eAS_None)
            return E_INVALIDARG;
        // Reads back what the allocator really holds rather than what was requested, because
        // SetProperties may have rounded the values up.
        ALLOCATOR_PROPERTIES props;
        ZeroMemory(&props, sizeof(props));
        HRESULT hr = pAllocator->GetProperties(&props);
        DebugAssert(hr == S_OK, __FILE_NAME__, __LINE__,
                    "hr == S_OK && _T(\"CAllocatorMatch::AttachAllocator(): GetProperties() != S_OK\")");
        // On failure nothing is stored, so an earlier agreement stays as it was.
        if (hr != S_OK)
            return DSFailureOf(hr, E_FAIL);
        m_Props = props;
        // The CComPtr assignment takes a reference. AllocatorRelease hands that reference to its
        // caller.
        m_spAllocOut = pAllocator;
        m_eAllocSrc = eAllocSrc;
        DebugTrace(atlTraceGeneral, 8, L"@@@@ %s CAllocatorMatch::AttachAllocator(): use %s allocator\n",
                   Pin()->ObjectName(),
                   eAllocSrc == eAS_Upstream ? L"upstream" : eAllocSrc == eAS_Downstream ? L"downstream" : L"internal");
        Debug_Allocator(atlTraceGeneral, 8, pAllocator);
        return S_OK;
    }

    // Commits or decommits the agreed allocator; the filter's state changes call it.
    HRESULT AllocatorActivate(BOOL bActivate)
    {
        TPin* pPin = Pin();
        // This is checked before the pin lock is taken, so an unconnected pin returns
        // VFW_E_NOT_CONNECTED without locking.
        if (!pPin->IsConnected())
            return VFW_E_NOT_CONNECTED;
        CComLockGuard<TPin> lock(pPin);
        DS_ASSERT(m_spAllocOut != NULL);
        if (!m_spAllocOut)
            return VFW_E_NO_ALLOCATOR;
        // The ! operator turns any nonzero BOOL into one value. So bActivate = 2 with m_bActive =
        // TRUE counts as no change, and a repeated commit or decommit returns S_OK without calling
        // the allocator.
        if (!bActivate == !m_bActive)
            return S_OK;
        HRESULT hr;
        if (bActivate)
        {
            hr = m_spAllocOut->Commit();
            if (hr == S_OK)
            {
                ALLOCATOR_PROPERTIES props;
                ZeroMemory(&props, sizeof(props));
                // The properties are refreshed after Commit. If reading them fails, the older
                // m_Props stays, but the activation still succeeds.
                HRESULT hrProps = m_spAllocOut->GetProperties(&props);
                DebugAssert(hrProps == S_OK, __FILE_NAME__, __LINE__,
                            "hr == S_OK && _T(\"CAllocatorMatch::AllocatorActivate(): GetProperties() != S_OK\")");
                if (hrProps == S_OK)
                    m_Props = props;
            }
        }
        else
            hr = m_spAllocOut->Decommit();
        // m_bActive changes only on success, so a failed Commit or Decommit is tried again on the
        // next call.
        if (hr != S_OK)
            return DSFailureOf(hr, E_FAIL);
        m_bActive = bActivate;
        return S_OK;
    }

    // Decommits and forgets the agreed allocator; the caller holds the delivery lock, and
    // releases the returned reference once it has left it.
    IMemAllocator* AllocatorRelease()
    {
        // Detach passes the reference to the caller without releasing it. The allocator is
        // therefore decommitted here, under the caller's lock, but freed only when the caller
        // releases it.
        IMemAllocator* pAllocator = m_spAllocOut.Detach();
        if (pAllocator != nullptr)
            pAllocator->Decommit();
        // Resetting every field restores the state AllocatorAgree asserts on (no allocator), so a
        // new agreement can follow.
        ZeroMemory(&m_Props, sizeof(m_Props));
        m_bActive = FALSE;
        m_eAllocSrc = eAS_None;
        return pAllocator;
    }

    // The properties last read from the agreed allocator; all zero while there is none.
    ALLOCATOR_PROPERTIES m_Props;
    // The agreed allocator, or null. CSourceStreaming reads it to decide whether delivery is
    // possible.
    CComPtr<IMemAllocator> m_spAllocOut;
    // TRUE only between a successful Commit and a Decommit made through AllocatorActivate, or
    // until AllocatorRelease.
    BOOL m_bActive;
    EAllocSrc m_eAllocSrc;

private:
    // A static downcast, so TPin must derive from this class. Every pin hook is called through it.
    TPin* Pin() { return static_cast<TPin*>(this); }

    // Steps 3 to 6 of both matches: properties, their test, the peer's consent, attachment.
    HRESULT UseAllocator(IMemAllocator* pMemAlloc, IMemInputPin* pMemInput, ALLOCATOR_PROPERTIES* pProps,
                         BOOL bReadOnly, EAllocSrc eAllocSrc)
    {
        // This name is used only in traces. Every source other than eAS_Downstream is reported as
        // MatchOurAllocator().
        LPCWSTR pszMatch = eAllocSrc == eAS_Downstream ? L"MatchExternAllocator()" : L"MatchOurAllocator()";
        ALLOCATOR_PROPERTIES actual;
        ZeroMemory(&actual, sizeof(actual));
        // pProps stays as requested. The allocator writes what it grants into actual, and the next
        // step compares the two.
        HRESULT hr = pMemAlloc->SetProperties(pProps, &actual);
        if (hr != S_OK)
        {
            TraceMatchStep(pszMatch, L"spMemAlloc->SetProperties()", hr);
            return DSFailureOf(hr, E_FAIL);
        }
        // Only a failure code stops the match, so a test that returns S_FALSE still accepts. Its
        // failure is returned unchanged, not through DSFailureOf.
        hr = Pin()->AllocatorTestProps(pProps, &actual);
        if (FAILED(hr))
        {
            TraceMatchStep(pszMatch, L"pOutPin->AllocatorTestProps()", hr);
            return hr;
        }
        // The downstream pin must accept the allocator before it is stored. If it refuses, nothing
        // is attached, and the allocator is released with the caller's reference.
        hr = pMemInput->NotifyAllocator(pMemAlloc, bReadOnly);
        if (hr != S_OK)
        {
            TraceMatchStep(pszMatch, L"pMemInput->NotifyAllocator()", hr);
            return DSFailureOf(hr, E_FAIL);
        }
        return AttachAllocator(pMemAlloc, eAllocSrc);
    }

    // Every failed step of a match is traced at level 2 with the pin's name, the match, the call
    // and its code.
    void TraceMatchStep(LPCWSTR pszMatch, LPCWSTR pszCall, HRESULT hr)
    {
        DebugTrace(atlTraceGeneral, 2, L"###Err### %s CAllocatorMatch::%s: %s=0x%X\n", Pin()->ObjectName(), pszMatch,
                   pszCall, hr);
    }
};

// The agreement strategy: downstream first, our own allocator otherwise.
template <class TPin, int nFlags>
class CStdAllocator : public CAllocatorMatch<TPin>
{
public:
    // Requires that no allocator is agreed yet. It first tries the downstream allocator, then one
    // of the pin's own with the same merged properties, and returns the result of the last
    // attempt.
    HRESULT AllocatorAgree(IMemInputPin* pMemInput)
    {
        DS_ASSERT(!this->m_spAllocOut);
        DS_ASSERT(pMemInput != NULL);
        if (pMemInput == nullptr)
            return E_POINTER;
        ALLOCATOR_PROPERTIES props;
        ZeroMemory(&props, sizeof(props));
        // The properties are merged once, so both attempts ask for the same values.
        AllocatorGetProps(pMemInput, &props);
        HRESULT hr = this->MatchExternAllocator(pMemInput, &props, FALSE);
        if (FAILED(hr))
            hr = this->MatchOurAllocator(pMemInput, &props, FALSE);
        if (FAILED(hr))
            DebugTrace(atlTraceGeneral, 8,
                       L"###Err### %s CStdAllocator::AllocatorAgree() - allocator agreement failed, hr=0x%X\n",
                       static_cast<TPin*>(this)->ObjectName(), hr);
        return hr;
    }

    // The larger of the downstream pin's requirements and the pin's own needs, field by field.
    void AllocatorGetProps(IMemInputPin* pMemInput, ALLOCATOR_PROPERTIES* pProps)
    {
        DS_ASSERT(pMemInput != NULL);
        // The properties are zeroed again after a failed GetAllocatorRequirements, because a
        // downstream pin that fails may still have written part of them.
        ZeroMemory(pProps, sizeof(*pProps));
        if (pMemInput == nullptr || FAILED(pMemInput->GetAllocatorRequirements(pProps)))
            ZeroMemory(pProps, sizeof(*pProps));
        ALLOCATOR_PROPERTIES own;
        ZeroMemory(&own, sizeof(own));
        // own starts at zero, so any field AllocatorRequest leaves alone does not raise the
        // maximum.
        static_cast<TPin*>(this)->AllocatorRequest(&own);
        // For example, a downstream request of {2, 4096, 1, 0} and an own request of {4, 1000, 16,
        // 8} give {4, 4096, 16, 8}.
        pProps->cBuffers = max(pProps->cBuffers, own.cBuffers);
        pProps->cbBuffer = max(pProps->cbBuffer, own.cbBuffer);
        pProps->cbAlign = max(pProps->cbAlign, own.cbAlign);
        pProps->cbPrefix = max(pProps->cbPrefix, own.cbPrefix);
        // There is always at least one buffer of at least one byte, and a zero alignment becomes
        // 1, so AllocatorTestProps always has a nonzero request to compare.
        if (pProps->cBuffers <= 0)
            pProps->cBuffers = 1;
        if (pProps->cbBuffer <= 0)
            pProps->cbBuffer = 1;
        if (pProps->cbAlign == 0)
            pProps->cbAlign = 1;
    }

private:
    // A LONG maximum, used only by AllocatorGetProps.
    static LONG max(LONG a, LONG b) { return a > b ? a : b; }
};
