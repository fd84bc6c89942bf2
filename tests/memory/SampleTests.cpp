// The media sample as IMediaSample2 users see it: times, media times, flags, length,
// media type and the property block. Samples come from the system's allocator.
#include "memory/MemoryTestSupport.h"

#include <string.h>

using memtest::MemoryTest;

namespace
{
// Every size check in the file uses this value: GetSize and cbBuffer must report 256, and 257 is
// the first length that SetActualDataLength refuses with VFW_E_BUFFER_OVERFLOW.
const LONG kBufferSize = 256;
// The whole property block: 64 bytes in 64-bit programs, 48 in 32-bit ones (pointers of 4
// bytes); the fields before the media type pointer lie at the same offsets in both.
const DWORD kBlock = sizeof(AM_SAMPLE2_PROPERTIES);

// Builds a 2-channel, 16-bit PCM type. Only the rate differs between calls, so 48000 and 96000
// give format blocks that SameType can tell apart. It uses EXPECT rather than ASSERT because
// ASSERT_* can only be used in functions that return void.
CMType AudioType(DWORD dwRate)
{
    CMType mt;
    EXPECT_EQ(CMTHelp::MTCreatePCM(mt, dwRate, 2, 16, 0xFFFFFFFF), S_OK);
    return mt;
}

// A null on either side counts as a mismatch, so a failed GetMediaType that leaves null fails the
// check. cbFormat is compared before memcmp, so memcmp only reads format bytes that both types
// have. Other fields such as formattype are not compared.
bool SameType(const AM_MEDIA_TYPE* a, const AM_MEDIA_TYPE* b)
{
    return a != nullptr && b != nullptr && IsEqualGUID(a->majortype, b->majortype) &&
           IsEqualGUID(a->subtype, b->subtype) && a->cbFormat == b->cbFormat &&
           memcmp(a->pbFormat, b->pbFormat, a->cbFormat) == 0;
}

// Each test starts with one sample taken from a fresh allocator and held through two interface
// pointers, IMediaSample and IMediaSample2, that point to the same object.
class SampleTest : public MemoryTest
{
protected:
    void SetUp() override
    {
        MemoryTest::SetUp();
        m_spAlloc = memtest::NewAllocator(2, kBufferSize, true);
        ASSERT_TRUE(m_spAlloc);
        // No times and no flags are passed, so the sample starts with nothing set. Several tests
        // rely on that, for example by expecting dwSampleFlags to hold exactly one bit.
        ASSERT_EQ(m_spAlloc->GetBuffer(&m_spSample, nullptr, nullptr, 0), S_OK);
        // Assigning to a CComQIPtr performs a QueryInterface. The ASSERT stops the test if the
        // sample does not expose IMediaSample2.
        m_spSample2 = m_spSample;
        ASSERT_TRUE(m_spSample2);
    }
    void TearDown() override
    {
        // Both sample references are dropped before Decommit, so the buffer is back with the
        // allocator first. m_spAlloc can be null here if SetUp stopped at its first ASSERT.
        m_spSample2.Release();
        m_spSample.Release();
        if (m_spAlloc)
        {
            EXPECT_EQ(m_spAlloc->Decommit(), S_OK);
        }
        m_spAlloc.Release();
        MemoryTest::TearDown();
    }

    // Reads the whole block. On failure, the zeroed block is returned and the EXPECT reports the
    // error.
    AM_SAMPLE2_PROPERTIES Props()
    {
        AM_SAMPLE2_PROPERTIES props = {};
        EXPECT_EQ(m_spSample2->GetProperties(sizeof(props), reinterpret_cast<BYTE*>(&props)), S_OK);
        return props;
    }
    // A cb below the whole size passes a short block. For example, 36 bytes ends right after
    // dwStreamId and before pMediaType on both 32-bit and 64-bit builds.
    HRESULT SetProps(const AM_SAMPLE2_PROPERTIES& props, DWORD cb = sizeof(AM_SAMPLE2_PROPERTIES))
    {
        return m_spSample2->SetProperties(cb, reinterpret_cast<const BYTE*>(&props));
    }

    CComPtr<IMemAllocator> m_spAlloc;
    CComPtr<IMediaSample> m_spSample;
    CComQIPtr<IMediaSample2> m_spSample2;
};

// ---------------------------------------------------------------- buffer and identity

TEST_F(SampleTest, WindowOntoOneBufferOfTheAllocator)
{
    BYTE* pBuffer = nullptr;
    EXPECT_EQ(m_spSample->GetPointer(&pBuffer), S_OK);
    ASSERT_NE(pBuffer, nullptr);
    EXPECT_EQ(m_spSample->GetSize(), kBufferSize);
    // Filling all 256 bytes shows that the whole reported size is writable.
    memset(pBuffer, 0x5A, kBufferSize);
    EXPECT_EQ(m_spSample->GetPointer(nullptr), E_POINTER);

    CComPtr<IUnknown> spUnk;
    ASSERT_EQ(m_spSample->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&spUnk)), S_OK);
    // By COM identity, the IUnknown from QueryInterface must be the same pointer as the sample.
    // IMediaSample derives from IUnknown alone, so the cast does not move the pointer.
    EXPECT_EQ(static_cast<IUnknown*>(spUnk), static_cast<IUnknown*>(m_spSample.p));
    CComQIPtr<IMemAllocator> spNot(m_spSample);
    EXPECT_FALSE(spNot);

    CComPtr<IMediaSample> spOther;
    // A second buffer is taken while the first is still held.
    ASSERT_EQ(m_spAlloc->GetBuffer(&spOther, nullptr, nullptr, 0), S_OK);
    BYTE* pOther = nullptr;
    ASSERT_EQ(spOther->GetPointer(&pOther), S_OK);
    // The distance must be at least one buffer size. For example, buffers at 0x1000 and 0x1100 are
    // 256 apart, so the 256-byte ranges just touch and do not share a byte.
    EXPECT_GE(pOther > pBuffer ? pOther - pBuffer : pBuffer - pOther, kBufferSize) << "buffers never overlap";
}

