// One channel's buffer fill, compared with the reference over a table of formats.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filter/DSAudio.h"
#include "synthesis/Reference.h"
#include "types/AssertionLog.h"

namespace
{
// Every buffer starts filled with this byte, so any byte that differs from it afterwards was
// written by the fill; OthersUntouched and the rejection test rely on this.
const BYTE FILLER = 0xA5;

// One row of the format table. wValid 0 asks reference::WaveFormat for a plain PCM block; any
// other value asks for an extensible block with that many valid bits.
struct CFormat
{
    const char* pszName;
    DWORD dwRate;
    WORD wChannels;
    WORD wBits;
    WORD wValid;   // 0: a plain WAVE_FORMAT_PCM block
};

// clang-format off
const CFormat kFormats[] = {
    {"Mono8",          8000,   1,  8,  0},
    {"Stereo8",        44100,  2,  8,  0},
    {"Mono8Valid4",    22050,  1,  8,  4},
    {"Stereo16",       48000,  2, 16,  0},
    {"Stereo16Valid12",48000,  2, 16, 12},
    {"Mono16Ext",      48000,  1, 16, 16},
    {"Stereo24Valid20",48000,  2, 24, 20},
    {"Six24",          96000,  6, 24, 24},
    {"Three32Valid17", 44100,  3, 32, 17},
    {"Eight32",        192000, 8, 32, 32},
};
// clang-format on

WAVEFORMATEXTENSIBLE MakeFormat(const CFormat& f)
{
    return reference::WaveFormat(f.dwRate, f.wChannels, f.wBits, f.wValid);
}

// The container size stands in when wValid is 0. For example, Mono8 gives 8, and Stereo16Valid12
// gives 12, which leaves 4 low bits that must stay zero.
unsigned ValidBits(const CFormat& f)
{
    return f.wValid == 0 ? f.wBits : f.wValid;
}

// The channel a test writes: one in the middle, so that neighbours on both sides are watched.
unsigned Channel(const CFormat& f)
{
    // Integer half of the channel count: 1 channel gives 0, 2 give 1, 6 give 3 and 8 give 4. From
    // three channels up there are neighbours on both sides; stereo has a neighbour on the left
    // only, and mono has none.
    return f.wChannels / 2;
}

// Whether every byte outside channel c is still the filler.
bool OthersUntouched(const std::vector<BYTE>& buf, const WAVEFORMATEX& wf, unsigned c)
{
    // The byte's offset within its frame decides which channel owns it. For Six24 with c = 3, cb
    // is 3 and offsets 9 to 11 of each 18-byte frame belong to channel 3.
    const unsigned cb = wf.wBitsPerSample / 8;
    for (size_t i = 0; i < buf.size(); ++i)
    {
        size_t nOffset = i % wf.nBlockAlign;
        bool bOwn = nOffset >= c * cb && nOffset < (c + 1) * cb;
        if (!bOwn && buf[i] != FILLER)
            return false;
    }
    return true;
}

// One row of the sine table. Without bBeforeWrap, dwPos is the start position itself; with it,
// StartPos starts that many frames before the rate.
struct CTone
{
    const char* pszName;
    DWORD dwFreq;
    double dblLevel;
    DWORD dwPos;
    bool bBeforeWrap = false;   // dwPos counts the frames left before the position wraps
};

// Every frequency lies below half of the lowest rate of the table.
// clang-format off
const CTone kTones[] = {
    {"Hz1000Half",        1000,  0.5,     0},
    {"Hz997Inverted",     997,  -0.8,     0xFFFFFFF0},   // a position far beyond the rate wraps
    {"Hz3999Full",        3999,  1.0,     1},
    {"Hz1NegativeFull",   1,    -1.0,     40000},
    {"Hz440Quiet",        440,   0.001,   7},
    {"Hz1000NearTheWrap", 1000,  0.7,     10,   true},
};
// clang-format on

class SineFill : public testing::TestWithParam<std::tuple<CFormat, CTone>>
{
protected:
    const CFormat& Format() const { return std::get<0>(GetParam()); }
    const CTone& Tone() const { return std::get<1>(GetParam()); }
    // For Hz1000NearTheWrap at 8000 Hz this gives 7990, so a fill of 323 frames crosses the point
    // where the position returns to zero.
    DWORD StartPos() const { return Tone().bBeforeWrap ? Format().dwRate - Tone().dwPos : Tone().dwPos; }

