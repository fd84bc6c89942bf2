// The waves' extension after the 414-byte block: written only for the kinds the block cannot
// carry, restored whole, and refused when damaged with the block still applied.
#include <cstring>
#include <functional>

#include "tone/ToneApiFixture.h"

namespace toneapi
{
namespace
{
// Length of the settings block that every reader understands. The extension, when it is written,
// starts right at this offset, so every offset below counts from here.
const size_t kBlock = 414;

class WavePersist : public ToneApiTest
{
protected:
    void SetUp() override
    {
        ToneApiTest::SetUp();
        // Assigning the filter to the CComQIPtr queries it for ICRVTonewellWaves, and the
        // assertion fails the setup before any test can use a null pointer.
        m_spWaves = m_spFilter;
        ASSERT_TRUE(m_spWaves);
    }

    // Eight channels at 96 kHz, one of each kind, with parameters off their defaults.
    void SetEveryKind()
    {
        // Eight channels make slots 0 through 7 real channels of the block, and
        // ExpectOldReadersCodes checks these same rate and sample sizes.
        ASSERT_EQ(Tone()->SetParameters(24, 8, 0, 96000), S_OK);
        ASSERT_EQ(m_spWaves->SetWave(0, eTonewellTriangle, 441), S_OK);
        ASSERT_EQ(m_spWaves->SetWave(1, eTonewellSawtooth, 12345), S_OK);
        // The seed is set before the kind. In the damage test every seed reads 0 again once the
        // extension is refused, so the seed is kept only by the extension.
        ASSERT_EQ(m_spWaves->SetSeed(2, 0xDEADBEEF), S_OK);
        ASSERT_EQ(m_spWaves->SetWave(2, eTonewellWhiteNoise, 0), S_OK);
        ASSERT_EQ(m_spWaves->SetSeed(3, 3), S_OK);
        ASSERT_EQ(m_spWaves->SetWave(3, eTonewellPinkNoise, 0), S_OK);
        ASSERT_EQ(m_spWaves->SetSweep(4, 30, 30000, 2.5, eTonewellLogarithmic, FALSE), S_OK);
        ASSERT_EQ(m_spWaves->SetSweep(5, 9000, 10, 0.125, eTonewellLinear, TRUE), S_OK);
        // A code of -1 is a kind the block itself carries (kind 2 in the damage test). Its seed of
        // 12 still needs the extension, and slot 7 differs only by its level.
        ASSERT_EQ(Tone()->SetFrequency(6, -1), S_OK);
        ASSERT_EQ(m_spWaves->SetSeed(6, 12), S_OK);
        ASSERT_EQ(Tone()->SetAmplitude(7, -6.0), S_OK);
    }

    // Each slot's wave inside the filter.
    std::vector<CWave> Waves(IBaseFilter* pFilter)
    {
        // Reads all TONE_SLOTS slots, not only the channels in use, under the filter's own lock,
        // so that a comparison also covers slots past the channel count.
        CAudioSource& filter = Concrete(pFilter);
        filter.Lock();
        std::vector<CWave> waves;
        for (int c = 0; c < TONE_SLOTS; ++c)
            waves.push_back(filter.Tones().Wave(c));
        filter.Unlock();
        return waves;
    }