TEST_F(SampleTest, ActualLengthIsHeldToTheBuffer)
{
    EXPECT_EQ(m_spSample->GetActualDataLength(), 0);
    EXPECT_EQ(m_spSample->SetActualDataLength(kBufferSize), S_OK);
    EXPECT_EQ(m_spSample->GetActualDataLength(), kBufferSize);
    EXPECT_EQ(m_spSample->SetActualDataLength(kBufferSize + 1), VFW_E_BUFFER_OVERFLOW);
    // A negative length is refused as an invalid argument, not as an overflow.
    EXPECT_EQ(m_spSample->SetActualDataLength(-1), E_INVALIDARG);
    EXPECT_EQ(m_spSample->GetActualDataLength(), kBufferSize) << "a refused length keeps the old one";
    EXPECT_EQ(m_spSample->SetActualDataLength(0), S_OK);
    EXPECT_EQ(m_spSample->GetActualDataLength(), 0);
}

// A sample is never reused: the next one over the same buffer starts from zero.
TEST_F(SampleTest, NoStateSurvivesIntoTheNextSampleOverTheSameBuffer)
{
    BYTE* pBuffer = nullptr;
    m_spSample->GetPointer(&pBuffer);
    REFERENCE_TIME tS = 10, tE = 20;
    LONGLONG mS = 1, mE = 2;
    m_spSample->SetTime(&tS, &tE);
    m_spSample->SetMediaTime(&mS, &mE);
    m_spSample->SetSyncPoint(TRUE);
    m_spSample->SetPreroll(TRUE);
    m_spSample->SetDiscontinuity(TRUE);
    m_spSample->SetActualDataLength(7);
    CMType mt = AudioType(48000);
    m_spSample->SetMediaType(&mt);
    // Every field of the block that a caller can set gets a non-zero value here, so the zero
    // checks later in this test prove that each field was reset.
    AM_SAMPLE2_PROPERTIES props = Props();
    props.dwTypeSpecificFlags = 0x77;
    props.dwStreamId = 0x99;
    ASSERT_EQ(SetProps(props), S_OK);
    // Dropping both references hands the sample back to the allocator.
    m_spSample2.Release();
    m_spSample.Release();

    // One buffer is still free, so this check also shows which of the two buffers comes out next.
    ASSERT_EQ(m_spAlloc->GetBuffer(&m_spSample, nullptr, nullptr, 0), S_OK);
    m_spSample2 = m_spSample;
    BYTE* pAgain = nullptr;
    m_spSample->GetPointer(&pAgain);
    EXPECT_EQ(pAgain, pBuffer) << "the last returned buffer goes out first";
    AM_SAMPLE2_PROPERTIES fresh = Props();
    EXPECT_EQ(fresh.dwTypeSpecificFlags, 0u);
    EXPECT_EQ(fresh.dwSampleFlags, 0u);
    EXPECT_EQ(fresh.lActual, 0);
    EXPECT_EQ(fresh.tStart, 0);
    EXPECT_EQ(fresh.tStop, 0);
    EXPECT_EQ(fresh.dwStreamId, 0u);
    EXPECT_EQ(fresh.pMediaType, nullptr);
    // The media-time flag never appears in dwSampleFlags, so only this call can show that the
    // media times were cleared.
    EXPECT_EQ(m_spSample->GetMediaTime(&mS, &mE), VFW_E_MEDIA_TIME_NOT_SET);
}

// ---------------------------------------------------------------- times

struct TimeCase
{
    const char* pszName;
    // Tells whether a start pointer is passed to SetTime at all; when it is false, null is passed.
    bool bStart;
    REFERENCE_TIME tS;
    bool bEnd;
    REFERENCE_TIME tE;
    // hrSet is the result expected from SetTime. hrGet is the result expected from the GetTime
    // call that follows.
    HRESULT hrSet;
    HRESULT hrGet;
    // These values are checked only when hrGet succeeds. In StartOnly, the stop time comes back as
    // start plus one: 10 gives 11.
    REFERENCE_TIME tGotS;
    REFERENCE_TIME tGotE;
};

// gtest calls this to print a parameter in failure output, so a failing case shows its name
// instead of raw bytes.
void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.pszName; }

