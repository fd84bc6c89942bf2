// A new format comes in by three doors (SetParameters, IAMStreamConfig::SetFormat, Load) and
// takes one path: against a downstream pin of the tests' own in Wine's graph, a refused
// reconnection changes nothing (settings, the pin's type, its connection), an accepted one
// lands on exactly the type asked for, and a change while running must fit the agreed buffers.
// Tone settings are checked and stored under the filter's lock, so that a format change
// cannot come between.
#include <functional>
#include <thread>

#include "filters/FakeDownstream.h"
#include "tone/ToneApiFixture.h"

namespace toneapi
{
namespace
{
// The format asked for at each door: 6 channels of 24 bits at dwRate.
enum class EDoor
{
    SetParameters,
    SetFormat,
    Load,
};

struct DoorCase
{
    const char* pszName;
    EDoor eDoor;
};

void PrintTo(const DoorCase& c, std::ostream* os) { *os << c.pszName; }

class FormatDoor : public ToneApiTest, public testing::WithParamInterface<DoorCase>
{
protected:
    void SetUp() override
    {
        ToneApiTest::SetUp();
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   reinterpret_cast<void**>(&m_spGraph)),
                  S_OK);
        ASSERT_EQ(CFakeDownstream::Create(&m_pFake), S_OK);
        ASSERT_EQ(m_spGraph->AddFilter(m_spFilter, L"Tonewell"), S_OK);
        ASSERT_EQ(m_spGraph->AddFilter(m_pFake, L"Fake"), S_OK);
    }
    void TearDown() override
    {
        if (m_spGraph)
        {
            CComQIPtr<IMediaControl>(m_spGraph)->Stop();
            m_spGraph->RemoveFilter(m_pFake);
            m_spGraph->RemoveFilter(m_spFilter);
        }
        if (m_pFake != nullptr)
            m_pFake->Release();
        m_spGraph.Release();
        ToneApiTest::TearDown();
    }

    CFakeInputPin* Fake() { return m_pFake->m_pPin; }
    HRESULT Connect() { return m_spGraph->ConnectDirect(m_spPin, static_cast<IPin*>(Fake()), nullptr); }

    // The type of the pin's connection; empty while it has none.
    Bytes ConnectionType()
    {
        CMType mt;
        if (m_spPin->ConnectionMediaType(&mt) != S_OK)
            return {};
        return TypeBytes(&mt);
    }

    HRESULT Ask(EDoor eDoor, WORD wChannels, WORD wBits, DWORD dwRate)
    {
        switch (eDoor)
        {
        case EDoor::SetParameters: return Tone()->SetParameters(wBits, wChannels, 0, int(dwRate));
        case EDoor::SetFormat:
        {
            CAudioType type = CAudioType::Extensible(wChannels, dwRate, wBits, wBits, 0x3F);
            return Config()->SetFormat(type.Type());
        }
        case EDoor::Load:
        {
            CSavedSettings saved;
            saved.nChannels = wChannels;
            saved.nChannelMask = 0x3F;
            saved.nBitsPerSample = wBits;
            saved.nValidBitsPerSample = wBits;
            saved.nSamplesPerSec = dwRate;
            return LoadSettings(m_spFilter, saved.ToBytes());
        }
        }
        return E_UNEXPECTED;
    }

    CComPtr<IGraphBuilder> m_spGraph;
    CComObject<CFakeDownstream>* m_pFake = nullptr;
};

// The downstream pin takes 48000 Hz only: the reconnection at 8000 Hz fails, and afterwards
// the filter is as it was, still connected with its old type.
TEST_P(FormatDoor, RefusedReconnectionChangesNothing)
{
    ASSERT_EQ(Tone()->SetFrequency(1, -1), S_OK);
    ASSERT_EQ(Connect(), S_OK);
    Fake()->m_nAcceptRate = 48000;
    const CState before = StateOf(m_spFilter);
    const Bytes connectedBefore = ConnectionType();
    ASSERT_FALSE(connectedBefore.empty());

    EXPECT_TRUE(FAILED(Ask(GetParam().eDoor, 6, 24, 8000)));

    ExpectSameState(before, StateOf(m_spFilter));
    EXPECT_EQ(ConnectionType(), connectedBefore) << "the pin lost its connection or its type";
    int anSettings[4] = {};
    ASSERT_EQ(Tone()->GetParameters(&anSettings[0], &anSettings[1], &anSettings[2], &anSettings[3]), S_OK);
    EXPECT_EQ(std::vector<int>(anSettings, anSettings + 4), (std::vector<int>{16, 2, 0, 48000}));
}

// The downstream pin lists a PCM type of its own, which the agreement of a connection tries
// first: the reconnection still lands on the type asked for, which the settings describe.
TEST_P(FormatDoor, ReconnectionLandsOnTheTypeAskedFor)
{
    ASSERT_EQ(Connect(), S_OK);
    Fake()->m_types = {CFakeType::Pcm(44100, 2)};

    ASSERT_EQ(Ask(GetParam().eDoor, 6, 24, 44100), S_OK);

    const Bytes connected = ConnectionType();
    EXPECT_EQ(connected, CurrentType(m_spFilter));
    CMType mt;
    ASSERT_EQ(m_spPin->ConnectionMediaType(&mt), S_OK);
    const WAVEFORMATEX* pWF = mt.GetWaveFormat();
    ASSERT_NE(pWF, nullptr);
    EXPECT_EQ(pWF->nChannels, 6);
    EXPECT_EQ(pWF->wBitsPerSample, 24);
    EXPECT_EQ(pWF->nSamplesPerSec, 44100u);
    int anSettings[4] = {};
    ASSERT_EQ(Tone()->GetParameters(&anSettings[0], &anSettings[1], &anSettings[2], &anSettings[3]), S_OK);
    EXPECT_EQ(anSettings[1], 6);
    EXPECT_EQ(anSettings[3], 44100);
}