    // Fills channel Channel() of a filler-initialised buffer of nFrames from *pdwPos.
    std::vector<BYTE> Fill(size_t nFrames, DWORD* pdwPos) const
    {
        // The pointer is moved to the channel's first byte while the length stays the whole
        // buffer's. The test expects each frame's write to land only in that channel's slot.
        WAVEFORMATEXTENSIBLE wfe = MakeFormat(Format());
        std::vector<BYTE> buf(nFrames * wfe.Format.nBlockAlign, FILLER);
        const unsigned cb = wfe.Format.wBitsPerSample / 8;
        EXPECT_EQ(CAudioHelp::FillBuffer(buf.data() + Channel(Format()) * cb, DWORD(buf.size()), &wfe.Format,
                                         Tone().dwFreq, pdwPos, Tone().dblLevel),
                  S_OK);
        return buf;
    }
};

TEST_P(SineFill, MatchesTheReferenceInItsOwnBytesOnly)
{
    const CFormat& f = Format();
    const WAVEFORMATEXTENSIBLE wfe = MakeFormat(f);
    // Forty milliseconds plus 3 frames; for example, 1923 frames at 48000 Hz, which is not a whole
    // number of 40 ms blocks.
    const size_t nFrames = f.dwRate / 25 + 3;
    DWORD dwPos = StartPos();
    std::vector<BYTE> buf = Fill(nFrames, &dwPos);

    size_t nMismatches = 0;
    // Stereo16Valid12 gives 4, so the mask 0xF must find no set bit in any sample. With full-width
    // samples the mask is 0, and the check is skipped for 8-bit containers.
    const unsigned nLowBits = f.wBits - ValidBits(f);
    for (size_t n = 0; n < nFrames; ++n)
    {
        double v = reference::SineValue(Tone().dblLevel, Tone().dwFreq, f.dwRate, n, StartPos());
        uint32_t dwExpected = reference::LevelCode(v, f.wBits, ValidBits(f));
        uint32_t dwActual = reference::ReadSample(buf, wfe.Format, n, Channel(f));
        // Every mismatch is counted, but only the first five are reported one by one.
        if (dwActual != dwExpected && nMismatches++ < 5)
            ADD_FAILURE() << "frame " << n << ": 0x" << std::hex << dwActual << " instead of 0x" << dwExpected;
        if (f.wBits > 8 && (dwActual & ((1u << nLowBits) - 1)) != 0 && nMismatches++ < 5)
            ADD_FAILURE() << "frame " << n << ": bits below the significant ones are set";
    }
    EXPECT_EQ(nMismatches, 0u);
    EXPECT_TRUE(OthersUntouched(buf, wfe.Format, Channel(f)));
    // The start is reduced modulo the rate before the frames are added, so the expected position
    // stays below the rate. For example, Hz1000Half at 48000 Hz ends at (0 + 1923) % 48000 = 1923.
    EXPECT_EQ(dwPos, DWORD((StartPos() % f.dwRate + nFrames) % f.dwRate));
}

TEST_P(SineFill, ConsecutiveBuffersEqualOneBufferOfTheirJoinedLength)
{
    const CFormat& f = Format();
    const size_t nBuffer = f.dwRate / 25;
    // Two splits: one at a whole 40 ms buffer and one after 7 frames. In both, the position
    // carried in dwPos must resume the wave mid-period.
    for (size_t nFirst : {nBuffer, size_t(7)})
    {
        DWORD dwWhole = StartPos();
        std::vector<BYTE> whole = Fill(2 * nBuffer, &dwWhole);
        DWORD dwPos = StartPos();
        std::vector<BYTE> joined = Fill(nFirst, &dwPos);
        std::vector<BYTE> second = Fill(2 * nBuffer - nFirst, &dwPos);
        joined.insert(joined.end(), second.begin(), second.end());
        // The comparison is of whole byte vectors, so the filler bytes of the other channels must
        // match too.
        EXPECT_TRUE(joined == whole) << "split after " << nFirst << " frames";
        EXPECT_EQ(dwPos, dwWhole);
    }
}

TEST_P(SineFill, NullPositionStartsAtZero)
{
    DWORD dwPos = 0;
    // A null position must play exactly as an explicit position of 0.
    EXPECT_TRUE(Fill(100, nullptr) == Fill(100, &dwPos));
}

// Below half the rate exactly: at odd rates the top frequency (rate - 1) / 2 plays, over a
// whole second and into the next, and the constant level plays at 1 Hz.
TEST(ToneFill, TopFrequencyOfOddRatesMatchesTheReference)
{
    // dwRate / 2 is the top frequency (rate - 1) / 2 for the odd rates. At 1 Hz it is 0, which the
    // test expects as the constant level, with the position left at 0.
    for (DWORD dwRate : {DWORD(1), DWORD(3), DWORD(5), DWORD(8001), DWORD(44101)})
    {
        SCOPED_TRACE(testing::Message() << dwRate << " Hz");
        const DWORD dwFreq = dwRate / 2;
        const WAVEFORMATEXTENSIBLE wfe = reference::WaveFormat(dwRate, 2, 16, 0);
        // A second plus 7 frames, so the position should come back as 7 % rate: 1 at 3 Hz, 2 at 5
        // Hz and 7 at 8001 Hz.
        const size_t nFrames = dwRate + 7;
        std::vector<BYTE> buf(nFrames * wfe.Format.nBlockAlign, FILLER);
        DWORD dwPos = 0;
        // Only channel 0 of the stereo buffer is written; channel 1 must stay filler.
        ASSERT_EQ(CAudioHelp::FillBuffer(buf.data(), DWORD(buf.size()), &wfe.Format, dwFreq, &dwPos, -0.9), S_OK);
        size_t nMismatches = 0;
        for (size_t n = 0; n < nFrames; ++n)
        {
            const double v = dwFreq == 0 ? -0.9 : reference::SineValue(-0.9, dwFreq, dwRate, n, 0);
            if (reference::ReadSample(buf, wfe.Format, n, 0) != reference::LevelCode(v, 16, 16))
                ++nMismatches;
        }
        EXPECT_EQ(nMismatches, 0u);
        EXPECT_TRUE(OthersUntouched(buf, wfe.Format, 0));
        EXPECT_EQ(dwPos, dwFreq == 0 ? 0 : DWORD(7 % dwRate));
    }
}

// Each case is named Format_Tone, for example Stereo16_Hz440Quiet.
INSTANTIATE_TEST_SUITE_P(Formats, SineFill, testing::Combine(testing::ValuesIn(kFormats), testing::ValuesIn(kTones)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).pszName) + "_" +
                                    std::get<1>(info.param).pszName;
                         });