    CComQIPtr<ICRVTonewellWaves> m_spWaves;
};

// The block of these bytes with the codes older readers play.
void ExpectOldReadersCodes(const Bytes& saved)
{
    // A default CSavedSettings with only these fields changed; every other byte of the block must
    // keep its default.
    CSavedSettings expected;
    expected.nChannels = 8;
    expected.nBitsPerSample = 24;
    expected.nValidBitsPerSample = 24;
    expected.nSamplesPerSec = 96000;
    // Triangle and sawtooth as sines of their frequency, noise as 1000 Hz, a sweep as its start.
    const int anCode[] = {441, 12345, 1000, 1000, 30, 9000, -1, 1000};
    std::copy(std::begin(anCode), std::end(anCode), expected.anFreq);
    // The -6 dB amplitude is stored as a linear level: 10^(-6/20) is about 0.501.
    expected.adblLevel[7] = std::pow(10.0, -6.0 / 20.0);
    // Only the first kBlock bytes are compared; the extension that follows is checked by the tag
    // test.
    const Bytes block(saved.begin(), saved.begin() + kBlock);
    EXPECT_EQ(block, expected.ToBytes());
}

TEST_F(WavePersist, TheOldKindsSaveExactlyTheBlockWhateverParametersTheyKeep)
{
    // Slot 0 keeps seed 77 and slot 1 keeps a sweep's parameters. Once their kinds are back to a
    // -1 code and a 440 Hz sine, the save is the bare default block with only those two codes, and
    // no extension is written.
    ASSERT_EQ(m_spWaves->SetSeed(0, 77), S_OK);
    ASSERT_EQ(m_spWaves->SetSweep(1, 50, 60, 1.0, eTonewellLinear, FALSE), S_OK);
    ASSERT_EQ(Tone()->SetFrequency(1, 440), S_OK);
    ASSERT_EQ(Tone()->SetFrequency(0, -1), S_OK);
    CSavedSettings expected;
    expected.anFreq[0] = -1;
    expected.anFreq[1] = 440;
    EXPECT_EQ(SaveSettings(m_spFilter), expected.ToBytes());
}

TEST_F(WavePersist, EveryKindSurvivesSaveAndLoad)
{
    SetEveryKind();
    const Bytes saved = SaveSettings(m_spFilter);
    // A kind the block cannot carry makes the save exactly one block plus one extension of
    // STORED_WAVES_BYTES.
    ASSERT_EQ(saved.size(), kBlock + STORED_WAVES_BYTES);
    ULARGE_INTEGER cbMax = {};
    // The size reported beforehand must cover the extension too, or a caller sizing its stream
    // from GetSizeMax would cut it.
    ASSERT_EQ(Persist()->GetSizeMax(&cbMax), S_OK);
    EXPECT_GE(cbMax.QuadPart, saved.size());
    ExpectOldReadersCodes(saved);
    EXPECT_EQ(std::string(saved.begin() + kBlock, saved.begin() + kBlock + 4), "TWWV");

    CComPtr<IBaseFilter> spFresh = NewFilter();
    CComPtr<IStream> spStm = persisttest::StreamFrom(saved);
    ASSERT_EQ(CComQIPtr<IPersistStream>(spFresh)->Load(spStm), S_OK);
    // Load consumes the whole extension and stops at its end, not earlier and not later.
    EXPECT_EQ(persisttest::Position(spStm), saved.size());
    EXPECT_EQ(Waves(spFresh), Waves(m_spFilter));
    // Saving the loaded filter reproduces the same bytes, so nothing is lost in a round trip.
    EXPECT_EQ(SaveSettings(spFresh), saved);
}

TEST_F(WavePersist, ABlockChangedByAnOlderReaderHoldsWhereItChanged)
{
    SetEveryKind();
    Bytes saved = SaveSettings(m_spFilter);
    // An older reader set channel 3 (pink noise, code 1000) to 500 Hz and kept the rest.
    const int nFreq = 500;
    // STORED_FREQ_AT is where the block's codes start, and slot 3's code lies three ints further
    // in.
    std::memcpy(&saved[STORED_FREQ_AT + 3 * sizeof(int)], &nFreq, sizeof(int));
    CComPtr<IBaseFilter> spFresh = NewFilter();
    ASSERT_EQ(LoadSettings(spFresh, saved), S_OK);
    std::vector<CWave> expected = Waves(m_spFilter);
    // The changed code wins over the extension for that slot only: slot 3 becomes a 500 Hz sine,
    // and every other slot keeps what the extension restored.
    expected[3].eKind = EWaveform::Sine;
    expected[3].dwHz = 500;
    EXPECT_EQ(Waves(spFresh), expected);
}

TEST_F(WavePersist, BytesAfterAPlainBlockAreLeftToTheirOwner)
{
    // A default block followed by bytes that begin like the tag but are not the full tag.
    Bytes bytes = CSavedSettings().ToBytes();
    const char szOther[] = "TWW and the rest of someone else's stream";
    bytes.insert(bytes.end(), szOther, szOther + sizeof(szOther));
    CComPtr<IStream> spStm = persisttest::StreamFrom(bytes);
    ASSERT_EQ(Persist()->Load(spStm), S_OK);
    // Load stops right after the block and leaves the stream there for whoever owns the rest.
    EXPECT_EQ(persisttest::Position(spStm), kBlock);
}

// A damage done to a saved stream with the extension.
struct CDamage
{
    const char* pszWhat;
    std::function<void(Bytes&)> damage;
};
void PrintTo(const CDamage& c, std::ostream* pOut) { *pOut << c.pszWhat; }

// Offset of the first record: the block, then the extension's header holding the tag, the version
// at +4 and the length at +8.
const size_t kRecords = kBlock + STORED_WAVES_HEADER_BYTES;

// Rewrites the checksum, so that only the records' own checks can refuse them.
void Reseal(Bytes& b)
{
    // The checksum is a CRC-32 over all the records, stored in the 4 bytes that follow them.
    const DWORD dwCrc = Crc32(&b[kRecords], STORED_WAVES_RECORD_BYTES);
    std::memcpy(&b[kRecords + STORED_WAVES_RECORD_BYTES], &dwCrc, 4);
}
template <class T>
void Put(Bytes& b, size_t at, T value)
{
    std::memcpy(&b[at], &value, sizeof(T));
}
// Records lie sizeof(CStoredWave) apart, so slot c's field sits at kRecords + c *
// sizeof(CStoredWave) + field.
size_t RecordAt(int c, size_t field) { return kRecords + c * sizeof(CStoredWave) + field; }

// The first four cases cut the stream short and the next four break the header or the checksum.
// The rest each make one field invalid and then reseal the records, so that only the field checks
// can refuse them.
const CDamage kDamages[] = {
    {"cut after the tag", [](Bytes& b) { b.resize(kBlock + 4); }},
    {"cut after the header", [](Bytes& b) { b.resize(kRecords); }},
    {"cut within the records", [](Bytes& b) { b.resize(kRecords + 100); }},
    {"cut within the checksum", [](Bytes& b) { b.pop_back(); }},
    {"version 2", [](Bytes& b) { Put<DWORD>(b, kBlock + 4, 2); }},
    {"a longer length", [](Bytes& b) { Put<DWORD>(b, kBlock + 8, STORED_WAVES_RECORD_BYTES + 32); }},
    {"a bit flipped in a seed", [](Bytes& b) { b[RecordAt(2, offsetof(CStoredWave, dwSeed))] ^= 0x10; }},
    {"a bit flipped in the checksum", [](Bytes& b) { b.back() ^= 0x80; }},
    {"an unknown kind",
     [](Bytes& b) {
         b[RecordAt(0, offsetof(CStoredWave, bKind))] = 8;
         Reseal(b);
     }},
    {"an unknown law",
     [](Bytes& b) {
         b[RecordAt(4, offsetof(CStoredWave, bLaw))] = 2;
         Reseal(b);
     }},
    {"a zero sweep time",
     [](Bytes& b) {
         Put<double>(b, RecordAt(5, offsetof(CStoredWave, dblSeconds)), 0.0);
         Reseal(b);
     }},
    {"a NaN sweep time",
     [](Bytes& b) {
         Put<double>(b, RecordAt(5, offsetof(CStoredWave, dblSeconds)), std::nan(""));
         Reseal(b);
     }},
    {"a logarithmic sweep from 0 Hz",
     [](Bytes& b) {
         Put<DWORD>(b, RecordAt(4, offsetof(CStoredWave, dwStartHz)), 0);
         Reseal(b);
     }},
    {"a triangle of 0 Hz",
     [](Bytes& b) {
         Put<DWORD>(b, RecordAt(0, offsetof(CStoredWave, dwHz)), 0);
         Reseal(b);
     }},
    {"noise with a frequency",
     [](Bytes& b) {
         Put<DWORD>(b, RecordAt(2, offsetof(CStoredWave, dwHz)), 440);
         Reseal(b);
     }},
    {"a reserved byte set",
     [](Bytes& b) {
         b[RecordAt(7, offsetof(CStoredWave, bReserved))] = 1;
         Reseal(b);
     }},
};

class WaveDamage : public WavePersist, public testing::WithParamInterface<CDamage>
{
};

TEST_P(WaveDamage, IsRefusedWithTheBlockAppliedAndTheDefaultsForTheNewKinds)
{
    SetEveryKind();
    Bytes saved = SaveSettings(m_spFilter);
    // The block is kept before the damage, so it can be compared with what the fresh filter saves.
    const Bytes block(saved.begin(), saved.begin() + kBlock);
    GetParam().damage(saved);

    CComPtr<IBaseFilter> spFresh = NewFilter();
    EXPECT_EQ(LoadSettings(spFresh, saved), E_FAIL);
    // The block as older readers play it: every slot the kind of its code, with the default
    // seed and sweep (lowered to the block's rate), and the block saved again as it was.
    const std::vector<CWave> waves = Waves(spFresh);
    // After a refused extension each slot takes the kind of its block code: slot 6, code -1, is
    // kind 2, and the others are sines (kind 0).
    const int anKind[] = {0, 0, 0, 0, 0, 0, 2, 0};
    for (int c = 0; c < 8; ++c)
    {
        EXPECT_EQ(int(waves[c].eKind), anKind[c]) << "slot " << c;
        EXPECT_EQ(waves[c].dwSeed, 0u) << "slot " << c;
        EXPECT_TRUE(waves[c].sweep == CSweep::Default()) << "slot " << c;
    }
    // With the extension refused every kind fits the block, so the save is the block alone.
    EXPECT_EQ(SaveSettings(spFresh), block);
}

INSTANTIATE_TEST_SUITE_P(Damages, WaveDamage, testing::ValuesIn(kDamages));
}
}
