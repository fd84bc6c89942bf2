// Samples, their lag behind the clock, allocators, the filter behind a pin and delivery
// results as trace lines.
#include "DumpFixture.h"
#include "FakeSample.h"
#include "PlatformFilters.h"
#include "diagnostics/DSParsers.h"
#include "framework/DSAllocators.h"
#include "framework/SampleDumps.h"
#include "support/ComPtr.h"

#include <objbase.h>

namespace
{
// Samples come from the system's own allocator; the fake sample stands in only for
// answers that the system's sample never gives.
class SampleDump : public DumpTest
{
protected:
    void SetUp() override
    {
        DumpTest::SetUp();
        // ALLOCATOR_PROPERTIES is {buffers, size, alignment, prefix}: one 7680-byte buffer, which
        // the dump shows as s=7680.
        ASSERT_EQ(CMemoryAllocator::CreateInstance(&m_spAlloc), S_OK);
        ALLOCATOR_PROPERTIES want = {1, 7680, 1, 0}, got = {};
        ASSERT_EQ(m_spAlloc->SetProperties(&want, &got), S_OK);
        // The allocator must be committed before GetBuffer can hand out a sample.
        ASSERT_EQ(m_spAlloc->Commit(), S_OK);
        ASSERT_EQ(m_spAlloc->GetBuffer(&m_spSample, nullptr, nullptr, 0), S_OK);
        ASSERT_EQ(m_spSample->GetPointer(&m_pbBuffer), S_OK);
        // Times are in 100 ns units: 10000000 and 10400000 print as 1.000 and 1.040 seconds.
        REFERENCE_TIME tS = 10000000, tE = 10400000;
        // Media times print with a space as the thousands separator: 48000 prints as "48 000".
        LONGLONG mS = 48000, mE = 49920;
        ASSERT_EQ(m_spSample->SetTime(&tS, &tE), S_OK);
        ASSERT_EQ(m_spSample->SetMediaTime(&mS, &mE), S_OK);
        // With sync point and discontinuity set and preroll not, flags print as {101}; the flag
        // order is sync, preroll, discontinuity.
        ASSERT_EQ(m_spSample->SetSyncPoint(TRUE), S_OK);
        ASSERT_EQ(m_spSample->SetDiscontinuity(TRUE), S_OK);
        ASSERT_EQ(m_spSample->SetActualDataLength(7000), S_OK);
        CComQIPtr<IMediaSample2> spSample2(m_spSample);
        ASSERT_TRUE(spSample2);
        AM_SAMPLE2_PROPERTIES props = {};
        // The properties are read first so that the write-back changes only the two fields below,
        // which the dump prints as TF and sId.
        ASSERT_EQ(spSample2->GetProperties(sizeof(props), reinterpret_cast<BYTE*>(&props)), S_OK);
        props.dwTypeSpecificFlags = 0x2;
        props.dwStreamId = 0x7;
        ASSERT_EQ(spSample2->SetProperties(sizeof(props), reinterpret_cast<BYTE*>(&props)), S_OK);
    }
    void TearDown() override
    {
        // The sample goes back to the allocator before it is decommitted.
        m_spSample.Release();
        if (m_spAlloc)
        {
            m_spAlloc->Decommit();
        }
    }
    // The sample's own trace lines of the preparation are not the dump's.
    void Dump(LPCWSTR pszPrefix, bool bBufferDetails = false)
    {
        // Clearing the sink means Lines() afterwards holds only this dump.
        m_sink.Clear();
        Debug_Sample(atlTraceGeneral, 8, m_spSample, pszPrefix, bBufferDetails);
    }