// Triangles and sawtooths: positions far beyond the rate, the top frequency of the table's
// lowest rate, 1 Hz, and levels of both signs.
struct CShape
{
    const char* pszName;
    EWaveform eKind;
    DWORD dwFreq;
    double dblLevel;
    DWORD dwPos;
};

// clang-format off
const CShape kShapes[] = {
    {"Triangle1000Half",      EWaveform::Triangle, 1000,  0.5,  0},
    {"Triangle3999Full",      EWaveform::Triangle, 3999,  1.0,  1},
    {"TriangleHz1Inverted",   EWaveform::Triangle, 1,    -1.0,  0xFFFFFFF0},
    {"Sawtooth997Inverted",   EWaveform::Sawtooth, 997,  -0.8,  40000},
    {"Sawtooth3999Full",      EWaveform::Sawtooth, 3999,  1.0,  7},
    {"SawtoothHz1Quiet",      EWaveform::Sawtooth, 1,     0.001, 0},
};
// clang-format on

class ShapeFill : public testing::TestWithParam<std::tuple<CFormat, CShape>>
{
protected:
    const CFormat& Format() const { return std::get<0>(GetParam()); }
    const CShape& Shape() const { return std::get<1>(GetParam()); }

    std::vector<BYTE> Fill(size_t nFrames, DWORD* pdwPos) const
    {
        WAVEFORMATEXTENSIBLE wfe = MakeFormat(Format());
        std::vector<BYTE> buf(nFrames * wfe.Format.nBlockAlign, FILLER);
        const unsigned cb = wfe.Format.wBitsPerSample / 8;
        EXPECT_EQ(CAudioHelp::FillWave(buf.data() + Channel(Format()) * cb, DWORD(buf.size()), &wfe.Format,
                                       {Shape().eKind, Shape().dwFreq}, pdwPos, Shape().dblLevel),
                  S_OK);
        return buf;
    }
    // The shape table has no near-wrap rows, so the reference takes dwPos as it stands.
    double Expected(size_t n) const
    {
        const CShape& s = Shape();
        return s.eKind == EWaveform::Triangle ? reference::TriangleValue(s.dblLevel, s.dwFreq, Format().dwRate, n, s.dwPos)
                                              : reference::SawtoothValue(s.dblLevel, s.dwFreq, Format().dwRate, n, s.dwPos);
    }
};