// Each case starts from a sample holding start 1 and stop 2.
const TimeCase kTimeCases[] = {
    {"StartAndStop", true, 10, true, 20, S_OK, S_OK, 10, 20},
    {"EqualTimes", true, 10, true, 10, S_OK, S_OK, 10, 10},
    {"NegativeTimes", true, -30, true, -20, S_OK, S_OK, -30, -20},
    {"StartOnly", true, 10, false, 0, S_OK, VFW_S_NO_STOP_TIME, 10, 11},
    {"Neither", false, 0, false, 0, S_OK, VFW_E_SAMPLE_TIME_NOT_SET, 0, 0},
    {"StopBeforeStartChangesNothing", true, 20, true, 10, E_INVALIDARG, S_OK, 1, 2},
};

// This class joins the fixture to the table parameter and needs no members of its own.
class SampleTimeTest : public SampleTest, public ::testing::WithParamInterface<TimeCase>
{
};

TEST_P(SampleTimeTest, SetTimeThenGetTime)
{
    const TimeCase& c = GetParam();
    REFERENCE_TIME t1 = 1, t2 = 2;
    // Starting from 1 and 2 lets a refused SetTime show that the old pair survives.
    // StopBeforeStartChangesNothing expects GetTime to return 1 and 2 with S_OK.
    ASSERT_EQ(m_spSample->SetTime(&t1, &t2), S_OK);
    REFERENCE_TIME tS = c.tS, tE = c.tE;
    EXPECT_EQ(m_spSample->SetTime(c.bStart ? &tS : nullptr, c.bEnd ? &tE : nullptr), c.hrSet);
    // The -99 sentinel shows whether GetTime wrote anything. In the Neither case it must stay -99.
    REFERENCE_TIME tGotS = -99, tGotE = -99;
    EXPECT_EQ(m_spSample->GetTime(&tGotS, &tGotE), c.hrGet);
    if (SUCCEEDED(c.hrGet))
    {
        EXPECT_EQ(tGotS, c.tGotS);
        EXPECT_EQ(tGotE, c.tGotE);
    }
    else
    {
        EXPECT_EQ(tGotS, -99) << "nothing stored";
    }
    DWORD dwTimeFlags = Props().dwSampleFlags & (AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID);
    // The result code decides the flags. S_OK means both bits, VFW_S_NO_STOP_TIME means the start
    // bit alone, and an error means neither. For example, StopBeforeStart keeps 1 and 2, so
    // GetTime returns S_OK and both bits are expected.
    DWORD dwExpected = c.hrGet == S_OK ? (AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID)
                       : c.hrGet == VFW_S_NO_STOP_TIME ? DWORD(AM_SAMPLE_TIMEVALID)
                                                       : 0u;
    EXPECT_EQ(dwTimeFlags, dwExpected);
}

// gtest requires test names made only of letters, digits and underscores, which every pszName in
// the table satisfies.
INSTANTIATE_TEST_SUITE_P(Table, SampleTimeTest, ::testing::ValuesIn(kTimeCases),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(SampleTest, TimeQueriesNeedBothPointers)
{
    REFERENCE_TIME t = 0;
    LONGLONG ll = 0;
    EXPECT_EQ(m_spSample->GetTime(&t, nullptr), E_INVALIDARG);
    EXPECT_EQ(m_spSample->GetTime(nullptr, &t), E_INVALIDARG);
    EXPECT_EQ(m_spSample->GetMediaTime(&ll, nullptr), E_INVALIDARG);
    EXPECT_EQ(m_spSample->GetMediaTime(nullptr, &ll), E_INVALIDARG);
    // A fresh sample has no time, and GetTime reports this as a not-set error rather than as S_OK
    // with zeros.
    EXPECT_EQ(m_spSample->GetTime(&t, &t), VFW_E_SAMPLE_TIME_NOT_SET) << "a fresh sample has no time";
}

TEST_F(SampleTest, MediaTimesAreKeptAsGivenEvenReversed)
{
    // 77 is a sentinel. The check below shows that a not-set result writes zeros to both outputs.
    LONGLONG mS = 77, mE = 77;
    EXPECT_EQ(m_spSample->GetMediaTime(&mS, &mE), VFW_E_MEDIA_TIME_NOT_SET);
    EXPECT_EQ(mS, 0);
    EXPECT_EQ(mE, 0);

    // A reversed pair is kept as given. The log test shows that it is reported as an error but
    // still accepted.
    LONGLONG s = 10, e = 5;
    EXPECT_EQ(m_spSample->SetMediaTime(&s, &e), S_OK);
    EXPECT_EQ(m_spSample->GetMediaTime(&mS, &mE), S_OK);
    EXPECT_EQ(mS, 10);
    EXPECT_EQ(mE, 5);

    e = 10;
    EXPECT_EQ(m_spSample->SetMediaTime(&s, &e), S_OK);
    EXPECT_EQ(m_spSample->GetMediaTime(&mS, &mE), S_OK);
    EXPECT_EQ(mE, 10);

    LONGLONG other = 99;
    // A single null pointer is refused, and the stored pair stays as it was.
    EXPECT_EQ(m_spSample->SetMediaTime(&other, nullptr), E_INVALIDARG);
    EXPECT_EQ(m_spSample->GetMediaTime(&mS, &mE), S_OK);
    EXPECT_EQ(mS, 10) << "a refused pair changes nothing";

    // Passing both pointers as null is the way to clear the media times.
    EXPECT_EQ(m_spSample->SetMediaTime(nullptr, nullptr), S_OK);
    EXPECT_EQ(m_spSample->GetMediaTime(&mS, &mE), VFW_E_MEDIA_TIME_NOT_SET);
}

// ---------------------------------------------------------------- flags

struct FlagCase
{
    const char* pszName;
    // STDMETHODCALLTYPE makes these member pointers match the calling convention of the interface
    // methods, which matters on 32-bit builds.
    HRESULT (STDMETHODCALLTYPE IMediaSample::*pfnIs)();
    HRESULT (STDMETHODCALLTYPE IMediaSample::*pfnSet)(BOOL);
    // dwBit is the bit that the flag sets in dwSampleFlags. The sync point maps to
    // AM_SAMPLE_SPLICEPOINT.
    DWORD dwBit;
};

void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.pszName; }