    CComPtr<IMemAllocator> m_spAlloc;
    CComPtr<IMediaSample> m_spSample;
    BYTE* m_pbBuffer = nullptr;
};

TEST_F(SampleDump, TimesFlagsPropertiesAndBuffer)
{
    WCHAR szPrefix[NAME_PREFIX_CCH];
    // MakeNamePrefix writes into the caller's buffer; the name comes out followed by a colon, as
    // "[Tonewell]:".
    Dump(MakeNamePrefix(L"[Tonewell]", szPrefix, NAME_PREFIX_CCH), true);
    EXPECT_EQ(Lines(), (TextLines{L"[Tonewell]:  tS=1.000  tE=1.040  mS=48 000  mE=49 920 flags={101} TF=0x2 sId=0x7 "
                                  L"al=7000 s=7680 p=0x" + Address(m_pbBuffer) + L"\n"}));
}

TEST_F(SampleDump, MissingTimesShowTheirCodes)
{
    REFERENCE_TIME tS = 10000000;
    // With a start time only, the dump prints tE as "?" with the code 0x40270.
    ASSERT_EQ(m_spSample->SetTime(&tS, nullptr), S_OK);
    ASSERT_EQ(m_spSample->SetMediaTime(nullptr, nullptr), S_OK);
    ASSERT_EQ(m_spSample->SetSyncPoint(FALSE), S_OK);
    ASSERT_EQ(m_spSample->SetPreroll(TRUE), S_OK);
    ASSERT_EQ(m_spSample->SetDiscontinuity(FALSE), S_OK);
    // A null prefix makes the line start directly with the first field.
    Dump(nullptr);
    TextLines lines = Lines();
    // With no times at all, tS and tE are reported together as "tS/tE=?" with 0x80040249.
    ASSERT_EQ(m_spSample->SetTime(nullptr, nullptr), S_OK);
    Dump(L"x");
    // Dump clears the sink each time, so the second dump's single line is copied out and appended.
    lines.push_back(Lines().at(0));
    EXPECT_EQ(lines, (TextLines{L"tS=1.000  tE=? (0x40270)  mS/mE=? (0x80040251) flags={010} TF=0x2 sId=0x7\n",
                                L"x tS/tE=? (0x80040249)  mS/mE=? (0x80040251) flags={010} TF=0x2 sId=0x7\n"}));
}

TEST_F(SampleDump, AnswersTheSystemsSampleNeverGives)
{
    // The fake starts with the reference this test gives up at the Release call below.
    CFakeSample* pFake = new CFakeSample;
    pFake->hrTime = VFW_E_SAMPLE_TIME_NOT_SET;
    pFake->hrMediaTime = VFW_E_MEDIA_TIME_NOT_SET;
    pFake->hrDiscontinuity = E_FAIL;  // only S_OK counts as set
    pFake->hrPointer = E_POINTER;
    pFake->cbSize = 100;
    pFake->cbActual = 10;
    // Without IMediaSample2 the TF and sId fields are left out of the line.
    pFake->bOffersSample2 = false;
    m_sink.Clear();
    // With buffer details, al and s still print, while p shows the pointer query's code,
    // 0x80004003.
    Debug_Sample(atlTraceGeneral, 8, pFake, nullptr, true);
    pFake->bOffersSample2 = true;
    // A failing GetProperties also leaves TF and sId out.
    pFake->hrProperties = E_FAIL;
    Debug_Sample(atlTraceGeneral, 8, pFake);
    pFake->hrProperties = S_OK;
    pFake->dwStreamId = 3;
    Debug_Sample(atlTraceGeneral, 8, pFake);
    // Only the properties up to the stream identifier are asked for.
    EXPECT_EQ(pFake->cbPropertiesAsked, 36u);
    pFake->Release();
    // A null sample gives an error line that carries the prefix.
    Debug_Sample(atlTraceGeneral, 8, nullptr, L"x");
    EXPECT_EQ(Lines(), (TextLines{L"tS/tE=? (0x80040249)  mS/mE=? (0x80040251) flags={000} al=10 s=100 p=? (0x80004003)\n",
                                  L"tS/tE=? (0x80040249)  mS/mE=? (0x80040251) flags={000}\n",
                                  L"tS/tE=? (0x80040249)  mS/mE=? (0x80040251) flags={000} TF=0x0 sId=0x3\n",
                                  L"###Err### x Empty sample pointer\n"}));
}

TEST_F(SampleDump, AttachedMediaTypeIsDumpedAndFreed)
{
    CMType mt;
    ASSERT_EQ(CMTHelp::MTCreatePCM(mt, 48000, 1, 8, 0xFFFFFFFF), S_OK);
    IStream* pOwner = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &pOwner), S_OK);
    mt.pUnk = pOwner;  // the record holds the creator's reference
    ASSERT_EQ(m_spSample->SetMediaType(&mt), S_OK);
    // An AddRef/Release pair reads the current reference count without changing it.
    pOwner->AddRef();
    ULONG nBefore = pOwner->Release();
    Dump(L"[S]");
    TextLines lines = Lines();
    // Five lines: the sample line followed by four lines about the attached media type.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1], L"[S] Media type attached to sample:\n");
    EXPECT_EQ(lines[2], L"MT: ( MEDIATYPE_Audio / MEDIASUBTYPE_PCM / FORMAT_WaveFormatEx ), size=1, cbForm=18, fix:Y, "
                        L"compr:N\n");
    EXPECT_EQ(lines[3], L"MT: @@@@ pUnk = 0x" + Address(pOwner) + L"\n");
    EXPECT_EQ(lines[4].substr(0, 29), L"MT:  WAVEFORMATEX: Tag=0x1, c");
    // The copy that the sample handed out was freed with its owner reference.
    pOwner->AddRef();
    // The same count after Dump shows that the copy fetched from the sample released its pUnk
    // reference.
    EXPECT_EQ(pOwner->Release(), nBefore);
}