TEST_P(ShapeFill, MatchesTheReferenceInItsOwnBytesOnly)
{
    const CFormat& f = Format();
    const WAVEFORMATEXTENSIBLE wfe = MakeFormat(f);
    // Over a whole second and into the next: every phase of the period is met.
    const size_t nFrames = f.dwRate + 3;
    DWORD dwPos = Shape().dwPos;
    const std::vector<BYTE> buf = Fill(nFrames, &dwPos);
    size_t nMismatches = 0;
    for (size_t n = 0; n < nFrames; ++n)
    {
        const uint32_t dwExpected = reference::LevelCode(Expected(n), f.wBits, ValidBits(f));
        const uint32_t dwActual = reference::ReadSample(buf, wfe.Format, n, Channel(f));
        if (dwActual != dwExpected && nMismatches++ < 5)
            ADD_FAILURE() << "frame " << n << ": 0x" << std::hex << dwActual << " instead of 0x" << dwExpected;
    }
    EXPECT_EQ(nMismatches, 0u);
    EXPECT_TRUE(OthersUntouched(buf, wfe.Format, Channel(f)));
    // The same wrap rule as for sines: the start is reduced modulo the rate, then the rate + 3
    // frames are added and reduced again, which ends at (dwPos % rate + 3) % rate.
    EXPECT_EQ(dwPos, DWORD((Shape().dwPos % f.dwRate + nFrames) % f.dwRate));
}

TEST_P(ShapeFill, ConsecutiveBuffersEqualOneBufferOfTheirJoinedLength)
{
    const size_t nBuffer = Format().dwRate / 25;
    DWORD dwWhole = Shape().dwPos;
    const std::vector<BYTE> whole = Fill(2 * nBuffer, &dwWhole);
    DWORD dwPos = Shape().dwPos;
    // Only the split after 7 frames is tried for shapes.
    std::vector<BYTE> joined = Fill(7, &dwPos);
    const std::vector<BYTE> second = Fill(2 * nBuffer - 7, &dwPos);
    joined.insert(joined.end(), second.begin(), second.end());
    EXPECT_TRUE(joined == whole);
    EXPECT_EQ(dwPos, dwWhole);
}

INSTANTIATE_TEST_SUITE_P(Formats, ShapeFill, testing::Combine(testing::ValuesIn(kFormats), testing::ValuesIn(kShapes)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).pszName) + "_" +
                                    std::get<1>(info.param).pszName;
                         });

