// ICRVTonewellWaves on the filter: every kind with its parameters set and read back, every
// refusal leaving the filter as it was, and the old interface's codes resetting the kind.
#include <cmath>
#include <functional>
#include <limits>

#include "tone/ToneApiFixture.h"

namespace toneapi
{
namespace
{
// Adds the ICRVTonewellWaves view of the filter and a Read that gathers a channel's whole state
// into one comparable value.
class WaveApi : public ToneApiTest
{
protected:
    void SetUp() override
    {
        ToneApiTest::SetUp();
        m_spWaves = m_spFilter;
        ASSERT_TRUE(m_spWaves) << "the filter answers ICRVTonewellWaves";
    }
    ICRVTonewellWaves* Waves() { return m_spWaves; }

    // Defaults are values no successful getter returns, such as a frequency of -2, so an out
    // parameter left unwritten fails the comparison.
    struct CRead
    {
        TonewellWave eWave = TonewellWave(-1);
        int nFreq = -2;
        ULONG nSeed = 0;
        int nStart = -1, nEnd = -1;
        double dblSeconds = -1.0;
        TonewellSweepLaw eLaw = TonewellSweepLaw(-1);
        BOOL bRepeat = -1;

        // Defaulted equality compares every field, the seconds exactly.
        bool operator==(const CRead&) const = default;
    };
    // EXPECT rather than ASSERT, since ASSERT needs a void function; a failing getter leaves its
    // sentinel fields.
    CRead Read(int nChannel)
    {
        CRead r;
        EXPECT_EQ(Waves()->GetWave(nChannel, &r.eWave, &r.nFreq), S_OK);
        EXPECT_EQ(Waves()->GetSeed(nChannel, &r.nSeed), S_OK);
        EXPECT_EQ(Waves()->GetSweep(nChannel, &r.nStart, &r.nEnd, &r.dblSeconds, &r.eLaw, &r.bRepeat), S_OK);
        return r;
    }