struct LagCase
{
    HRESULT hrSample;
    HRESULT hrClock;
    const wchar_t* pszLine;
};

class SampleLag : public SampleDump, public ::testing::WithParamInterface<LagCase>
{
};

TEST_P(SampleLag, LineForEachOutcomeOfTheTwoTimeQueries)
{
    CFakeClock* pClock = new CFakeClock;
    // 25000000 is 2.500 s on the fake clock.
    pClock->tNow = 25000000;
    pClock->hrTime = GetParam().hrClock;
    REFERENCE_TIME tS = 10000000, tE = 10400000;
    // The sample answers S_OK with both times, VFW_S_NO_STOP_TIME with the start only, and
    // VFW_E_SAMPLE_TIME_NOT_SET with none.
    bool bStart = GetParam().hrSample != VFW_E_SAMPLE_TIME_NOT_SET;
    ASSERT_EQ(m_spSample->SetTime(bStart ? &tS : nullptr, GetParam().hrSample == S_OK ? &tE : nullptr), S_OK);
    m_sink.Clear();
    // tStart is 2.000 s. With a sample time, Diff = tStart + tS − clock = 2.000 + 1.000 − 2.500 =
    // 0.500. Without one, shift = clock − tStart = 0.500.
    Debug_SampleLag(atlTraceGeneral, 8, m_spSample, 20000000, pClock, L"[T]");
    pClock->Release();
    EXPECT_EQ(Lines(), (TextLines{GetParam().pszLine}));
}

// An S_FALSE from the clock is appended in parentheses. A failing clock turns the line into an
// error line, which shows only the codes when the sample time is also absent.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, SampleLag,
    ::testing::Values(LagCase{S_OK, S_OK, L"[T] Diff=0.500, tS=1.000, tStart=2.000, clock=2.500\n"},
                      LagCase{VFW_S_NO_STOP_TIME, S_FALSE, L"[T] Diff=0.500, tS=1.000, tStart=2.000, clock=2.500 (S_FALSE)\n"},
                      LagCase{VFW_E_SAMPLE_TIME_NOT_SET, S_OK,
                              L"[T] pSample->GetTime()=0x80040249, shift=0.500, clock=2.500, tStart=2.000\n"},
                      LagCase{VFW_E_SAMPLE_TIME_NOT_SET, S_FALSE,
                              L"[T] pSample->GetTime()=0x80040249, shift=0.500, clock=2.500 (S_FALSE), tStart=2.000\n"},
                      LagCase{VFW_E_SAMPLE_TIME_NOT_SET, E_FAIL,
                              L"###Err### [T] pSample->GetTime()=0x80040249, pRefClock->GetTime()=0x80004005\n"},
                      LagCase{S_OK, E_FAIL, L"###Err### [T] pRefClock->GetTime()=0x80004005, tS=1.000, tStart=2.000\n"}));

// Reads a RefTime2Str text back into 100 ns units.
LONGLONG ParseRefTime(const std::wstring& text)
{
    // Parses "s.mmm" with an optional "'nnnn" tail. "2.500" gives 2 × 10000000 + 500 × 10000 =
    // 25000000; a tail of "'0042" adds 42. A leading "-" is stripped and the result negated.
    size_t nPoint = text.find(L'.');
    bool bNegative = text[0] == L'-';
    LONGLONG llSeconds = _wtoi64(text.substr(bNegative ? 1 : 0, nPoint - (bNegative ? 1 : 0)).c_str());
    LONGLONG ll = llSeconds * 10000000 + _wtoi64(text.substr(nPoint + 1, 3).c_str()) * 10000;
    if (text.size() > nPoint + 4 && text[nPoint + 4] == L'\'')
        ll += _wtoi64(text.substr(nPoint + 5, 4).c_str());
    return bNegative ? -ll : ll;
}