// Parameterised by format only; each call picks its level and passes FREQ_CONSTANT or FREQ_SQUARE
// as the frequency.
class LevelFill : public testing::TestWithParam<CFormat>
{
protected:
    // Fills channel Channel() of nFrames with a constant or square tone; checks the neighbours.
    std::vector<BYTE> Fill(size_t nFrames, DWORD dwFreq, DWORD* pdwPos, double dblLevel) const
    {
        WAVEFORMATEXTENSIBLE wfe = MakeFormat(GetParam());
        std::vector<BYTE> buf(nFrames * wfe.Format.nBlockAlign, FILLER);
        const unsigned cb = wfe.Format.wBitsPerSample / 8;
        EXPECT_EQ(CAudioHelp::FillBuffer(buf.data() + Channel(GetParam()) * cb, DWORD(buf.size()), &wfe.Format,
                                         dwFreq, pdwPos, dblLevel),
                  S_OK);
        EXPECT_TRUE(OthersUntouched(buf, wfe.Format, Channel(GetParam())));
        return buf;
    }
    // The frames [nFrom, nTo) of channel Channel() that differ from the code of dblLevel.
    size_t CountOther(const std::vector<BYTE>& buf, size_t nFrom, size_t nTo, double dblLevel) const
    {
        const CFormat& f = GetParam();
        WAVEFORMATEXTENSIBLE wfe = MakeFormat(f);
        // One code serves the whole range, since a constant or half-square run holds a single
        // level; each differing frame adds 1 through the bool.
        uint32_t dwCode = reference::LevelCode(dblLevel, f.wBits, ValidBits(f));
        size_t n = 0;
        for (size_t i = nFrom; i < nTo; ++i)
            n += reference::ReadSample(buf, wfe.Format, i, Channel(f)) != dwCode;
        return n;
    }
};

TEST_P(LevelFill, ConstantLevelFillsEveryFrameAndResetsThePosition)
{
    for (double dblLevel : {0.5, -1.0, 0.0, 1.0, -0.3})
    {
        // Starts away from zero to show that a constant level resets the position whatever it was.
        DWORD dwPos = 1234;
        std::vector<BYTE> buf = Fill(101, CAudioHelp::FREQ_CONSTANT, &dwPos, dblLevel);
        EXPECT_EQ(CountOther(buf, 0, 101, dblLevel), 0u) << "level " << dblLevel;
        EXPECT_EQ(dwPos, 0u);
    }
}

TEST_P(LevelFill, SquareWaveHalvesAlternateAcrossBuffers)
{
    for (size_t nFrames : {size_t(1920), size_t(7), size_t(1)})
    {
        for (double dblLevel : {1.0, -0.25})
        {
            DWORD dwPos = 0;
            for (int nBuffer = 0; nBuffer < 3; ++nBuffer)
            {
                // Buffers 0 and 2 open with +level and buffer 1 with -level. With 7 frames, frames
                // 0 to 2 hold the first level and 3 to 6 the opposite one; with 1 frame the first
                // half is empty and frame 0 already holds the opposite level.
                double dblFirst = nBuffer % 2 == 0 ? dblLevel : -dblLevel;
                std::vector<BYTE> buf = Fill(nFrames, CAudioHelp::FREQ_SQUARE, &dwPos, dblLevel);
                EXPECT_EQ(CountOther(buf, 0, nFrames / 2, dblFirst), 0u)
                    << nFrames << " frames, level " << dblLevel << ", buffer " << nBuffer;
                EXPECT_EQ(CountOther(buf, nFrames / 2, nFrames, -dblFirst), 0u)
                    << nFrames << " frames, level " << dblLevel << ", buffer " << nBuffer;
                // The returned position alternates 1, 0, 1, and that is what makes the next buffer
                // open with the other sign.
                EXPECT_EQ(dwPos, nBuffer % 2 == 0 ? 1u : 0u);
            }
        }
    }
}

TEST_P(LevelFill, SquareWaveTakesAnyNonZeroPositionAsTheSecondPhase)
{
    // Any non-zero position counts as the second phase: the first 5 of the 10 frames hold -0.75,
    // the last 5 hold +0.75, and the position comes back as 0.
    DWORD dwPos = 5;
    std::vector<BYTE> buf = Fill(10, CAudioHelp::FREQ_SQUARE, &dwPos, 0.75);
    EXPECT_EQ(CountOther(buf, 0, 5, -0.75), 0u);
    EXPECT_EQ(CountOther(buf, 5, 10, 0.75), 0u);
    EXPECT_EQ(dwPos, 0u);
}

INSTANTIATE_TEST_SUITE_P(Formats, LevelFill, testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.pszName); });