    CComQIPtr<ICRVTonewellWaves> m_spWaves;
};

TEST_F(WaveApi, EveryKindAndItsParametersReadBack)
{
    // 8 channels at 96 kHz, so half the rate is 48000 and 47999 is the highest whole frequency
    // accepted.
    ASSERT_EQ(Tone()->SetParameters(24, 8, 0, 96000), S_OK);
    // A fresh channel: a sine of 1000 Hz, seed 0, the default sweep.
    EXPECT_TRUE(Read(0) == (CRead{eTonewellSine, 1000, 0, 20, 20000, 10.0, eTonewellLogarithmic, TRUE}));

    ASSERT_EQ(Waves()->SetWave(0, eTonewellTriangle, 440), S_OK);
    ASSERT_EQ(Waves()->SetWave(1, eTonewellSawtooth, 47999), S_OK);
    // The seed is set before the kind and survives the switch to noise.
    ASSERT_EQ(Waves()->SetSeed(2, 0xFFFFFFFF), S_OK);
    ASSERT_EQ(Waves()->SetWave(2, eTonewellWhiteNoise, 0), S_OK);
    ASSERT_EQ(Waves()->SetWave(3, eTonewellPinkNoise, 0), S_OK);
    ASSERT_EQ(Waves()->SetSeed(3, 7), S_OK);
    ASSERT_EQ(Waves()->SetSweep(4, 47999, 0, 0.25, eTonewellLinear, FALSE), S_OK);
    // A repeat flag of 5 reads back as TRUE, and 86400 s, one day, is accepted.
    ASSERT_EQ(Waves()->SetSweep(5, 1, 2, 86400.0, eTonewellLogarithmic, 5), S_OK);
    ASSERT_EQ(Waves()->SetWave(6, eTonewellConstant, 0), S_OK);
    ASSERT_EQ(Waves()->SetWave(7, eTonewellSquare, 0), S_OK);

    // Channels given a wave keep the default sweep; only the periodic kinds read a frequency, the
    // rest read 0.
    const CRead sweepDefault = {eTonewellSine, 0, 0, 20, 20000, 10.0, eTonewellLogarithmic, TRUE};
    auto with = [&](TonewellWave eWave, int nFreq, ULONG nSeed = 0) {
        CRead r = sweepDefault;
        r.eWave = eWave;
        r.nFreq = nFreq;
        r.nSeed = nSeed;
        return r;
    };
    EXPECT_TRUE(Read(0) == with(eTonewellTriangle, 440));
    EXPECT_TRUE(Read(1) == with(eTonewellSawtooth, 47999));
    EXPECT_TRUE(Read(2) == with(eTonewellWhiteNoise, 0, 0xFFFFFFFF));
    EXPECT_TRUE(Read(3) == with(eTonewellPinkNoise, 0, 7));
    // A linear sweep may run downward and end at 0 Hz.
    EXPECT_TRUE(Read(4) == (CRead{eTonewellSweep, 0, 0, 47999, 0, 0.25, eTonewellLinear, FALSE}));
    EXPECT_TRUE(Read(5) == (CRead{eTonewellSweep, 0, 0, 1, 2, 86400.0, eTonewellLogarithmic, TRUE}));
    EXPECT_TRUE(Read(6) == with(eTonewellConstant, 0));
    EXPECT_TRUE(Read(7) == with(eTonewellSquare, 0));

    // The old interface answers with the code older readers play.
    const int anCode[] = {440, 47999, 1000, 1000, 47999, 1, 0, -1};
    for (int c = 0; c < 8; ++c)
    {
        int nFreq = -2;
        ASSERT_EQ(Tone()->GetFrequency(c, &nFreq), S_OK);
        EXPECT_EQ(nFreq, anCode[c]) << "channel " << c;
    }
}

TEST_F(WaveApi, TheOldInterfaceResetsTheKindAndKeepsTheParameters)
{
    ASSERT_EQ(Waves()->SetSweep(0, 100, 200, 2.0, eTonewellLinear, FALSE), S_OK);
    ASSERT_EQ(Waves()->SetSeed(0, 99), S_OK);
    const std::pair<int, TonewellWave> codes[] = {{440, eTonewellSine}, {0, eTonewellConstant}, {-1, eTonewellSquare}};
    for (const auto& [nCode, eWave] : codes)
    {
        // Each round first moves to pink noise, so only the old SetFrequency can set the kind; a
        // sine reads its 440, constant and square read 0, and seed 99 and the 100..200 sweep stay.
        ASSERT_EQ(Waves()->SetWave(0, eTonewellPinkNoise, 0), S_OK);
        ASSERT_EQ(Tone()->SetFrequency(0, nCode), S_OK);
        EXPECT_TRUE(Read(0) == (CRead{eWave, nCode == 440 ? 440 : 0, 99, 100, 200, 2.0, eTonewellLinear, FALSE}))
            << "code " << nCode;
    }
}

TEST_F(WaveApi, ANewRateLowersEverySweepWithinTheChannels)
{
    ASSERT_EQ(Tone()->SetParameters(16, 2, 0, 96000), S_OK);
    ASSERT_EQ(Waves()->SetSweep(0, 30000, 100, 1.0, eTonewellLogarithmic, TRUE), S_OK);
    // At 8000 Hz half the rate is 4000, so a sweep bound at or above it drops to 3999 while lower
    // bounds stay.
    ASSERT_EQ(Tone()->SetParameters(16, 2, 0, 8000), S_OK);
    EXPECT_TRUE(Read(0) == (CRead{eTonewellSweep, 0, 0, 3999, 100, 1.0, eTonewellLogarithmic, TRUE}));
    // Channel 1 only kept the default sweep: lowered the same, so that it plays when chosen.
    EXPECT_TRUE(Read(1) == (CRead{eTonewellSine, 1000, 0, 20, 3999, 10.0, eTonewellLogarithmic, TRUE}));
    // Choosing the sweep now succeeds because its lowered end fits the rate.
    EXPECT_EQ(Waves()->SetWave(1, eTonewellSweep, 0), S_OK);
}

// One call expected to fail; hr defaults to E_INVALIDARG, and the missing-pointer cases expect
// E_POINTER.
struct CRefusal
{
    const char* pszWhat;
    std::function<HRESULT(ICRVTonewellWaves*)> call;
    HRESULT hr = E_INVALIDARG;
};
// Lets test output name each case by its description.
void PrintTo(const CRefusal& c, std::ostream* pOut) { *pOut << c.pszWhat; }

const double kNaN = std::numeric_limits<double>::quiet_NaN();
TonewellSweepLaw Linear() { return eTonewellLinear; }

// At 48 kHz with 2 channels; half the rate is 24000 Hz.
const CRefusal kRefusals[] = {
    {"SetWave on channel -1", [](ICRVTonewellWaves* p) { return p->SetWave(-1, eTonewellSine, 440); }},
    {"SetWave beyond the channels", [](ICRVTonewellWaves* p) { return p->SetWave(2, eTonewellSine, 440); }},
    {"an unknown kind", [](ICRVTonewellWaves* p) { return p->SetWave(0, TonewellWave(8), 0); }},
    {"a negative kind", [](ICRVTonewellWaves* p) { return p->SetWave(0, TonewellWave(-1), 0); }},
    {"a sine of 0 Hz", [](ICRVTonewellWaves* p) { return p->SetWave(0, eTonewellSine, 0); }},
    {"a triangle at half the rate", [](ICRVTonewellWaves* p) { return p->SetWave(0, eTonewellTriangle, 24000); }},
    {"a sawtooth of -1", [](ICRVTonewellWaves* p) { return p->SetWave(0, eTonewellSawtooth, -1); }},
    {"noise with a frequency", [](ICRVTonewellWaves* p) { return p->SetWave(0, eTonewellWhiteNoise, 440); }},
    {"a sweep with a frequency", [](ICRVTonewellWaves* p) { return p->SetWave(0, eTonewellSweep, 440); }},
    {"SetSeed beyond the channels", [](ICRVTonewellWaves* p) { return p->SetSeed(2, 1); }},
    {"a sweep ending at half the rate",
     [](ICRVTonewellWaves* p) { return p->SetSweep(0, 20, 24000, 1.0, Linear(), TRUE); }},
    {"a sweep starting at half the rate",
     [](ICRVTonewellWaves* p) { return p->SetSweep(0, 24000, 20, 1.0, Linear(), TRUE); }},
    {"a sweep from -1 Hz", [](ICRVTonewellWaves* p) { return p->SetSweep(0, -1, 20, 1.0, Linear(), TRUE); }},
    {"a logarithmic sweep from 0 Hz",
     [](ICRVTonewellWaves* p) { return p->SetSweep(0, 0, 20, 1.0, eTonewellLogarithmic, TRUE); }},
    {"a logarithmic sweep to 0 Hz",
     [](ICRVTonewellWaves* p) { return p->SetSweep(0, 20, 0, 1.0, eTonewellLogarithmic, TRUE); }},
    {"an unknown law", [](ICRVTonewellWaves* p) { return p->SetSweep(0, 20, 200, 1.0, TonewellSweepLaw(2), TRUE); }},
    {"a zero time", [](ICRVTonewellWaves* p) { return p->SetSweep(0, 20, 200, 0.0, Linear(), TRUE); }},
    {"a negative time", [](ICRVTonewellWaves* p) { return p->SetSweep(0, 20, 200, -1.0, Linear(), TRUE); }},
    {"a NaN time", [](ICRVTonewellWaves* p) { return p->SetSweep(0, 20, 200, kNaN, Linear(), TRUE); }},
    {"a time beyond a day", [](ICRVTonewellWaves* p) { return p->SetSweep(0, 20, 200, 86400.5, Linear(), TRUE); }},
    {"a time shorter than half a frame",
     [](ICRVTonewellWaves* p) { return p->SetSweep(0, 20, 200, 1.0 / 96001.0, Linear(), TRUE); }},
    {"SetSweep beyond the channels", [](ICRVTonewellWaves* p) { return p->SetSweep(2, 20, 200, 1.0, Linear(), TRUE); }},
    {"GetWave without a kind",
     [](ICRVTonewellWaves* p) {
         int n;
         return p->GetWave(0, nullptr, &n);
     },
     E_POINTER},
    {"GetWave without a frequency",
     [](ICRVTonewellWaves* p) {
         TonewellWave e;
         return p->GetWave(0, &e, nullptr);
     },
     E_POINTER},
    {"GetSeed without a seed", [](ICRVTonewellWaves* p) { return p->GetSeed(0, nullptr); }, E_POINTER},
    {"GetSweep without a law",
     [](ICRVTonewellWaves* p) {
         int a, b;
         double d;
         BOOL f;
         return p->GetSweep(0, &a, &b, &d, nullptr, &f);
     },
     E_POINTER},
    {"GetSweep beyond the channels",
     [](ICRVTonewellWaves* p) {
         int a, b;
         double d;
         TonewellSweepLaw e;
         BOOL f;
         return p->GetSweep(2, &a, &b, &d, &e, &f);
     }},
};

// Runs the WaveApi fixture once for each row of kRefusals.
class WaveRefusal : public WaveApi, public testing::WithParamInterface<CRefusal>
{
};

TEST_P(WaveRefusal, ChangesNothing)
{
    // Non-default sweep, seed and kind on both channels first, so a refusal that reset or touched
    // any of them would show.
    ASSERT_EQ(Waves()->SetSweep(1, 300, 200, 3.0, eTonewellLinear, FALSE), S_OK);
    ASSERT_EQ(Waves()->SetSeed(0, 5), S_OK);
    ASSERT_EQ(Waves()->SetWave(0, eTonewellPinkNoise, 0), S_OK);
    const CRead before0 = Read(0), before1 = Read(1);
    // StateOf captures the filter's other settings for ExpectSameState.
    const CState before = StateOf(m_spFilter);
    // The call must fail with exactly the listed code.
    EXPECT_EQ(GetParam().call(Waves()), GetParam().hr);
    EXPECT_TRUE(Read(0) == before0);
    EXPECT_TRUE(Read(1) == before1);
    ExpectSameState(before, StateOf(m_spFilter));
}

// One instance per row, named Calls/WaveRefusal.ChangesNothing/0 and on.
INSTANTIATE_TEST_SUITE_P(Calls, WaveRefusal, testing::ValuesIn(kRefusals));
}
}