std::wstring Field(const std::wstring& line, const std::wstring& name)
{
    // Takes the value after "name=" up to the next comma or newline: on "... clock=2.500\n" with
    // "clock" it returns "2.500". The first match wins.
    size_t nStart = line.find(name + L"=") + name.size() + 1;
    return line.substr(nStart, line.find_first_of(L",\n", nStart) - nStart);
}

TEST_F(SampleDump, LagAgainstThePlatformClockIsStartPlusSampleTimeMinusClock)
{
    CComPtr<IReferenceClock> spClock;
    // SampleDump does not initialize COM, so this test does it for the platform clock.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED) >= 0, true);
    ASSERT_EQ(CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_INPROC_SERVER, IID_IReferenceClock,
                               reinterpret_cast<void**>(&spClock)),
              S_OK);
    REFERENCE_TIME tBefore = 0, tAfter = 0;
    spClock->GetTime(&tBefore);
    m_sink.Clear();
    // tBefore is passed as tStart, so the expected Diff is tBefore plus the sample's 1 s start
    // minus the clock reading.
    Debug_SampleLag(atlTraceGeneral, 8, m_spSample, tBefore, spClock);
    spClock->GetTime(&tAfter);
    spClock.Release();
    CoUninitialize();
    TextLines lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    LONGLONG llClock = ParseRefTime(Field(lines[0], L"clock"));
    // The clock reading taken inside the call must lie between the two readings made around it.
    EXPECT_GE(llClock, tBefore);
    EXPECT_LE(llClock, tAfter);
    EXPECT_EQ(ParseRefTime(Field(lines[0], L"tStart")), tBefore);
    EXPECT_EQ(ParseRefTime(Field(lines[0], L"Diff")), tBefore + 10000000 - llClock);
}

TEST_F(SampleDump, LagWithoutSampleOrClock)
{
    m_sink.Clear();
    Debug_SampleLag(atlTraceGeneral, 8, nullptr, 0, nullptr, L"[T]");
    // A null clock gives an ordinary line, not an error line as a null sample does.
    Debug_SampleLag(atlTraceGeneral, 8, m_spSample, 0, nullptr, L"[T]");
    EXPECT_EQ(Lines(), (TextLines{L"###Err### [T] Debug_SampleLag(): Empty pointer to IMediaSample\n",
                              L"[T] Debug_SampleLag(): Reference Clock is not set\n"}));
}

class PlatformObjectDump : public DumpTest
{
protected:
    void SetUp() override
    {
        DumpTest::SetUp();
        ASSERT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0);
    }
    void TearDown() override { CoUninitialize(); }

    // __uuidof(I) takes the interface id from the template type; a failed creation returns null
    // after a failed EXPECT.
    template <class I>
    CComPtr<I> Create(REFCLSID clsid)
    {
        CComPtr<I> sp;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(I), reinterpret_cast<void**>(&sp)), S_OK);
        return sp;
    }
    // Returns the filter's first pin, or null if EnumPins fails or the filter has no pins.
    static CComPtr<IPin> FirstPin(IBaseFilter* pFilter)
    {
        CComPtr<IEnumPins> spEnum;
        CComPtr<IPin> spPin;
        if (SUCCEEDED(pFilter->EnumPins(&spEnum)))
            spEnum->Next(1, &spPin, nullptr);
        return spPin;
    }
};

TEST_F(PlatformObjectDump, AllocatorPropertiesOfThePlatformAllocator)
{
    CComPtr<IMemAllocator> spAlloc = Create<IMemAllocator>(CLSID_MemoryAllocator);
    ASSERT_TRUE(spAlloc);
    // The line prints the properties in field order: { 8, 7680, 1, 0 }.
    ALLOCATOR_PROPERTIES want = {8, 7680, 1, 0}, got = {};
    ASSERT_EQ(spAlloc->SetProperties(&want, &got), S_OK);
    Debug_Allocator(atlTraceGeneral, 8, spAlloc, L"@@@@");
    Debug_Allocator(atlTraceGeneral, 8, nullptr);
    EXPECT_EQ(Lines(), (TextLines{L"@@@@ IMemAllocator=0x" + Address(static_cast<IMemAllocator*>(spAlloc)) +
                                  L", props = { 8, 7680, 1, 0 }\n",
                              L"###Err### Debug_Allocator(): Empty allocator pointer\n"}));
}

