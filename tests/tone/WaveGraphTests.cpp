// Every kind of wave through Wine's filter graph, set through ICRVTonewellWaves: each byte as
// the reference computes it, across buffers, and again from the start after a stop.
#include "tone/ToneGraph.h"

namespace tonestream
{
namespace
{
struct CWaveCase
{
    const char* pszName;
    CToneFormat fmt;
    size_t nBuffers;
};
void PrintTo(const CWaveCase& c, std::ostream* os) { *os << c.pszName; }

class WaveGraph : public ToneGraphTest, public testing::WithParamInterface<CWaveCase>
{
protected:
    // Channel 0 a triangle, 1 a sawtooth, 2 white noise, 3 pink noise, 4 a linear sweep up
    // that repeats every 0.25 s, 5 a logarithmic sweep down that holds after 0.3 s.
    void SetKinds()
    {
        const CToneFormat& fmt = GetParam().fmt;
        const int nTop = int((fmt.nRate - 1) / 2);
        CComQIPtr<ICRVTonewellWaves> spWaves(m_spSource);
        ASSERT_TRUE(spWaves);
        for (int c = 0; c < 6; ++c)
            SetTone(c, 1000, -1.0 - c);
        ASSERT_EQ(spWaves->SetWave(0, eTonewellTriangle, 441), S_OK);
        m_ref.SetFrequency(0, 441);
        m_ref.SetShape(0, EToneShape::Triangle);
        ASSERT_EQ(spWaves->SetWave(1, eTonewellSawtooth, nTop), S_OK);
        m_ref.SetFrequency(1, nTop);
        m_ref.SetShape(1, EToneShape::Sawtooth);
        ASSERT_EQ(spWaves->SetSeed(2, 2026), S_OK);
        ASSERT_EQ(spWaves->SetWave(2, eTonewellWhiteNoise, 0), S_OK);
        m_ref.SetNoise(2, false, 2026);
        ASSERT_EQ(spWaves->SetWave(3, eTonewellPinkNoise, 0), S_OK);
        m_ref.SetNoise(3, true, 0);
        ASSERT_EQ(spWaves->SetSweep(4, 20, nTop, 0.25, eTonewellLinear, TRUE), S_OK);
        m_ref.SetSweep(4, 20, DWORD(nTop), 0.25, false, true);
        ASSERT_EQ(spWaves->SetSweep(5, nTop, 30, 0.3, eTonewellLogarithmic, FALSE), S_OK);
        m_ref.SetSweep(5, DWORD(nTop), 30, 0.3, true, false);
    }
};

TEST_P(WaveGraph, EveryKindAsTheReferenceComputesAndFromTheStartAfterAStop)
{
    const CToneFormat& fmt = GetParam().fmt;
    const size_t nBuffers = GetParam().nBuffers;
    SetFormat(fmt);
    SetKinds();
    Connect(2 * nBuffers);

    ASSERT_TRUE(SUCCEEDED(Run()));
    ASSERT_TRUE(m_spLog->WaitFor(nBuffers));
    ASSERT_EQ(Stop(), S_OK);
    std::vector<CSampleRecord> records = m_spLog->Records();
    ASSERT_GE(records.size(), nBuffers);
    LONGLONG llPos = 0;
    ExpectStream(records, 0, nBuffers, llPos, true);

    // A stop starts every generator over: the same stream again.
    m_spLog->Restart();
    m_ref.ResetPhases();
    ASSERT_TRUE(SUCCEEDED(Run()));
    ASSERT_TRUE(m_spLog->WaitFor(2));
    ASSERT_EQ(Stop(), S_OK);
    records = m_spLog->Records();
    llPos = 0;
    ExpectStream(records, 0, 2, llPos, true);
    EXPECT_EQ(FilterErrors(), std::vector<std::wstring>{});
}

// Sweeps of 0.25 s and 0.3 s: 12 buffers of 40 ms pass the repeat and the hold.
INSTANTIATE_TEST_SUITE_P(Graph, WaveGraph,
                         testing::Values(CWaveCase{"Six8bit8000", {6, 8, 8000}, 12},
                                         CWaveCase{"Six12of16bit44100", {6, 12, 44100}, 12},
                                         CWaveCase{"Six20of24bit48000", {6, 20, 48000}, 12},
                                         CWaveCase{"Six24bit96000", {6, 24, 96000}, 12},
                                         CWaveCase{"Six32bit192000", {6, 32, 192000}, 12}),
                         [](const testing::TestParamInfo<CWaveCase>& info) { return std::string(info.param.pszName); });
}
}