// At 1000 Hz and 48000 Hz a period is 48 frames, so each sample equals the one 48 frames later.
// Frame 0 is the zero crossing, and frame 12, a quarter period in, is not zero.
TEST(ToneFill, StereoToneAt1kHzStartsAtZeroAndRepeatsEvery48Frames)
{
    WAVEFORMATEXTENSIBLE wfe = MakeFormat({"Stereo16", 48000, 2, 16, 0});
    // 1920 stereo 16-bit frames of 4 bytes each; the position ends at 1920 because that is still
    // below the rate.
    std::vector<BYTE> buf(1920 * 4, FILLER);
    DWORD dwPos = 0;
    ASSERT_EQ(CAudioHelp::FillBuffer(buf.data(), DWORD(buf.size()), &wfe.Format, 1000, &dwPos, 0.5), S_OK);
    EXPECT_EQ(reference::ReadSample(buf, wfe.Format, 0, 0), 0u);
    EXPECT_NE(reference::ReadSample(buf, wfe.Format, 12, 0), 0u);
    for (size_t n = 0; n + 48 < 1920; ++n)
        ASSERT_EQ(reference::ReadSample(buf, wfe.Format, n, 0), reference::ReadSample(buf, wfe.Format, n + 48, 0));
    EXPECT_TRUE(OthersUntouched(buf, wfe.Format, 0));
    EXPECT_EQ(dwPos, 1920u);
}

// Arguments of one call, spoiled one at a time from a sound stereo 16-bit call.
struct CCall
{
    // 40 bytes make 10 stereo 16-bit frames; each rejection lambda spoils one or two fields of an
    // otherwise valid call.
    std::vector<BYTE> buf = std::vector<BYTE>(40, FILLER);
    BYTE* pBuf = buf.data();
    DWORD cbLen = 40;
    WAVEFORMATEXTENSIBLE wfe = MakeFormat({"Stereo16", 48000, 2, 16, 0});
    // pBuf and pWF point into this object's own members. MakeExtensible assigns wfe in place, and
    // pWF still points at it.
    const WAVEFORMATEX* pWF = &wfe.Format;
    DWORD dwFreq = 1000;
    double dblLevel = 0.5;
};

void MakeExtensible(CCall& c)
{
    c.wfe = MakeFormat({"Stereo16Valid12", 48000, 2, 16, 12});
}

struct CRejection
{
    const char* pszName;
    void (*pfnSpoil)(CCall&);
    HRESULT hr;
    // The one condition the DSAudio assertion log must hold after the call.
    const char* pszAssertion;
};

class FillRejection : public testing::TestWithParam<CRejection>
{
};