TEST_F(PlatformObjectDump, FilterBehindAPinOfThePlatformsFilters)
{
    CComPtr<IBaseFilter> spNull = Create<IBaseFilter>(kClsidNullRenderer);
    CComPtr<IBaseFilter> spGrabber = Create<IBaseFilter>(kClsidSampleGrabber);
    ASSERT_TRUE(spNull && spGrabber);
    WCHAR szPrefix[260];
    // The prefix is printed as given, followed by "filter [name]".
    swprintf(szPrefix, 260, L"*************** %ls start of connection to ", L"[Tonewell Out]");
    Debug_FilterFromPin(atlTraceGeneral, 8, szPrefix, FirstPin(spNull));
    // The grabber's line shows its class in registry form rather than a name.
    Debug_FilterFromPin(atlTraceGeneral, 8, nullptr, FirstPin(spGrabber));
    Debug_FilterFromPin(atlTraceGeneral, 8, L"x ", nullptr);
    EXPECT_EQ(Lines(), (TextLines{L"*************** [Tonewell Out] start of connection to filter [Null Renderer]\n",
                              L"filter [{C1F400A0-3F08-11D3-9F0B-006008039E37}]\n",
                              L"###Err### x Debug_FilterFromPin(): Empty pin pointer\n"}));
}

struct ResultCase
{
    HRESULT hr;
    unsigned nLevel;
    // The trace level the line is expected at.
    const wchar_t* pszLine;  // null: nothing
};

class DeliveryResult : public DumpTest, public ::testing::WithParamInterface<ResultCase>
{
};

TEST_P(DeliveryResult, UsualResultsAreWarningsOthersFailures)
{
    Debug_HResult(GetParam().hr, L"[Tonewell Out]", L"COutputPin::SendSample(): spMemInput->Receive()");
    std::vector<SinkLine> lines = TraceLines(m_sink);
    if (GetParam().pszLine == nullptr)
    {
        EXPECT_TRUE(lines.empty());
        return;
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].nLevel, GetParam().nLevel);
    EXPECT_EQ(lines[0].text, GetParam().pszLine);
}

// S_OK writes nothing. S_FALSE and the three listed VFW_E codes are level-4 "###" lines printed by
// name; anything else, even the success code VFW_S_NO_STOP_TIME, is a level-2 "###Err###" line
// printed in hex.
INSTANTIATE_TEST_SUITE_P(
    Codes, DeliveryResult,
    ::testing::Values(
        ResultCase{S_OK, 0, nullptr},
        ResultCase{S_FALSE, 4, L"### [Tonewell Out] COutputPin::SendSample(): spMemInput->Receive()=S_FALSE\n"},
        ResultCase{VFW_E_WRONG_STATE, 4,
                   L"### [Tonewell Out] COutputPin::SendSample(): spMemInput->Receive()=VFW_E_WRONG_STATE\n"},
        ResultCase{VFW_E_NOT_COMMITTED, 4,
                   L"### [Tonewell Out] COutputPin::SendSample(): spMemInput->Receive()=VFW_E_NOT_COMMITTED\n"},
        ResultCase{VFW_E_NOT_RUNNING, 4,
                   L"### [Tonewell Out] COutputPin::SendSample(): spMemInput->Receive()=VFW_E_NOT_RUNNING\n"},
        ResultCase{E_FAIL, 2, L"###Err### [Tonewell Out] COutputPin::SendSample(): spMemInput->Receive()=0x80004005\n"},
        ResultCase{VFW_S_NO_STOP_TIME, 2,
                   L"###Err### [Tonewell Out] COutputPin::SendSample(): spMemInput->Receive()=0x40270\n"}));

TEST_F(DumpTest, DeliveryResultWithoutNames)
{
    Debug_HResult(VFW_E_NOT_COMMITTED, nullptr, nullptr);
    Debug_HResult(E_OUTOFMEMORY, L"[P]", nullptr);
    Debug_HResult(E_OUTOFMEMORY, nullptr, L"Call()");
    // With no names, the level-4 line holds just the code's name.
    EXPECT_EQ(TraceTexts(m_sink, 4)[0], L"### VFW_E_NOT_COMMITTED\n");
    std::vector<SinkLine> lines = TraceLines(m_sink);
    ASSERT_EQ(lines.size(), 3u);
    // E_OUTOFMEMORY is printed in hex, and a null call name leaves no "=" after the prefix.
    EXPECT_EQ(lines[1].text, L"###Err### [P] 0x8007000E\n");
    EXPECT_EQ(lines[2].text, L"###Err### Call()=0x8007000E\n");
}
}