INSTANTIATE_TEST_SUITE_P(Doors, FormatDoor,
                         testing::Values(DoorCase{"SetParameters", EDoor::SetParameters},
                                         DoorCase{"SetFormat", EDoor::SetFormat}, DoorCase{"Load", EDoor::Load}),
                         [](const testing::TestParamInfo<DoorCase>& info) { return std::string(info.param.pszName); });

// 1 ms buffers of 8000 Hz mono 8-bit hold 8 bytes: while the graph runs, a format whose frame
// is larger than that is refused (it would leave the graph running without data), one that
// fits is taken, and the stream goes on either way.
TEST_F(FormatDoor, ChangeWhileRunningMustFitTheAgreedBuffers)
{
    ASSERT_EQ(Tone()->SetParameters(8, 1, 0, 8000), S_OK);
    CComQIPtr<IAMBufferNegotiation> spBuffers(m_spPin);
    ALLOCATOR_PROPERTIES props = {4, 8, -1, -1};
    ASSERT_EQ(spBuffers->SuggestAllocatorProperties(&props), S_OK);
    ASSERT_EQ(Connect(), S_OK);
    ASSERT_EQ(spBuffers->GetAllocatorProperties(&props), S_OK);
    ASSERT_EQ(props.cbBuffer, 8);
    CComQIPtr<IMediaControl> spControl(m_spGraph);
    ASSERT_TRUE(SUCCEEDED(spControl->Run()));
    ASSERT_TRUE(Fake()->WaitReceived(Fake()->m_nReceived + 3));

    EXPECT_EQ(Tone()->SetParameters(32, 32, 0, 8000), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(Tone()->SetParameters(16, 5, 0, 8000), VFW_E_BUFFER_OVERFLOW);
    int anSettings[4] = {};
    ASSERT_EQ(Tone()->GetParameters(&anSettings[0], &anSettings[1], &anSettings[2], &anSettings[3]), S_OK);
    EXPECT_EQ(std::vector<int>(anSettings, anSettings + 4), (std::vector<int>{8, 1, 0, 8000}));
    ASSERT_TRUE(Fake()->WaitReceived(Fake()->m_nReceived + 3)) << "the stream stopped";

    EXPECT_EQ(Tone()->SetParameters(16, 4, 0, 8000), S_OK);
    ASSERT_TRUE(Fake()->WaitReceived(Fake()->m_nReceived + 3)) << "the stream stopped after the change";
    EXPECT_EQ(spControl->Stop(), S_OK);
}

// A tone setting that races a format change: the host's thread holds the filter's lock and
// changes the format while another thread is inside SetFrequency or SetAmplitude. The check
// must be made against the format in force when the setting is stored.
struct RaceCase
{
    const char* pszName;
    std::function<HRESULT(ICRVTonewell*)> set;
    std::function<HRESULT(ICRVTonewell*)> change;
};

void PrintTo(const RaceCase& c, std::ostream* os) { *os << c.pszName; }

class ToneSettingRace : public ToneApiTest, public testing::WithParamInterface<RaceCase>
{
};

TEST_P(ToneSettingRace, IsCheckedAgainstTheFormatItIsStoredFor)
{
    ASSERT_EQ(Tone()->SetParameters(16, 4, 0, 48000), S_OK);
    HRESULT hrSet = E_UNEXPECTED;
    Filter().Lock();
    std::thread setter([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        hrSet = GetParam().set(Tone());
        CoUninitialize();
    });
    // Time for the setter to reach the lock; with its check under the lock it cannot have
    // looked at the format yet.
    Sleep(200);
    const HRESULT hrChange = GetParam().change(Tone());
    Filter().Unlock();
    setter.join();
    ASSERT_EQ(hrChange, S_OK);
    EXPECT_EQ(hrSet, E_INVALIDARG);
    // What the stream plays is what the synthesis takes.
    CTypeOut type;
    ASSERT_EQ(Config()->GetFormat(&type), S_OK);
    std::vector<BYTE> buffer(type.Wave()->nBlockAlign * 100);
    EXPECT_EQ(Filter().FillBuffer(buffer.data(), DWORD(buffer.size()), type.Wave()), S_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ToneSettingRace,
    testing::Values(RaceCase{"FrequencyAgainstALowerRate", [](ICRVTonewell* t) { return t->SetFrequency(0, 20000); },
                             [](ICRVTonewell* t) { return t->SetParameters(16, 4, 0, 8000); }},
                    RaceCase{"FrequencyAgainstFewerChannels", [](ICRVTonewell* t) { return t->SetFrequency(3, 500); },
                             [](ICRVTonewell* t) { return t->SetParameters(16, 2, 0, 48000); }},
                    RaceCase{"AmplitudeAgainstFewerChannels", [](ICRVTonewell* t) { return t->SetAmplitude(3, -6.0); },
                             [](ICRVTonewell* t) { return t->SetParameters(16, 2, 0, 48000); }}),
    [](const testing::TestParamInfo<RaceCase>& info) { return std::string(info.param.pszName); });
}
}