TEST_P(FillRejection, ReturnsItsErrorAndWritesNothing)
{
    testsink::CSinkReader sink(L"testsink.dll");
    ASSERT_TRUE(sink.IsLoaded());
    CCall call;
    GetParam().pfnSpoil(call);
    // Cleared after spoiling, so only the FillBuffer call's assertions are compared.
    sink.Clear();
    // The position, like the buffer, must come back unchanged from a rejected call.
    DWORD dwPos = 17;
    EXPECT_EQ(CAudioHelp::FillBuffer(call.pBuf, call.cbLen, call.pWF, call.dwFreq, &dwPos, call.dblLevel),
              GetParam().hr);
    EXPECT_EQ(dwPos, 17u);
    EXPECT_TRUE(call.buf == std::vector<BYTE>(40, FILLER));
    EXPECT_EQ(testsink::AssertedConditions(sink, L"DSAudio"), std::vector<std::string>{GetParam().pszAssertion});
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Arguments, FillRejection, testing::Values(
    CRejection{"NoBuffer",          [](CCall& c) { c.pBuf = nullptr; }, E_POINTER, "pBuf != NULL"},
    CRejection{"NoLength",          [](CCall& c) { c.cbLen = 0; }, E_POINTER, "cbLen != 0"},
    CRejection{"NoLengthNoFormat",  [](CCall& c) { c.cbLen = 0; c.pWF = nullptr; }, E_POINTER, "cbLen != 0"},
    CRejection{"NoFormat",          [](CCall& c) { c.pWF = nullptr; }, E_POINTER, "pWF != NULL"},
    CRejection{"FloatTag",          [](CCall& c) { c.wfe.Format.wFormatTag = WAVE_FORMAT_IEEE_FLOAT; }, E_INVALIDARG,
               "pWF->wFormatTag == WAVE_FORMAT_PCM || pWF->wFormatTag == WAVE_FORMAT_EXTENSIBLE"},
    CRejection{"Bits12",            [](CCall& c) { c.wfe.Format.wBitsPerSample = 12; }, E_INVALIDARG,
               "wBits == 8 || wBits == 16 || wBits == 24 || wBits == 32"},
    CRejection{"NoBits",            [](CCall& c) { c.wfe.Format.wBitsPerSample = 0; }, E_INVALIDARG,
               "wBits == 8 || wBits == 16 || wBits == 24 || wBits == 32"},
    CRejection{"ExtensibleShort",   [](CCall& c) { MakeExtensible(c); c.wfe.Format.cbSize = 19; }, E_INVALIDARG,
               "sizeof(WAVEFORMATEX) + sizeof(WORD) < pWF->cbSize"},
    CRejection{"ValidAboveContainer", [](CCall& c) { MakeExtensible(c); c.wfe.Samples.wValidBitsPerSample = 17; },
               E_INVALIDARG, "wValidBits <= wBits"},
    CRejection{"NoValidBits",       [](CCall& c) { MakeExtensible(c); c.wfe.Samples.wValidBitsPerSample = 0; },
               E_INVALIDARG, "wValidBits > 0"},
    CRejection{"NoChannels",        [](CCall& c) { c.wfe.Format.nChannels = 0; }, E_INVALIDARG, "pWF->nChannels > 0"},
    CRejection{"BlockAlignDisagrees", [](CCall& c) { c.wfe.Format.nBlockAlign = 8; c.wfe.Format.nChannels = 2; },
               E_INVALIDARG, "pWF->nBlockAlign == (pWF->nChannels * wBits)/8"},
    CRejection{"PartFrame",         [](CCall& c) { c.cbLen = 38; }, E_INVALIDARG, "(cbLen % pWF->nBlockAlign) == 0"},
    CRejection{"HalfTheRate",       [](CCall& c) { c.dwFreq = 24000; }, E_INVALIDARG,
               "dwFreqHz == (DWORD)-1 || 2 * ULONGLONG(dwFreqHz) < pWF->nSamplesPerSec"},
    CRejection{"HalfAnOddRateRoundedUp", [](CCall& c) { c.wfe.Format.nSamplesPerSec = 44101;
                                                      // nAvgBytesPerSec is kept in step with the rate so
                                                      // that only the frequency condition fails. 2 * 22051
                                                      // = 44102 is not below 44101, while 22050 would
                                                      // pass.
                                                      c.wfe.Format.nAvgBytesPerSec = 44101 * 4; c.dwFreq = 22051; },
               E_INVALIDARG, "dwFreqHz == (DWORD)-1 || 2 * ULONGLONG(dwFreqHz) < pWF->nSamplesPerSec"},
    CRejection{"ConstantAtNoRate",  [](CCall& c) { c.wfe.Format.nSamplesPerSec = 0; c.dwFreq = 0; },
               E_INVALIDARG, "dwFreqHz == (DWORD)-1 || 2 * ULONGLONG(dwFreqHz) < pWF->nSamplesPerSec"},
    CRejection{"AlmostSquareCode",  [](CCall& c) { c.dwFreq = 0xFFFFFFFE; }, E_INVALIDARG,
               "dwFreqHz == (DWORD)-1 || 2 * ULONGLONG(dwFreqHz) < pWF->nSamplesPerSec"},
    CRejection{"LevelAboveFull",    [](CCall& c) { c.dblLevel = 1.0000001; }, E_INVALIDARG, "-1.0 <= dblLevel && dblLevel <= 1.0"},
    CRejection{"LevelBelowFull",    [](CCall& c) { c.dblLevel = -1.5; }, E_INVALIDARG, "-1.0 <= dblLevel && dblLevel <= 1.0"},
    CRejection{"LevelNaN",          [](CCall& c) { c.dblLevel = std::nan(""); }, E_INVALIDARG, "-1.0 <= dblLevel && dblLevel <= 1.0"}),
    [](const auto& info) { return std::string(info.param.pszName); });
// clang-format on
}