const FlagCase kFlagCases[] = {
    {"SyncPoint", &IMediaSample::IsSyncPoint, &IMediaSample::SetSyncPoint, AM_SAMPLE_SPLICEPOINT},
    {"Preroll", &IMediaSample::IsPreroll, &IMediaSample::SetPreroll, AM_SAMPLE_PREROLL},
    {"Discontinuity", &IMediaSample::IsDiscontinuity, &IMediaSample::SetDiscontinuity, AM_SAMPLE_DATADISCONTINUITY},
};

class SampleFlagTest : public SampleTest, public ::testing::WithParamInterface<FlagCase>
{
};

TEST_P(SampleFlagTest, EachFlagTurnsOnAndOffAloneAndShowsInTheBlock)
{
    const FlagCase& c = GetParam();
    // A plain interface pointer is needed because the ->* calls cannot be made through the smart
    // pointer.
    IMediaSample* p = m_spSample;
    EXPECT_EQ((p->*c.pfnIs)(), S_FALSE);
    EXPECT_EQ((p->*c.pfnSet)(42), S_OK) << "any non-zero value sets it";
    EXPECT_EQ((p->*c.pfnIs)(), S_OK);
    // A fresh sample has no flags, so the whole of dwSampleFlags must equal this one bit.
    EXPECT_EQ(Props().dwSampleFlags, c.dwBit) << "only its own bit";
    for (const FlagCase& other : kFlagCases)
    {
        if (other.dwBit != c.dwBit)
        {
            EXPECT_EQ((p->*other.pfnIs)(), S_FALSE) << other.pszName;
        }
    }
    EXPECT_EQ((p->*c.pfnSet)(FALSE), S_OK);
    EXPECT_EQ((p->*c.pfnIs)(), S_FALSE);
    EXPECT_EQ(Props().dwSampleFlags, 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, SampleFlagTest, ::testing::ValuesIn(kFlagCases),
                         [](const auto& info) { return std::string(info.param.pszName); });

// ---------------------------------------------------------------- media type

TEST_F(SampleTest, MediaTypeIsAttachedAsACopyAndHandedOutAsAnotherCopy)
{
    // Seeding pmt with 1 shows that GetMediaType writes null even when it returns S_FALSE.
    AM_MEDIA_TYPE* pmt = reinterpret_cast<AM_MEDIA_TYPE*>(1);
    EXPECT_EQ(m_spSample->GetMediaType(&pmt), S_FALSE);
    EXPECT_EQ(pmt, nullptr);
    EXPECT_EQ(m_spSample->GetMediaType(nullptr), E_POINTER);

    CMType mt = AudioType(44100);
    EXPECT_EQ(m_spSample->SetMediaType(&mt), S_OK);
    EXPECT_EQ(Props().dwSampleFlags, DWORD(AM_SAMPLE_TYPECHANGED));
    EXPECT_NE(Props().pMediaType, static_cast<AM_MEDIA_TYPE*>(&mt)) << "a copy is attached";
    mt.Clear();  // the sample's copy does not depend on the caller's record

    ASSERT_EQ(m_spSample->GetMediaType(&pmt), S_OK);
    ASSERT_NE(pmt, nullptr);
    EXPECT_NE(pmt, Props().pMediaType) << "the caller gets its own copy";
    CMType expected = AudioType(44100);
    EXPECT_TRUE(SameType(pmt, &expected));
    // The caller's copy is freed with MTFree. A block left unfreed would show up in the fixture's
    // allocation count.
    MTFree(pmt);

    // Detaching clears both the type pointer and the AM_SAMPLE_TYPECHANGED flag.
    EXPECT_EQ(m_spSample->SetMediaType(nullptr), S_OK);
    EXPECT_EQ(m_spSample->GetMediaType(&pmt), S_FALSE);
    EXPECT_EQ(Props().dwSampleFlags, 0u);
    EXPECT_EQ(Props().pMediaType, nullptr);
    EXPECT_EQ(m_spSample->SetMediaType(nullptr), S_OK) << "detaching twice is harmless";
}

// GetProperties hands out the sample's own record; giving it back must not free it first.
TEST_F(SampleTest, TheSamplesOwnRecordCanBeGivenBack)
{
    CMType mt = AudioType(22050);
    ASSERT_EQ(m_spSample->SetMediaType(&mt), S_OK);
    AM_SAMPLE2_PROPERTIES props = Props();
    ASSERT_NE(props.pMediaType, nullptr);
    // props.pMediaType is the sample's own record, not a copy, so here SetMediaType is given the
    // pointer it already holds.
    EXPECT_EQ(m_spSample->SetMediaType(props.pMediaType), S_OK);
    AM_MEDIA_TYPE* pmt = nullptr;
    ASSERT_EQ(m_spSample->GetMediaType(&pmt), S_OK);
    EXPECT_TRUE(SameType(pmt, &mt));
    MTFree(pmt);

    props = Props();
    // The block carries AM_SAMPLE_TYPECHANGED together with the sample's own record, so
    // SetProperties is also handed the type it already holds.
    EXPECT_EQ(SetProps(props), S_OK) << "a read-modify-write round trip of the whole block";
    ASSERT_EQ(m_spSample->GetMediaType(&pmt), S_OK);
    EXPECT_TRUE(SameType(pmt, &mt));
    MTFree(pmt);
}

// A copy of a media type that cannot be made: its record (the first task-memory block) or
// its format block (the second). Attaching leaves the sample with no type and no type flag
// and its other flags as they were; handing out leaves the attached type. Either way no
// block stays behind (the fixture counts them).
enum ECopyOp
{
    // Each value names the call under test: attaching by SetMediaType, attaching through the
    // property block, or handing out a copy with GetMediaType.
    Copy_SetMediaType,
    Copy_SetProperties,
    Copy_GetMediaType,
};

struct CopyFailureCase
{
    const char* pszName;
    ECopyOp eOp;
    int nFailing;  // which allocation from the call on fails
};

void PrintTo(const CopyFailureCase& c, std::ostream* os) { *os << c.pszName; }

const CopyFailureCase kCopyFailures[] = {
    {"SetMediaTypeRecord", Copy_SetMediaType, 1},
    {"SetMediaTypeFormat", Copy_SetMediaType, 2},
    {"SetPropertiesRecord", Copy_SetProperties, 1},
    {"SetPropertiesFormat", Copy_SetProperties, 2},
    {"GetMediaTypeRecord", Copy_GetMediaType, 1},
    {"GetMediaTypeFormat", Copy_GetMediaType, 2},
};

class SampleCopyFailureTest : public SampleTest, public ::testing::WithParamInterface<CopyFailureCase>
{
};

TEST_P(SampleCopyFailureTest, OutOfMemoryLeavesTheSampleConsistent)
{
    const CopyFailureCase& c = GetParam();
    // The two types differ only in rate, so SameType can tell whether the old type survived.
    CMType mtOld = AudioType(48000);
    CMType mtNew = AudioType(96000);
    ASSERT_EQ(m_spSample->SetMediaType(&mtOld), S_OK);
    // Before the call, the flags are AM_SAMPLE_SPLICEPOINT together with AM_SAMPLE_TYPECHANGED,
    // and the 48000 type is attached.
    ASSERT_EQ(m_spSample->SetSyncPoint(TRUE), S_OK);
    AM_SAMPLE2_PROPERTIES props = Props();
    // The SetProperties case also asks for AM_SAMPLE_PREROLL. After the failure that bit must not
    // appear, which shows that none of the refused block's flags were taken.
    props.dwSampleFlags = AM_SAMPLE_TYPECHANGED | AM_SAMPLE_PREROLL;
    props.pMediaType = &mtNew;
    AM_MEDIA_TYPE* pmt = reinterpret_cast<AM_MEDIA_TYPE*>(1);

    CTaskMemorySpy& spy = CTaskMemorySpy::Instance();
    // Only the call below runs with the failure armed. It is disarmed right after, so that the
    // GetMediaType calls in the checks can allocate normally.
    spy.FailAllocation(c.nFailing);
    HRESULT hr = E_UNEXPECTED;
    switch (c.eOp)
    {
    case Copy_SetMediaType:
        hr = m_spSample->SetMediaType(&mtNew);
        break;
    case Copy_SetProperties:
        hr = SetProps(props);
        break;
    case Copy_GetMediaType:
        hr = m_spSample->GetMediaType(&pmt);
        break;
    }
    spy.FailAllocation(0);
    EXPECT_EQ(hr, E_OUTOFMEMORY);

    // When a copy cannot be handed out, the sample stays exactly as it was: 48000 attached, flags
    // unchanged, and the output pointer set to null.
    if (c.eOp == Copy_GetMediaType)
    {
        EXPECT_EQ(pmt, nullptr);
        EXPECT_EQ(Props().dwSampleFlags, DWORD(AM_SAMPLE_SPLICEPOINT | AM_SAMPLE_TYPECHANGED));
        ASSERT_EQ(m_spSample->GetMediaType(&pmt), S_OK) << "the attached type stays";
        EXPECT_TRUE(SameType(pmt, &mtOld));
        MTFree(pmt);
        return;
    }
    // A failed attach removes the old type as well. The sample ends with no type and only
    // AM_SAMPLE_SPLICEPOINT, not with the 48000 type it had before.
    EXPECT_EQ(Props().dwSampleFlags, DWORD(AM_SAMPLE_SPLICEPOINT)) << "no type flag, the others as they were";
    EXPECT_EQ(Props().pMediaType, nullptr);
    EXPECT_EQ(m_spSample->GetMediaType(&pmt), S_FALSE);
    EXPECT_EQ(pmt, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, SampleCopyFailureTest, ::testing::ValuesIn(kCopyFailures),
                         [](const auto& info) { return std::string(info.param.pszName); });

// ---------------------------------------------------------------- property block

TEST_F(SampleTest, GetPropertiesWritesAtMostTheBlockAndReportsWhatItWrote)
{
    REFERENCE_TIME tS = 100, tE = 200;
    m_spSample->SetTime(&tS, &tE);
    m_spSample->SetActualDataLength(33);
    // The 200-byte buffer is larger than the block on either build, 48 or 64 bytes, so the 0xCD
    // fill shows where writing stopped.
    BYTE big[200];
    memset(big, 0xCD, sizeof(big));
    ASSERT_EQ(m_spSample2->GetProperties(sizeof(big), big), S_OK);
    auto* pProps = reinterpret_cast<AM_SAMPLE2_PROPERTIES*>(big);
    // cbData reports the number of bytes written: the whole block, even though 200 bytes were
    // offered.
    EXPECT_EQ(pProps->cbData, kBlock);
    EXPECT_EQ(pProps->lActual, 33);
    EXPECT_EQ(pProps->tStart, 100);
    EXPECT_EQ(pProps->tStop, 200);
    EXPECT_EQ(pProps->cbBuffer, kBufferSize);
    BYTE* pBuffer = nullptr;
    m_spSample->GetPointer(&pBuffer);
    EXPECT_EQ(pProps->pbBuffer, pBuffer);
    EXPECT_EQ(big[kBlock], 0xCD) << "nothing beyond the block";
    EXPECT_EQ(big[199], 0xCD);

    BYTE small[32];
    memset(small, 0xCD, sizeof(small));
    // 16 bytes cover cbData, dwTypeSpecificFlags, dwSampleFlags and lActual, at offsets 0, 4, 8
    // and 12. That is why lActual still comes back as 33.
    ASSERT_EQ(m_spSample2->GetProperties(16, small), S_OK);
    EXPECT_EQ(reinterpret_cast<AM_SAMPLE2_PROPERTIES*>(small)->cbData, 16u);
    EXPECT_EQ(reinterpret_cast<AM_SAMPLE2_PROPERTIES*>(small)->lActual, 33);
    EXPECT_EQ(small[16], 0xCD) << "only the 16 bytes asked for";

    // A zero size needs no buffer, while any non-zero size requires one.
    EXPECT_EQ(m_spSample2->GetProperties(0, nullptr), S_OK);
    EXPECT_EQ(m_spSample2->GetProperties(16, nullptr), E_POINTER);
}

TEST_F(SampleTest, MediaTimeFlagStaysPrivate)
{
    LONGLONG s = 3, e = 4;
    ASSERT_EQ(m_spSample->SetMediaTime(&s, &e), S_OK);
    AM_SAMPLE2_PROPERTIES props = Props();
    EXPECT_EQ(props.dwSampleFlags & SAMPLE_MEDIATIMEVALID, 0u) << "never reported";
    EXPECT_EQ(SetProps(props), S_OK);
    LONGLONG mS = 0, mE = 0;
    // The round trip passes a block without the media-time bit, yet the media times survive.
    EXPECT_EQ(m_spSample->GetMediaTime(&mS, &mE), S_OK) << "kept across SetProperties";
    props.dwSampleFlags |= SAMPLE_MEDIATIMEVALID;
    EXPECT_EQ(SetProps(props), E_INVALIDARG) << "never accepted";
}

struct SetPropsCase
{
    const char* pszName;
    // cbProperties is the size passed to SetProperties, and cbData is the size written inside the
    // block. The sample takes the smaller of the two.
    DWORD cbProperties;
    DWORD cbData;
    DWORD dwFlags;
    LONG lActual;
    // When this is set, pbBuffer points at a local array instead of being null. With the whole
    // block, a null pbBuffer is accepted, while the foreign array is refused.
    bool bOtherBuffer;
    // With the whole block, only 256 passes. Both 255 and 0 are refused.
    LONG cbBuffer;
    HRESULT hr;
};

void PrintTo(const SetPropsCase& c, std::ostream* os) { *os << c.pszName; }

// Every case writes type flags 0x11, actual length as given, start 500, stop 600, stream
// id 0x22; a refused block changes nothing.
const SetPropsCase kSetPropsCases[] = {
    {"WholeBlock", kBlock, kBlock, AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID | AM_SAMPLE_SPLICEPOINT, 10, false, kBufferSize, S_OK},
    {"CallerSizeBelowEight", 7, kBlock, AM_SAMPLE_SPLICEPOINT, 10, false, 0, S_OK},
    {"BlockSizeBelowEight", kBlock, 4, AM_SAMPLE_SPLICEPOINT, 10, false, 0, S_OK},
    {"TypeFlagsOnly", 8, kBlock, AM_SAMPLE_SPLICEPOINT, 10, false, 0, S_OK},
    {"UpToTheStartTime", 24, kBlock, AM_SAMPLE_PREROLL, 10, false, 0, S_OK},
    {"UpToTheStreamId", 36, kBlock, AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID, 10, false, 0, S_OK},
    {"BlockLargerThanKnown", 100, 100, 0, 10, false, kBufferSize, E_INVALIDARG},
    {"EndOfStreamFlag", kBlock, kBlock, 0x200, 10, false, kBufferSize, E_INVALIDARG},
    {"MediaTimeFlag", kBlock, kBlock, SAMPLE_MEDIATIMEVALID, 10, false, kBufferSize, E_INVALIDARG},
    {"StartWithoutStopOnASampleWithoutStop", 24, kBlock, AM_SAMPLE_TIMEVALID, 10, false, 0, E_INVALIDARG},
    {"ForeignBuffer", kBlock, kBlock, 0, 10, true, kBufferSize, E_INVALIDARG},
    {"OtherBufferSize", kBlock, kBlock, 0, 10, false, kBufferSize - 1, E_INVALIDARG},
    {"DeclaredSizeBelowLength", kBlock, kBlock, 0, 10, false, 0, E_INVALIDARG},
    {"LengthBeyondTheBuffer", 16, kBlock, 0, kBufferSize + 1, false, 0, E_INVALIDARG},
    {"NegativeLength", 16, kBlock, 0, -1, false, 0, E_INVALIDARG},
};

class SampleSetPropsTest : public SampleTest, public ::testing::WithParamInterface<SetPropsCase>
{
};

TEST_P(SampleSetPropsTest, FieldsAreTakenWhenTheBytesCoverThem)
{
    const SetPropsCase& c = GetParam();
    REFERENCE_TIME t1 = 1;
    // With a start time but no stop time, the sample holds AM_SAMPLE_TIMEVALID alone.
    // StartWithoutStop sends that same flag with 24 bytes, ending before tStop, and is refused.
    ASSERT_EQ(m_spSample->SetTime(&t1, nullptr), S_OK);  // start only: no stop time
    // The discontinuity bit makes the old flags non-zero, so a field that was kept can be told
    // apart from one overwritten with zero.
    ASSERT_EQ(m_spSample->SetDiscontinuity(TRUE), S_OK);
    const AM_SAMPLE2_PROPERTIES before = Props();

    BYTE other[16];
    AM_SAMPLE2_PROPERTIES props = {};
    props.cbData = c.cbData;
    props.dwTypeSpecificFlags = 0x11;
    props.dwSampleFlags = c.dwFlags;
    props.lActual = c.lActual;
    props.tStart = 500;
    props.tStop = 600;
    props.dwStreamId = 0x22;
    props.pbBuffer = c.bOtherBuffer ? other : nullptr;
    props.cbBuffer = c.cbBuffer;
    // The zeroed 128-byte buffer lets BlockLargerThanKnown pass 100 bytes without reading past the
    // end of the array.
    BYTE block[128] = {};
    memcpy(block, &props, sizeof(props));
    EXPECT_EQ(m_spSample2->SetProperties(c.cbProperties, block), c.hr);

    const AM_SAMPLE2_PROPERTIES after = Props();
    // On success the sample takes min(cbProperties, cbData) bytes, and on refusal it takes none.
    // For example, UpToTheStartTime gives min(24, kBlock) = 24, so the flags, lActual 10 and
    // tStart 500 are taken, while tStop keeps its old value.
    const DWORD cb = c.hr == S_OK ? (c.cbProperties < c.cbData ? c.cbProperties : c.cbData) : 0;
    // A size below 8 takes nothing. Each threshold below is the end offset of its field: 8, 12,
    // 16, 24, 32 and 36. BlockSizeBelowEight, with cbData 4, takes nothing because 4 is below
    // every threshold.
    const DWORD cbTaken = c.cbProperties < 8 ? 0 : cb;
    EXPECT_EQ(after.dwTypeSpecificFlags, cbTaken >= 8 ? 0x11u : before.dwTypeSpecificFlags);
    EXPECT_EQ(after.dwSampleFlags, cbTaken >= 12 ? c.dwFlags : before.dwSampleFlags);
    EXPECT_EQ(after.lActual, cbTaken >= 16 ? c.lActual : before.lActual);
    EXPECT_EQ(after.tStart, cbTaken >= 24 ? 500 : before.tStart);
    EXPECT_EQ(after.tStop, cbTaken >= 32 ? 600 : before.tStop);
    EXPECT_EQ(after.dwStreamId, cbTaken >= 36 ? 0x22u : before.dwStreamId);
    // pbBuffer and cbBuffer are checked against the sample's own values, so they can be refused
    // but are never written.
    EXPECT_EQ(after.pbBuffer, before.pbBuffer) << "never stored";
    EXPECT_EQ(after.cbBuffer, kBufferSize) << "never stored";
}

INSTANTIATE_TEST_SUITE_P(Table, SampleSetPropsTest, ::testing::ValuesIn(kSetPropsCases),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(SampleTest, TypeChangedFlagAlwaysTellsWhetherATypeIsAttached)
{
    CMType mt = AudioType(8000);
    AM_SAMPLE2_PROPERTIES props = Props();
    props.dwSampleFlags = AM_SAMPLE_TYPECHANGED;
    props.pMediaType = &mt;
    ASSERT_EQ(SetProps(props), S_OK);
    AM_MEDIA_TYPE* pmt = nullptr;
    ASSERT_EQ(m_spSample->GetMediaType(&pmt), S_OK) << "the block's type is attached";
    EXPECT_TRUE(SameType(pmt, &mt));
    // The type from the block is copied, never kept by pointer.
    EXPECT_NE(pmt, static_cast<AM_MEDIA_TYPE*>(&mt));
    MTFree(pmt);

    // A type without the flag is ignored; the attached one stays and so does the flag.
    CMType other = AudioType(16000);
    props = Props();
    props.dwSampleFlags = 0;
    props.pMediaType = &other;
    ASSERT_EQ(SetProps(props), S_OK);
    EXPECT_EQ(Props().dwSampleFlags, DWORD(AM_SAMPLE_TYPECHANGED));
    ASSERT_EQ(m_spSample->GetMediaType(&pmt), S_OK);
    EXPECT_TRUE(SameType(pmt, &mt));
    MTFree(pmt);

    // A short block cannot remove the type either.
    props.dwSampleFlags = 0;
    // The 36-byte block ends before pMediaType. Its zero flags are written, but
    // AM_SAMPLE_TYPECHANGED stays set because a type is still attached.
    ASSERT_EQ(SetProps(props, 36), S_OK);
    EXPECT_EQ(Props().dwSampleFlags, DWORD(AM_SAMPLE_TYPECHANGED));

    // The flag with no type detaches.
    props = Props();
    props.dwSampleFlags = AM_SAMPLE_TYPECHANGED;
    props.pMediaType = nullptr;
    ASSERT_EQ(SetProps(props), S_OK);
    EXPECT_EQ(m_spSample->GetMediaType(&pmt), S_FALSE);
    EXPECT_EQ(Props().dwSampleFlags, 0u);

    // ... and a short block's flag without a type attached is dropped.
    props.dwSampleFlags = AM_SAMPLE_TYPECHANGED;
    // The flag is dropped because no type is attached and the short block cannot carry one.
    ASSERT_EQ(SetProps(props, 36), S_OK);
    EXPECT_EQ(Props().dwSampleFlags, 0u);
}

TEST_F(SampleTest, SetPropertiesNeedsABlockWhenItTakesAnything)
{
    // Below 8 bytes nothing is taken, so a null block is accepted. At 8 bytes dwTypeSpecificFlags
    // would be read, so a block is required.
    EXPECT_EQ(m_spSample2->SetProperties(7, nullptr), S_OK);
    EXPECT_EQ(m_spSample2->SetProperties(8, nullptr), E_POINTER);
}
}

namespace
{
// Lines at the trace limit or below reach the sink; the per-call entry lines lie above it.
TEST_F(SampleTest, OddTimesAndRefusalsReachTheLog)
{
    // The sink collects the trace lines written by the sample. Clear keeps only the lines that
    // this test produces.
    testsink::CSinkReader sink(L"testsink.dll");
    ASSERT_TRUE(sink.IsLoaded());
    sink.Clear();
    REFERENCE_TIME tS = 20, tE = 10;
    EXPECT_EQ(m_spSample->SetTime(&tS, &tE), E_INVALIDARG);
    LONGLONG mS = 10, mE = 5;
    EXPECT_EQ(m_spSample->SetMediaTime(&mS, &mE), S_OK);
    mE = 10;
    EXPECT_EQ(m_spSample->SetMediaTime(&mS, &mE), S_OK);
    EXPECT_EQ(m_spSample->SetActualDataLength(kBufferSize + 1), VFW_E_BUFFER_OVERFLOW);
    auto lines = memtest::SinkLines(sink);
    // The ASSERT comes before the lines are indexed, so a short log fails the test instead of
    // indexing past the end of the vector.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], L"###Err### (CMediaSample) IMediaSample::SetTime( tS=0.000'0020, tE=0.000'0010 )\n");
    EXPECT_EQ(lines[1], L"###Err### (CMediaSample) SetMediaTime(): *pTimeEnd=5 < *pTimeStart=10\n");
    // Equal media times are logged without the error marker, while reversed ones carry it.
    EXPECT_EQ(lines[2], L"### (CMediaSample) SetMediaTime(): *pTimeEnd == *pTimeStart = 10\n");
    // Only part of this line is fixed, so it is matched by substring.
    EXPECT_NE(lines[3].find(L"ASSERT( \"Actual sample's data length greater then buffer size\" )"), std::wstring::npos)
        << "the refusal is reported as an assertion";

    sink.Clear();
    CMType mt = AudioType(48000);
    EXPECT_EQ(m_spSample->SetMediaType(&mt), S_OK);
    lines = memtest::SinkLines(sink);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], L"(CMediaSample) IMediaSample::SetMediaType()\n");
    // rfind from position 0 returning 0 means the line starts with "MT: ".
    EXPECT_EQ(lines[1].rfind(L"MT: ", 0), 0u) << "followed by the type's dump";
    sink.Clear();
    EXPECT_EQ(m_spSample->SetMediaType(nullptr), S_OK);
    // Detaching an attached type writes exactly one line.
    EXPECT_EQ(memtest::SinkLines(sink), std::vector<std::wstring>{L"(CMediaSample) IMediaSample::SetMediaType( NULL )\n"});
    sink.Clear();
    EXPECT_EQ(m_spSample->SetMediaType(nullptr), S_OK);
    EXPECT_TRUE(memtest::SinkLines(sink).empty()) << "nothing to detach, nothing written";
}
}
