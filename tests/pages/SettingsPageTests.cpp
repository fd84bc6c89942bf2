// The settings page created through the registered module, shown in a host of ours and
// driven with the messages a person's actions send; the filter is read back through
// ICRVTonewell after every action.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <dshow.h>

#include <memory>

#include "FakeTone.h"
#include "PageHost.h"
#include "PagesTestSupport.h"
#include "TonewellIdl.h"
#include "common/Watchdog.h"
#include "pages/AudioSourcePP.h"
#include "pages/FrequencyScale.h"
#include "pages/PageResources.h"

using namespace pagetest;

namespace
{
// The format as GetParameters reports it; the defaulted operator== lets EXPECT_EQ compare all four
// fields at once, and the operator<< below prints a failing value.
struct CParams
{
    // Declared in the order GetParameters fills them: bits, channels, mask, rate.
    int nBits, nChannels, nMask, nRate;
    bool operator==(const CParams&) const = default;
};

// A channel's wave as the filter reports it through ICRVTonewellWaves.
struct CWaveState
{
    TonewellWave eWave;
    int nFreq;
    ULONG nSeed;
    int nStartHz, nEndHz;
    double dSeconds;
    TonewellSweepLaw eLaw;
    BOOL bRepeat;
    // Compares every field exactly, dSeconds included, so an expected sweep time must be one the
    // filter keeps unrounded, such as 0.75 or 86400.
    bool operator==(const CWaveState&) const = default;
};

// Lets gtest print a CWaveState in a failed EXPECT_EQ; both enums are written as their integer
// values.
std::ostream& operator<<(std::ostream& os, const CWaveState& w)
{
    return os << "kind " << int(w.eWave) << " at " << w.nFreq << " Hz, seed " << w.nSeed << ", sweep " << w.nStartHz
              << " to " << w.nEndHz << " Hz in " << w.dSeconds << " s, law " << int(w.eLaw) << ", repeat "
              << w.bRepeat;
}

// The controls each kind needs, besides the level every kind has.
enum EWaveControls
{
    // Bit flags that EnabledWaveControls combines with |, so an expectation names several groups
    // at once, or 0 for a kind that needs only the level.
    eFrequencyControls = 1,
    eSeedControl = 2,
    eSweepControls = 4,
};

std::ostream& operator<<(std::ostream& os, const CParams& p)
{
    // The mask is written in hexadecimal and the stream is switched back to decimal, so the rate
    // that follows is not printed in hex too.
    return os << p.nBits << " bits, " << p.nChannels << " channels, mask 0x" << std::hex << p.nMask << std::dec
              << ", " << p.nRate << " Hz";
}

class SettingsPageTest : public testing::Test
{
protected:
    // The filter is created as IUnknown and asked for both interfaces; a fatal failure here makes
    // gtest skip the test body. The beep counter must be active before any test counts beeps.
    void SetUp() override
    {
        ASSERT_EQ(CoCreateInstance(CLSID_Tonewell, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   reinterpret_cast<void**>(&m_spFilter)),
                  S_OK);
        ASSERT_EQ(m_spFilter->QueryInterface(IID_ICRVTonewell, reinterpret_cast<void**>(&m_spTone)), S_OK);
        ASSERT_EQ(m_spFilter->QueryInterface(IID_ICRVTonewellWaves, reinterpret_cast<void**>(&m_spWaves)), S_OK);
        m_pBeeps = std::make_unique<CBeepCounter>();
        ASSERT_TRUE(m_pBeeps->IsActive());
        m_pBoxes = std::make_unique<CMessageBoxCatcher>();
    }
    void TearDown() override
    {
        // The host, and with it the page, goes first, so a message box raised while the page
        // closes is still in the list checked below; a test that expects a box must take it off
        // the list itself.
        m_pHost.reset();
        for (const auto& box : m_pBoxes->m_boxes)
            ADD_FAILURE() << "an unexpected message box: " << std::string(box.text.begin(), box.text.end());
    }

    // A new page for the filter (or pObject), shown in a new host.
    void Open(IUnknown* pObject = nullptr)
    {
        // Each Open replaces the previous host, which drops the earlier page, so a loop can change
        // the filter and open a fresh page for every case.
        m_pHost = std::make_unique<CPageHost>();
        CComPtr<IPropertyPage> spPage;
        ASSERT_EQ(CoCreateInstance(CLSID_TonewellPP, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                                   reinterpret_cast<void**>(&spPage)),
                  S_OK);
        // Without pObject the page gets the filter made in SetUp; tests pass a CFakeTone to
        // control what the page sees and how it answers.
        IUnknown* pUnk = pObject != nullptr ? pObject : m_spFilter.p;
        ASSERT_EQ(m_pHost->Attach(spPage, 1, &pUnk), S_OK);
        ASSERT_EQ(m_pHost->Activate(), S_OK);
        // A frequency slider window shows that Activate created the dialog's controls.
        ASSERT_NE(Ctl(IDC_FREQ_SLIDER), nullptr);
    }

    HWND Ctl(int nId) const { return m_pHost->Control(nId); }
    IPropertyPage* Page() const { return m_pHost->m_spPage; }
    const std::vector<DWORD>& Statuses() const { return m_pHost->m_site.m_statusChanges; }

    // Reads the filter's current format; a failed call is recorded, yet the zeroed or partly
    // filled value is still returned.
    CParams Params() const
    {
        CParams p = {};
        EXPECT_EQ(m_spTone->GetParameters(&p.nBits, &p.nChannels, &p.nMask, &p.nRate), S_OK);
        return p;
    }
    int Freq(int nChannel) const
    {
        // -2 stays if GetFrequency writes nothing, a value no case expects, so a silent failure
        // shows up as a mismatch.
        int n = -2;
        EXPECT_EQ(m_spTone->GetFrequency(nChannel, &n), S_OK);
        return n;
    }
    double Amp(int nChannel) const
    {
        // Starts at +1 dB, above the 0 dB top the page accepts, for the same reason.
        double d = 1;
        EXPECT_EQ(m_spTone->GetAmplitude(nChannel, &d), S_OK);
        return d;
    }
    int Beeps() const { return m_pBeeps->Count(); }
    CWaveState Wave(int nChannel) const
    {
        // Filled from three calls: kind and frequency, then the seed, then the sweep's five
        // fields.
        CWaveState w = {};
        EXPECT_EQ(m_spWaves->GetWave(nChannel, &w.eWave, &w.nFreq), S_OK);
        EXPECT_EQ(m_spWaves->GetSeed(nChannel, &w.nSeed), S_OK);
        EXPECT_EQ(m_spWaves->GetSweep(nChannel, &w.nStartHz, &w.nEndHz, &w.dSeconds, &w.eLaw, &w.bRepeat), S_OK);
        return w;
    }
    // Which of the kind-dependent controls are enabled now.
    int EnabledWaveControls() const
    {
        // Returns whether every id of the group is enabled, and reports a failure when a group is
        // only partly enabled, which would otherwise read as disabled.
        auto allEnabled = [this](std::initializer_list<int> ids) {
            bool bAll = true, bAny = false;
            for (int nId : ids)
            {
                bool bEnabled = IsWindowEnabled(Ctl(nId)) != FALSE;
                bAll = bAll && bEnabled;
                bAny = bAny || bEnabled;
            }
            EXPECT_EQ(bAll, bAny) << "controls of one kind are enabled together";
            return bAll;
        };
        // A kind needing only the seed gives eSeedControl, 2; the sine gives eFrequencyControls,
        // 1; the constant level gives 0.
        return (allEnabled({IDC_FREQ_SLIDER, IDC_FREQ, IDC_FREQ_SPIN}) ? eFrequencyControls : 0) |
               (allEnabled({IDC_SEED}) ? eSeedControl : 0) |
               (allEnabled({IDC_SWEEP_START, IDC_SWEEP_END, IDC_SWEEP_SECONDS, IDC_SWEEP_LAW, IDC_SWEEP_REPEAT})
                    ? eSweepControls
                    : 0);
    }
    // The message box the page showed for a refused Apply, taken off the list.
    void ExpectOneErrorBox(const wchar_t* pszCode)
    {
        // Exactly one box is required; clearing the list afterwards keeps TearDown from reporting
        // this box as unexpected.
        ASSERT_EQ(m_pBoxes->m_boxes.size(), 1u);
        const std::wstring text = m_pBoxes->m_boxes[0].text;
        m_pBoxes->m_boxes.clear();
        // rfind starting at position 0 can only match at the start, so this checks that the text
        // begins with the prefix.
        EXPECT_EQ(text.rfind(L"Can't change properties\n", 0), 0u) << std::string(text.begin(), text.end());
        EXPECT_NE(text.find(pszCode), std::wstring::npos) << std::string(text.begin(), text.end());
    }

    testwatch::CWatchdog m_watchdog;
    CComPtr<IUnknown> m_spFilter;
    CComPtr<ICRVTonewell> m_spTone;
    CComPtr<ICRVTonewellWaves> m_spWaves;
    // Made in SetUp before any page exists, so every beep a page makes during a test is counted
    // from zero.
    std::unique_ptr<CBeepCounter> m_pBeeps;
    std::unique_ptr<CMessageBoxCatcher> m_pBoxes;
    // Declared last, so it is destroyed before the filter pointers above even if TearDown had not
    // reset it.
    std::unique_ptr<CPageHost> m_pHost;
};

TEST_F(SettingsPageTest, PageInformationAndSize)
{
    Open();
    const PROPPAGEINFO& info = m_pHost->m_info;
    EXPECT_STREQ(info.pszTitle, L"Corvane Tonewell");
    EXPECT_STREQ(info.pszHelpFile, L"Help File Name");
    EXPECT_STREQ(info.pszDocString, L"Your Help String");
    // The size of dialog 106 (287 x 236 dialog units) in the dialog's own font.
    RECT rc = {0, 0, 287, 236};
    // MapDialogRect turns the dialog units into pixels with the page window's own font, the
    // conversion info.size must match.
    ASSERT_TRUE(MapDialogRect(m_pHost->PageWindow(), &rc));
    EXPECT_EQ(info.size.cx, rc.right);
    EXPECT_EQ(info.size.cy, rc.bottom);
    RECT rcSlider = {}, rcPlace = {};
    GetWindowRect(Ctl(IDC_FREQ_SLIDER), &rcSlider);
    GetWindowRect(Ctl(IDC_FREQ_PLACE), &rcPlace);
    // GetWindowRect gives screen rectangles, so the slider must have been moved and sized onto
    // IDC_FREQ_PLACE exactly.
    EXPECT_TRUE(EqualRect(&rcSlider, &rcPlace)) << "the slider lies exactly over its sunken static";
    EXPECT_EQ(Page()->Help(nullptr), E_NOTIMPL) << "the frame uses the help file of the page information";
}

TEST_F(SettingsPageTest, FirstActivationShowsTheFiltersSettings)
{
    // 24 bits, six channels, mask 0x3F and 44100 Hz make every list show a selection other than
    // its first item.
    ASSERT_EQ(m_spTone->SetParameters(24, 6, 0x3F, 44100), S_OK);
    ASSERT_EQ(m_spTone->SetFrequency(0, 440), S_OK);
    ASSERT_EQ(m_spTone->SetAmplitude(0, -12.0), S_OK);
    Open();

    // One entry per count from 1 to 32, so the item is the count minus one: six channels select
    // item 5.
    std::vector<std::wstring> channels = Items(Ctl(IDC_CHANNELS));
    ASSERT_EQ(channels.size(), 32u);
    EXPECT_EQ(channels[0], L"Mono");
    EXPECT_EQ(channels[1], L"Stereo");
    EXPECT_EQ(channels[2], L"3");
    EXPECT_EQ(channels[31], L"32");
    EXPECT_EQ(Selection(Ctl(IDC_CHANNELS)), 5);
    EXPECT_EQ(Text(Ctl(IDC_MASK)), L"3F");
    // 44100 Hz is the second entry, item 1.
    EXPECT_EQ(Items(Ctl(IDC_RATE)), (std::vector<std::wstring>{L"48000", L"44100", L"32000", L"24000", L"22050",
                                                               L"16000", L"11025", L"8000"}));
    EXPECT_EQ(Selection(Ctl(IDC_RATE)), 1);
    std::vector<std::wstring> bits = Items(Ctl(IDC_BITS));
    // 25 entries for 8 to 32 bits in steps of one, so 24 bits is item 24 - 8 = 16.
    ASSERT_EQ(bits.size(), 25u);
    EXPECT_EQ(bits.front(), L"8");
    EXPECT_EQ(bits.back(), L"32");
    EXPECT_EQ(Selection(Ctl(IDC_BITS)), 16);
    // Item 0 stands for all channels, so channel n counted from 1 is item n, and the page opens on
    // the first channel.
    EXPECT_EQ(Items(Ctl(IDC_CHANNEL)),
              (std::vector<std::wstring>{L"All channels", L"1", L"2", L"3", L"4", L"5", L"6"}));
    EXPECT_EQ(Selection(Ctl(IDC_CHANNEL)), 1);
    EXPECT_EQ(Text(Ctl(IDC_FREQ)), L"440");
    // 440 Hz stands at position 22; the level slider's position is the level in whole decibels,
    // -12.
    EXPECT_EQ(SliderPos(Ctl(IDC_FREQ_SLIDER)), 22);
    EXPECT_EQ(Text(Ctl(IDC_AMP)), L"-12");
    EXPECT_EQ(SliderPos(Ctl(IDC_AMP_SLIDER)), -12);
    // Showing the filter's values on activation must not beep, report a status change or make the
    // page dirty.
    EXPECT_EQ(Beeps(), 0);
    EXPECT_TRUE(Statuses().empty());
    EXPECT_EQ(Page()->IsPageDirty(), S_FALSE);
}

TEST_F(SettingsPageTest, MaskEditOnlyAboveTwoChannels)
{
    const struct
    {
        int nChannels;
        int nMask;
        const wchar_t* pszShown;
        bool bEnabled;
    } cases[] = {{1, 0, L"", false}, {2, 0x3, L"", false}, {3, 0, L"0", true}, {6, 0x60F, L"60F", true}};
    for (const auto& c : cases)
    {
        ASSERT_EQ(m_spTone->SetParameters(16, c.nChannels, c.nMask, 48000), S_OK);
        Open();
        EXPECT_EQ(Text(Ctl(IDC_MASK)), c.pszShown) << c.nChannels << " channels";
        EXPECT_EQ(IsWindowEnabled(Ctl(IDC_MASK)) != FALSE, c.bEnabled) << c.nChannels << " channels";
    }
    // The count chosen in the list, not yet applied, decides at once.
    ASSERT_EQ(m_spTone->SetParameters(16, 2, 0, 48000), S_OK);
    Open();
    const struct
    {
        int nItem;
        bool bEnabled;
    } choices[] = {{5, true}, {1, false}, {2, true}, {0, false}};
    for (const auto& c : choices)
    {
        // Item 5 is six channels and item 2 three, which enable the edit; item 1 (two) and item 0
        // (one) disable it again.
        Choose(Ctl(IDC_CHANNELS), c.nItem);
        EXPECT_EQ(IsWindowEnabled(Ctl(IDC_MASK)) != FALSE, c.bEnabled) << c.nItem + 1 << " channels chosen";
    }
    // Choosing a count changes only the page; the filter keeps two channels until Apply.
    EXPECT_EQ(Params().nChannels, 2) << "not applied";
}

// Every offered rate: the slider's positions give the scale's frequencies, typed frequencies
// put the slider on the scale, and the top position offers the highest frequency the filter
// keeps at that rate instead of half the rate, which the filter refuses.
TEST_F(SettingsPageTest, FrequencySliderScaleAtEveryRate)
{
    // Takes the rates from the page class's own table, so a rate added there is covered here too.
    for (int nRate : CAudioSourcePP::s_arrFreq)
    {
        SCOPED_TRACE(nRate);
        ASSERT_EQ(m_spTone->SetParameters(16, 2, 0, nRate), S_OK);
        Open();
        HWND hSlider = Ctl(IDC_FREQ_SLIDER);
        // Half the rate is refused, so the highest frequency kept lies just below it: 48000 gives
        // 23999, 44100 gives 22049, 11025 gives 5512.
        const int nTopFreq = (nRate - 1) / 2;
        // The position half the rate would take; the thumb can reach it, but the frequency sent
        // there is nTopFreq.
        const int nTopPos = FreqToPos(nRate / 2, nRate / 2);

        PressKey(hSlider, VK_HOME);
        EXPECT_EQ(Freq(0), 0);
        // Positions on the ticks at 10, 19 and 28, beside them, and one below the top; each must
        // give PosToFreq's frequency to the filter and the edit alike.
        for (int nPos : {1, 10, 11, 19, 28, nTopPos - 1})
        {
            DragThumb(hSlider, nPos);
            EXPECT_EQ(SliderPos(hSlider), nPos);
            EXPECT_EQ(Freq(0), PosToFreq(nPos)) << "position " << nPos;
            EXPECT_EQ(Text(Ctl(IDC_FREQ)), std::to_wstring(PosToFreq(nPos)));
        }
        PressKey(hSlider, VK_END);
        EXPECT_EQ(Freq(0), nTopFreq) << "the top position";
        EXPECT_EQ(Text(Ctl(IDC_FREQ)), std::to_wstring(nTopFreq));
        EXPECT_EQ(SliderPos(hSlider), nTopPos) << "the thumb stays at the top";
        PressKey(hSlider, VK_HOME);
        // Home first, so reaching the end by drag is a real move and must clip to nTopFreq as End
        // did.
        DragThumb(hSlider, FREQ_SLIDER_MAX);
        EXPECT_EQ(Freq(0), nTopFreq) << "dragged to the end";

        // 150 and 149 lie on either side of the boundary between positions 20 and 19, as the
        // typed-frequency cases show at 48000 Hz.
        for (int nFreq : {150, 149, nTopFreq})
        {
            SetText(Ctl(IDC_FREQ), std::to_wstring(nFreq));
            EXPECT_EQ(Freq(0), nFreq);
            EXPECT_EQ(SliderPos(hSlider), FreqToPos(nFreq, nRate / 2)) << nFreq << " Hz";
        }
        EXPECT_EQ(Beeps(), 0);
    }
}

TEST_F(SettingsPageTest, TypedFrequencyIsSetOrBeepedAt)
{
    Open();
    HWND hSlider = Ctl(IDC_FREQ_SLIDER);
    // At the page's default 48000 Hz, 24000 is half the rate and refused while 23999 is the top at
    // position 39; a leading plus is read, while trailing letters, overflow, empty text and
    // negatives are refused.
    const struct
    {
        const wchar_t* pszText;
        bool bSet;
        int nFreq;
        int nPos;
    } cases[] = {
        {L"150", true, 150, 20},     {L"149", true, 149, 19},   {L"0", true, 0, 0},
        {L"23999", true, 23999, 39}, {L"24000", false},         {L"-5", false},
        {L"abc", false},             {L"12x", false},           {L"", false},
        {L"+440", true, 440, 22},    {L"99999999999999999999", false},
        {L"1111111111111111111111111111111111111111", false}, {L"-2147483648", false},
    };
    // Each refused text must add exactly one beep and each accepted text none, since the count is
    // checked after every case.
    int nBeeps = 0;
    for (const auto& c : cases)
    {
        // Read before the text, since a refused text must leave both the filter and the slider as
        // they were.
        int nFreqBefore = Freq(0);
        int nPosBefore = SliderPos(hSlider);
        SetText(Ctl(IDC_FREQ), c.pszText);
        if (c.bSet)
        {
            EXPECT_EQ(Freq(0), c.nFreq) << c.pszText;
            EXPECT_EQ(SliderPos(hSlider), c.nPos) << c.pszText;
        }
        else
        {
            ++nBeeps;
            EXPECT_EQ(Freq(0), nFreqBefore) << c.pszText;
            EXPECT_EQ(SliderPos(hSlider), nPosBefore) << c.pszText;
        }
        EXPECT_EQ(Beeps(), nBeeps) << c.pszText;
    }
}

TEST_F(SettingsPageTest, TypedAmplitudeIsSetOrBeepedAt)
{
    Open();
    HWND hSlider = Ctl(IDC_AMP_SLIDER);
    // Whole decibels from -96 to 0 are set and move the slider to the same number; fractions, a
    // lone minus, empty text and values outside that range are refused.
    const struct
    {
        const wchar_t* pszText;
        bool bSet;
        int nAmp;
    } cases[] = {{L"-96", true, -96}, {L"-97", false}, {L"0", true, 0},     {L"1", false},
                 {L"-", false},       {L"-6.5", false}, {L"-20", true, -20}, {L"", false}};
    int nBeeps = 0;
    for (const auto& c : cases)
    {
        double dBefore = Amp(0);
        int nPosBefore = SliderPos(hSlider);
        SetText(Ctl(IDC_AMP), c.pszText);
        if (c.bSet)
        {
            EXPECT_NEAR(Amp(0), c.nAmp, 1e-9) << c.pszText;
            EXPECT_EQ(SliderPos(hSlider), c.nAmp) << c.pszText;
        }
        else
        {
            ++nBeeps;
            EXPECT_EQ(Amp(0), dBefore) << c.pszText;
            EXPECT_EQ(SliderPos(hSlider), nPosBefore) << c.pszText;
        }
        EXPECT_EQ(Beeps(), nBeeps) << c.pszText;
    }
}

// Typed key by key, each character changes the edit: "-" alone is no number yet.
TEST_F(SettingsPageTest, TypingKeyByKey)
{
    Open();
    // TypeText sends the characters one by one, so "-6" passes through "-", which beeps once,
    // before "-6" sets the level.
    TypeText(Ctl(IDC_AMP), L"-6");
    EXPECT_EQ(Beeps(), 1) << "the lone minus";
    EXPECT_NEAR(Amp(0), -6.0, 1e-9);
    EXPECT_EQ(SliderPos(Ctl(IDC_AMP_SLIDER)), -6);
    // "1", "15", "150" and "1500" are all valid frequencies, so the count stays at one; 1500 Hz
    // rounds to position 29.
    TypeText(Ctl(IDC_FREQ), L"1500");
    EXPECT_EQ(Beeps(), 1);
    EXPECT_EQ(Freq(0), 1500);
    EXPECT_EQ(SliderPos(Ctl(IDC_FREQ_SLIDER)), 29);
}

// The amplitude is shown in whole decibels, and choosing a channel sets the shown value on it.
TEST_F(SettingsPageTest, ChosenChannelGetsItsAmplitudeInWholeDecibels)
{
    // Halves round away from zero (-6.5 shows -7, -0.4 shows 0), and levels below -96 are clamped
    // to -96.
    const struct
    {
        double dAmp;
        int nShown;
    } cases[] = {{-6.3, -6}, {-6.5, -7}, {-120.0, -96}, {0.0, 0}, {-0.4, 0}};
    Open();
    for (const auto& c : cases)
    {
        ASSERT_EQ(m_spTone->SetAmplitude(1, c.dAmp), S_OK);
        ASSERT_EQ(m_spTone->SetFrequency(1, 3000), S_OK);
        // Choosing channel 1 and then channel 2 again makes the page read channel 2 afresh after
        // the filter was changed behind it.
        Choose(Ctl(IDC_CHANNEL), 1);
        Choose(Ctl(IDC_CHANNEL), 2);
        EXPECT_EQ(Text(Ctl(IDC_AMP)), std::to_wstring(c.nShown)) << c.dAmp;
        EXPECT_EQ(SliderPos(Ctl(IDC_AMP_SLIDER)), c.nShown) << c.dAmp;
        // The shown, rounded level is written back to the filter, so channel 2 ends at exactly the
        // shown number.
        EXPECT_NEAR(Amp(1), c.nShown, 1e-9) << c.dAmp;
        EXPECT_EQ(Text(Ctl(IDC_FREQ)), L"3000");
        // 3000 Hz stands at position 30.
        EXPECT_EQ(SliderPos(Ctl(IDC_FREQ_SLIDER)), 30);
    }
    EXPECT_EQ(Beeps(), 0);
}

TEST_F(SettingsPageTest, AllChannelsTakeChannelOnesToneAndEveryChange)
{
    ASSERT_EQ(m_spTone->SetParameters(16, 4, 0, 48000), S_OK);
    const int anFreq[] = {100, 200, 300, 400};
    const double adAmp[] = {-3.3, -10, -20, -30};
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_EQ(m_spTone->SetFrequency(i, anFreq[i]), S_OK);
        ASSERT_EQ(m_spTone->SetAmplitude(i, adAmp[i]), S_OK);
    }
    Open();
    // Item 0 gives every channel channel 1's frequency and its level rounded: 100 Hz and -3.3 dB
    // become 100 Hz and -3 dB on all four.
    Choose(Ctl(IDC_CHANNEL), 0);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(Freq(i), 100) << "channel " << i;
        EXPECT_NEAR(Amp(i), -3.0, 1e-9) << "channel " << i;
    }
    SetText(Ctl(IDC_FREQ), L"500");
    // Home puts the level slider at its bottom, -96 dB, and every channel follows at once.
    PressKey(Ctl(IDC_AMP_SLIDER), VK_HOME);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(Freq(i), 500) << "channel " << i;
        EXPECT_NEAR(Amp(i), -96.0, 1e-9) << "channel " << i;
    }
    EXPECT_EQ(Beeps(), 0);
}

TEST_F(SettingsPageTest, SpinStepsByTheNumbersDecade)
{
    // The step is a tenth of the decade the value lies in: 10000 up gives 11000, 150 up gives 160;
    // down from a decade's start uses the lower decade, so 10000 gives 9900 and 1000 gives 990.
    // 23999 up and 0 down stay at the limits.
    const struct
    {
        int nFrom;
        bool bUp;
        int nTo;
    } cases[] = {{10000, true, 11000}, {10000, false, 9900}, {1000, true, 1100}, {1000, false, 990},
                 {99, true, 100},      {100, false, 99},     {150, true, 160},   {23999, true, 23999},
                 {0, false, 0}};
    Open();
    for (const auto& c : cases)
    {
        SetText(Ctl(IDC_FREQ), std::to_wstring(c.nFrom));
        // The frequency is set and checked first, so the step is measured from that value.
        ASSERT_EQ(Freq(0), c.nFrom);
        ClickSpin(Ctl(IDC_FREQ_SPIN), c.bUp);
        EXPECT_EQ(Freq(0), c.nTo) << c.nFrom << (c.bUp ? " up" : " down");
        EXPECT_EQ(Text(Ctl(IDC_FREQ)), std::to_wstring(c.nTo));
    }
    EXPECT_EQ(Beeps(), 0);
}

TEST_F(SettingsPageTest, SliderKeysAndDragSetTheFrequencyAtOnce)
{
    Open();
    HWND hSlider = Ctl(IDC_FREQ_SLIDER);
    // The default 1000 Hz stands at position 28.
    ASSERT_EQ(SliderPos(hSlider), 28);
    // Positions 27, 28 and 29 give 900, 1000 and 2000 Hz, so one key press moves one position and
    // sends its frequency at once.
    PressKey(hSlider, VK_RIGHT);
    EXPECT_EQ(Freq(0), 2000);
    PressKey(hSlider, VK_LEFT);
    PressKey(hSlider, VK_LEFT);
    EXPECT_EQ(Freq(0), 900);
    // While the thumb is held the frequency follows it.
    struct CHeld
    {
        ICRVTonewell* pTone;
        int nFreq;
    } held = {m_spTone, -1};
    // The lambda captures nothing and reaches the filter through its void pointer, which is &held,
    // recording what the filter holds while the thumb is down.
    DragThumb(hSlider, 19, [](void* pv) {
        auto* p = static_cast<CHeld*>(pv);
        p->pTone->GetFrequency(0, &p->nFreq);
    }, &held);
    // Position 19 gives 100 Hz, sent before the thumb is let go.
    EXPECT_EQ(held.nFreq, 100);
    EXPECT_EQ(Freq(0), 100);
    PressKey(Ctl(IDC_AMP_SLIDER), VK_END);
    // End puts the level slider at its top, 0 dB.
    EXPECT_NEAR(Amp(0), 0.0, 1e-9);
    EXPECT_EQ(Beeps(), 0);
}

// Format controls collect the change; Apply sends it, and the page site hears dirty, then clean.
TEST_F(SettingsPageTest, FormatChangesWaitForApply)
{
    // Item 3 of the channel list is four channels, item 2 of the rate list is 32000 Hz and item 16
    // of the bits list is 24 bits.
    const struct
    {
        const char* pszName;
        int nId;
        int nItem;               // list entry to choose, or -1 to type pszMask
        const wchar_t* pszMask;
        CParams expected;
    } cases[] = {
        {"channels", IDC_CHANNELS, 3, nullptr, {16, 4, 0, 48000}},
        {"rate", IDC_RATE, 2, nullptr, {16, 6, 0, 32000}},
        {"bits", IDC_BITS, 16, nullptr, {24, 6, 0, 48000}},
        {"mask", IDC_MASK, -1, L"60F", {16, 6, 0x60F, 48000}},
    };
    // Every case starts from the same format and a fresh page, so only the one control it touches
    // differs from before.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        const CParams before = {16, 6, 0, 48000};
        ASSERT_EQ(m_spTone->SetParameters(before.nBits, before.nChannels, before.nMask, before.nRate), S_OK);
        Open();
        if (c.nItem >= 0)
            Choose(Ctl(c.nId), c.nItem);
        else
            SetText(Ctl(c.nId), c.pszMask);
        EXPECT_EQ(Params(), before) << "nothing is sent before Apply";
        // A single PROPPAGESTATUS_DIRTY is sent, at the first change.
        EXPECT_EQ(Statuses(), std::vector<DWORD>{PROPPAGESTATUS_DIRTY});
        EXPECT_EQ(Page()->IsPageDirty(), S_OK);
        EXPECT_EQ(Page()->Apply(), S_OK);
        EXPECT_EQ(Params(), c.expected);
        // A successful Apply adds status 0, and the page reports itself clean.
        EXPECT_EQ(Statuses(), (std::vector<DWORD>{PROPPAGESTATUS_DIRTY, 0}));
        EXPECT_EQ(Page()->IsPageDirty(), S_FALSE);
    }
}

// The mask goes out as hexadecimal above two channels only; what lies past the page's
// 255-character buffer is not read.
TEST_F(SettingsPageTest, MaskTextAsSent)
{
    // 254 zeros and a 3 make 255 characters, read whole, giving 3; with 255 zeros the 3 is the
    // 256th character and is dropped, leaving 0. Unreadable text gives 0, lowercase hex is read,
    // and at two channels the typed mask is not sent.
    const struct
    {
        int nChannels;
        std::wstring text;
        int nMask;
    } cases[] = {
        {6, L"3f", 0x3F},
        {6, L"xyz", 0},
        {6, std::wstring(254, L'0') + L"3", 3},
        {6, std::wstring(255, L'0') + L"3", 0},
        {2, L"3", 0},
    };
    for (const auto& c : cases)
    {
        // Above two channels the filter starts at mask 0x3F, so a mask of 0 on Apply differs from
        // where it began.
        ASSERT_EQ(m_spTone->SetParameters(16, c.nChannels, c.nChannels > 2 ? 0x3F : 0, 48000), S_OK);
        Open();
        SetText(Ctl(IDC_MASK), c.text);
        // A change of rate makes the page send the format also when the mask edit is disabled.
        Choose(Ctl(IDC_RATE), 1);
        EXPECT_EQ(Page()->Apply(), S_OK);
        CParams p = Params();
        EXPECT_EQ(p.nMask, c.nMask) << c.text.size() << " characters: " << std::string(c.text.begin(), c.text.end());
        // Item 1 of the rate list is 44100 Hz, showing that the format was sent.
        EXPECT_EQ(p.nRate, 44100);
    }
}

TEST_F(SettingsPageTest, LaterActivationShowsTheUnappliedValues)
{
    Open();
    // Unapplied choices: six channels, 32000 Hz, and the second channel.
    Choose(Ctl(IDC_CHANNELS), 5);
    Choose(Ctl(IDC_RATE), 2);
    Choose(Ctl(IDC_CHANNEL), 2);
    ASSERT_EQ(m_pHost->Deactivate(), S_OK);
    // Deactivate destroys the page's window, so what the next Activate shows must come from values
    // the page kept, not from the old controls.
    EXPECT_EQ(m_pHost->PageWindow(), nullptr);
    ASSERT_EQ(m_pHost->Activate(), S_OK);
    EXPECT_EQ(Selection(Ctl(IDC_CHANNELS)), 5);
    EXPECT_EQ(Selection(Ctl(IDC_RATE)), 2);
    EXPECT_EQ(Selection(Ctl(IDC_CHANNEL)), 2) << "channel 2 is still the one shown";
    EXPECT_EQ(Params(), (CParams{16, 2, 0, 48000})) << "not applied yet";
    EXPECT_EQ(Page()->IsPageDirty(), S_OK);
    EXPECT_EQ(Page()->Apply(), S_OK);
    EXPECT_EQ(Params(), (CParams{16, 6, 0, 32000}));
    // After Apply the channel list is filled for six channels: the entry for all channels plus
    // six.
    EXPECT_EQ(Items(Ctl(IDC_CHANNEL)).size(), 7u);
    // Six channels are above two, so the mask edit is now enabled.
    EXPECT_TRUE(IsWindowEnabled(Ctl(IDC_MASK)));
}

// A refused format: the error box (closed here by the test), the controls show what the
// filter still holds, the page stays dirty, and Apply still succeeds.
TEST_F(SettingsPageTest, RefusedFormatShowsTheErrorBox)
{
    const struct
    {
        HRESULT hr;
        const wchar_t* pszEnd;
    } cases[] = {{VFW_E_CHANGING_FORMAT, L"\r\nError 0x80040219"}, {E_INVALIDARG, L"\r\nError 0x80070057"}};
    for (const auto& c : cases)
    {
        CFakeTone fake;
        // The HRESULT the page must report when it tries to set the format on this fake.
        fake.m_hrRefuse = c.hr;
        Open(&fake);
        Choose(Ctl(IDC_CHANNELS), 5);
        EXPECT_EQ(Page()->Apply(), S_OK);
        ASSERT_EQ(m_pBoxes->m_boxes.size(), 1u);
        // A copy, since the list is cleared on the next line.
        const auto box = m_pBoxes->m_boxes[0];
        m_pBoxes->m_boxes.clear();
        EXPECT_EQ(box.caption, L"Tonewell");
        EXPECT_EQ(box.text.rfind(L"Can't change properties\n", 0), 0u) << box.text;
        ASSERT_GE(box.text.size(), wcslen(c.pszEnd));
        EXPECT_EQ(box.text.substr(box.text.size() - wcslen(c.pszEnd)), c.pszEnd);
        // The text is longer than prefix and ending together, so the code's own description stands
        // between them.
        EXPECT_GT(box.text.size(), wcslen(L"Can't change properties\n") + wcslen(c.pszEnd)) << "the code's own text";
        EXPECT_EQ(box.hOwner, m_pHost->m_hWnd) << "owned by the page's window";
        EXPECT_EQ(box.hIcon, LoadIconW(nullptr, IDI_ERROR));
        // The page called SetParameters once on the fake and did not try again.
        EXPECT_EQ(fake.m_nSetParameters, 1);
        // The channel list falls back to item 1, two channels, because the fake still holds its
        // format.
        EXPECT_EQ(Selection(Ctl(IDC_CHANNELS)), 1) << "the filter still has two channels";
        EXPECT_EQ(Page()->IsPageDirty(), S_OK);
        EXPECT_EQ(Statuses(), std::vector<DWORD>{PROPPAGESTATUS_DIRTY});
        // Destroying the host releases the page, and the fake's count of references must be back
        // to 0 before the fake leaves scope at the end of the iteration.
        m_pHost.reset();
        EXPECT_EQ(fake.m_nRef, 0) << "the page let go of its object";
    }
}

// Without ICRVTonewell the page shows empty controls and refuses Apply; it never holds an
// object the host has taken away.
TEST_F(SettingsPageTest, PageWithoutAFilter)
{
    // A stack object, so AddRef and Release return fixed counts and never delete; it answers only
    // IID_IUnknown, so the page's query for ICRVTonewell fails.
    struct CPlain : IUnknown
    {
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
        {
            *ppv = riid == IID_IUnknown ? this : nullptr;
            return *ppv ? S_OK : E_NOINTERFACE;
        }
        STDMETHODIMP_(ULONG) AddRef() override { return 2; }
        STDMETHODIMP_(ULONG) Release() override { return 1; }
    } plain;
    // No objects at all, one object without the interface, and the filter attached, shown, then
    // taken away with SetObjects(0, nullptr).
    enum EHow
    {
        eNoObjects,
        eNoInterface,
        eWithdrawn,
    };
    for (EHow eHow : {eNoObjects, eNoInterface, eWithdrawn})
    {
        SCOPED_TRACE(int(eHow));
        // Emptied for each case so SinkHas below finds only this case's line.
        Sink().Clear();
        m_pHost = std::make_unique<CPageHost>();
        CComPtr<IPropertyPage> spPage;
        ASSERT_EQ(CoCreateInstance(CLSID_TonewellPP, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                                   reinterpret_cast<void**>(&spPage)),
                  S_OK);
        IUnknown* pUnk = eHow == eNoInterface ? static_cast<IUnknown*>(&plain) : m_spFilter.p;
        ASSERT_EQ(m_pHost->Attach(spPage, eHow == eNoObjects ? 0 : 1, eHow == eNoObjects ? nullptr : &pUnk), S_OK);
        if (eHow == eWithdrawn)
        {
            ASSERT_EQ(m_pHost->Activate(), S_OK);
            ASSERT_EQ(m_pHost->Deactivate(), S_OK);
            ASSERT_EQ(spPage->SetObjects(0, nullptr), S_OK);
            // Emptied again so the line found below comes from the activation after the filter was
            // taken away.
            Sink().Clear();
        }
        ASSERT_EQ(m_pHost->Activate(), S_OK);
        // The same error line is expected in all three cases.
        EXPECT_TRUE(SinkHas(L"###Err### CAudioSourcePP::OnInitDialog(): m_ppUnk[0]->QI()=0x80004002"));
        for (int nId : {IDC_CHANNELS, IDC_CHANNEL, IDC_RATE, IDC_BITS})
            EXPECT_TRUE(Items(Ctl(nId)).empty()) << nId;
        EXPECT_EQ(Text(Ctl(IDC_FREQ)), L"");
        EXPECT_EQ(Text(Ctl(IDC_AMP)), L"");
        // Edits, slider keys and list choices with no filter neither beep nor reach any object.
        SetText(Ctl(IDC_FREQ), L"500");
        PressKey(Ctl(IDC_FREQ_SLIDER), VK_END);
        Choose(Ctl(IDC_CHANNELS), 3);
        EXPECT_EQ(Beeps(), 0) << "nothing to set, nothing to refuse";
        // The channel choice made the page dirty, but with nothing to send to, Apply returns
        // E_FAIL.
        EXPECT_EQ(spPage->Apply(), E_FAIL);
        // 1000 Hz is the filter's own starting frequency, untouched in the withdrawn case as in
        // the others.
        EXPECT_EQ(Freq(0), 1000) << "the filter was not touched";
    }
    // The withdrawn filter is held by nobody but the test.
    m_pHost.reset();
    // Releasing both interface pointers leaves m_spFilter's reference as the last one the test
    // holds.
    m_spTone.Release();
    m_spWaves.Release();
    // Detach empties m_spFilter without releasing, so its destructor does not release again; a
    // result of 0 means this was the last reference.
    EXPECT_EQ(m_spFilter.Detach()->Release(), 0u);
}

// The frequency track is covered right of the highest usable position.
TEST_F(SettingsPageTest, SliderShowsOnlyTheUsableTrack)
{
    const struct
    {
        int nRate;
        int nTopPos;
    } cases[] = {{32000, 38}, {16000, 35}, {48000, 39}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.nRate);
        ASSERT_EQ(m_spTone->SetParameters(16, 2, 0, c.nRate), S_OK);
        Open();
        HWND hSlider = Ctl(IDC_FREQ_SLIDER);
        RECT rcChannel = {};
        SendMessageW(hSlider, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&rcChannel));
        CCapture capture = CCapture::PrintClient(hSlider);
        const COLORREF clrFace = GetSysColor(COLOR_BTNFACE);
        // xCut is nTopPos scaled linearly across the channel's width from its left edge, plus one
        // pixel.
        int xCut = rcChannel.left + (rcChannel.right - rcChannel.left) * c.nTopPos / FREQ_SLIDER_MAX + 1;
        int yMid = (rcChannel.top + rcChannel.bottom) / 2;
        // At the slider's maximum nothing is covered, so the channel's right end must still show
        // the track.
        bool bCovered = c.nTopPos < FREQ_SLIDER_MAX;
        if (bCovered)
        {
            // Past the cut the channel is painted in the face colour, and at the cut itself a
            // pixel in the highlight colour is expected.
            EXPECT_EQ(capture.Pixel(xCut + 2, yMid), clrFace);
            EXPECT_EQ(capture.Pixel(rcChannel.right - 2, yMid), clrFace);
            EXPECT_EQ(capture.Pixel(xCut, yMid), GetSysColor(COLOR_BTNHIGHLIGHT));
        }
        else
            EXPECT_NE(capture.Pixel(rcChannel.right - 3, yMid), clrFace);
        EXPECT_NE(capture.Pixel(rcChannel.left + 3, yMid), clrFace) << "the usable track stays";
    }
}

// Each slider draws its ticks as short black strokes where the thumb stands at that value;
// the slider's own ends get none.
TEST_F(SettingsPageTest, SlidersDrawTheirTicksAsShortStrokes)
{
    const struct
    {
        int nId;
        std::vector<int> ticks;
        std::vector<int> ends;  // ends that are no tick of their own
    } cases[] = {
        {IDC_FREQ_SLIDER, {1, 10, 19, 28, 37}, {0, 39}},
        {IDC_AMP_SLIDER, {-90, -80, -70, -60, -50, -40, -30, -20, -10, 0}, {-96}},
    };
    Open();
    for (const auto& c : cases)
    {
        HWND hSlider = Ctl(c.nId);
        int nPos = SliderPos(hSlider);
        // Taken once, before strokeNear moves the thumb, so it holds the ticks as drawn with the
        // thumb at the page's own position.
        CCapture capture = CCapture::PrintClient(hSlider);
        // Moves the thumb only to learn the x of a value, then counts which of rows 5 to 8 have a
        // black pixel within one pixel of that x; a full stroke fills all 4.
        auto strokeNear = [&](int nValue) {
            SendMessageW(hSlider, TBM_SETPOS, TRUE, nValue);
            RECT rc = {};
            SendMessageW(hSlider, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&rc));
            int x = (rc.left + rc.right) / 2;
            int nRows = 0;
            for (int y = 5; y < 9; ++y)
                if (IsBlack(capture.Pixel(x - 1, y)) || IsBlack(capture.Pixel(x, y)) || IsBlack(capture.Pixel(x + 1, y)))
                    ++nRows;
            return nRows;
        };
        for (int nTick : c.ticks)
            EXPECT_EQ(strokeNear(nTick), 4) << "tick " << nTick << " of slider " << c.nId;
        for (int nEnd : c.ends)
            EXPECT_EQ(strokeNear(nEnd), 0) << "end " << nEnd << " of slider " << c.nId;
        // Puts back the position the page had set before this case moved the thumb.
        SendMessageW(hSlider, TBM_SETPOS, TRUE, nPos);
    }
}

// The page layer's answers to the frame: one site, one activation at a time, keys through
// the dialog manager for the page's own windows only.
TEST_F(SettingsPageTest, PageLayerAnswersTheFrame)
{
    Open();
    CPageSite otherSite;
    // A second SetPageSite is refused while the first site is set.
    EXPECT_EQ(Page()->SetPageSite(&otherSite), E_UNEXPECTED) << "a site is set already";
    RECT rc = {0, 0, 100, 100};
    // A second Activate is refused while the page is active.
    EXPECT_EQ(Page()->Activate(m_pHost->m_hWnd, &rc, FALSE), E_UNEXPECTED) << "active already";
    EXPECT_EQ(Page()->TranslateAccelerator(nullptr), E_POINTER);

    HWND hChannels = Ctl(IDC_CHANNELS);
    SetFocus(hChannels);
    ASSERT_EQ(GetFocus(), hChannels);
    // MSG's first fields are window, message, wParam and lParam: a Tab press addressed to the
    // channel list.
    MSG msg = {hChannels, WM_KEYDOWN, VK_TAB, 1};
    EXPECT_EQ(Page()->TranslateAccelerator(&msg), S_OK);
    // At the default two channels the mask edit between the channel and rate lists is disabled, so
    // Tab lands on the rate list.
    EXPECT_EQ(GetFocus(), Ctl(IDC_RATE)) << "the disabled mask edit is passed over";
    // The same key addressed to the host's window, not one of the page's, is left unhandled with
    // S_FALSE.
    MSG foreign = {m_pHost->m_hWnd, WM_KEYDOWN, VK_TAB, 1};
    EXPECT_EQ(Page()->TranslateAccelerator(&foreign), S_FALSE);

    ASSERT_EQ(m_pHost->Deactivate(), S_OK);
    EXPECT_EQ(Page()->Show(SW_SHOW), E_UNEXPECTED) << "not active";
    EXPECT_EQ(Page()->Move(&rc), E_UNEXPECTED) << "not active";
    // Nothing was changed after Open, so Apply has nothing to send and succeeds.
    EXPECT_EQ(Page()->Apply(), S_OK) << "nothing to apply while clean";
    // otherSite lives on the stack; a count of 0 means the refused SetPageSite kept no reference.
    EXPECT_EQ(otherSite.m_nRef, 0) << "the refused site is not held";
}

// On the screen the sliders are seen whole: thumb and track lie inside the place their
// statics mark, and the thumbs show there.
TEST_F(SettingsPageTest, SlidersShowOnTheScreen)
{
    Open();
    CCapture page = CCapture::Window(m_pHost->PageWindow());
    const COLORREF clrFace = GetSysColor(COLOR_BTNFACE);
    for (int nId : {IDC_FREQ_SLIDER, IDC_AMP_SLIDER})
    {
        RECT rcThumb = {}, rcChannel = {}, rcClient = {};
        SendMessageW(Ctl(nId), TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&rcThumb));
        SendMessageW(Ctl(nId), TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&rcChannel));
        GetClientRect(Ctl(nId), &rcClient);
        EXPECT_LE(rcThumb.bottom, rcClient.bottom) << "the thumb of slider " << nId << " is not cut off";
        EXPECT_LE(rcChannel.bottom, rcClient.bottom) << "the track of slider " << nId << " is not cut off";
        // The tick strokes occupy rows 5 to 8 of the slider's client area, so the thumb must start
        // at row 10 or below.
        EXPECT_GE(rcThumb.top, 10) << "the thumb of slider " << nId << " leaves the ticks' rows free";
        // Both corners of the thumb's rectangle are mapped into page coordinates to index the page
        // capture.
        MapWindowPoints(Ctl(nId), m_pHost->PageWindow(), reinterpret_cast<POINT*>(&rcThumb), 2);
        int nDrawn = 0;
        for (int y = rcThumb.top; y < rcThumb.bottom; ++y)
            for (int x = rcThumb.left; x < rcThumb.right; ++x)
                nDrawn += page.Pixel(x, y) != clrFace ? 1 : 0;
        // More non-face pixels than two full rows across the thumb count as the thumb being drawn.
        EXPECT_GT(nDrawn, (rcThumb.right - rcThumb.left) * 2) << "the thumb of slider " << nId;
    }
}

// Activation and the channel list show each channel's kind, its parameters and the controls
// that kind needs; the kind is read on the second channel, chosen in the list.
TEST_F(SettingsPageTest, ShowsEachChannelsKindAndParameters)
{
    const struct
    {
        const char* pszName;
        TonewellWave eWave;
        int nFreq;
        ULONG nSeed;
        int nControls;
        const wchar_t* pszFreq;
    } cases[] = {
        {"sine", eTonewellSine, 440, 0, eFrequencyControls, L"440"},
        {"constant", eTonewellConstant, 0, 0, 0, nullptr},
        {"square", eTonewellSquare, 0, 0, 0, nullptr},
        {"triangle", eTonewellTriangle, 300, 0, eFrequencyControls, L"300"},
        {"sawtooth", eTonewellSawtooth, 5000, 0, eFrequencyControls, L"5000"},
        {"white noise", eTonewellWhiteNoise, 0, 77, eSeedControl, nullptr},
        {"pink noise", eTonewellPinkNoise, 0, 4000000000u, eSeedControl, nullptr},
        {"sweep", eTonewellSweep, 0, 0, eSweepControls, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        // The seed is set first; for the sweep SetSweep is expected to make the kind a sweep as
        // well, since the list must select it.
        ASSERT_EQ(m_spWaves->SetSeed(1, c.nSeed), S_OK);
        if (c.eWave == eTonewellSweep)
            ASSERT_EQ(m_spWaves->SetSweep(1, 100, 9000, 2.5, eTonewellLinear, FALSE), S_OK);
        else
            ASSERT_EQ(m_spWaves->SetWave(1, c.eWave, c.nFreq), S_OK);
        Open();
        EXPECT_EQ(Items(Ctl(IDC_WAVE)), (std::vector<std::wstring>{L"Sine", L"Constant level", L"Square", L"Triangle",
                                                                   L"Sawtooth", L"White noise", L"Pink noise",
                                                                   L"Sweep"}));
        EXPECT_EQ(Items(Ctl(IDC_SWEEP_LAW)), (std::vector<std::wstring>{L"Linear", L"Logarithmic"}));
        // The page opens on the first channel, whose kind was never changed.
        EXPECT_EQ(Selection(Ctl(IDC_WAVE)), int(eTonewellSine)) << "channel 1 keeps its sine";
        Choose(Ctl(IDC_CHANNEL), 2);
        // The kind list follows TonewellWave's order, so the enum's value is the item index.
        EXPECT_EQ(Selection(Ctl(IDC_WAVE)), int(c.eWave));
        EXPECT_EQ(EnabledWaveControls(), c.nControls);
        // Only the kinds with frequency controls carry a frequency to compare.
        if (c.pszFreq != nullptr)
        {
            EXPECT_EQ(Text(Ctl(IDC_FREQ)), c.pszFreq);
        }
        // The seed edit shows the channel's seed whatever the kind, enabled or not.
        EXPECT_EQ(Text(Ctl(IDC_SEED)), std::to_wstring(c.nSeed));
        if (c.eWave == eTonewellSweep)
        {
            EXPECT_EQ(Text(Ctl(IDC_SWEEP_START)), L"100");
            EXPECT_EQ(Text(Ctl(IDC_SWEEP_END)), L"9000");
            EXPECT_EQ(Text(Ctl(IDC_SWEEP_SECONDS)), L"2.5");
            EXPECT_EQ(Selection(Ctl(IDC_SWEEP_LAW)), int(eTonewellLinear));
            EXPECT_EQ(IsDlgButtonChecked(m_pHost->PageWindow(), IDC_SWEEP_REPEAT), UINT(BST_UNCHECKED));
        }
        else
        {
            // The channel's own sweep, kept through other kinds: the default one.
            EXPECT_EQ(Text(Ctl(IDC_SWEEP_START)), L"20");
            EXPECT_EQ(Text(Ctl(IDC_SWEEP_END)), L"20000");
            EXPECT_EQ(Text(Ctl(IDC_SWEEP_SECONDS)), L"10");
            EXPECT_EQ(Selection(Ctl(IDC_SWEEP_LAW)), int(eTonewellLogarithmic));
            EXPECT_EQ(IsDlgButtonChecked(m_pHost->PageWindow(), IDC_SWEEP_REPEAT), UINT(BST_CHECKED));
        }
        EXPECT_EQ(Page()->IsPageDirty(), S_FALSE) << "showing changes nothing";
        EXPECT_EQ(Beeps(), 0);
    }
}

// Choosing a kind enables the controls it needs and sends nothing before Apply.
TEST_F(SettingsPageTest, ChosenKindEnablesItsControlsAndWaitsForApply)
{
    // Indexed by item of the kind list: sine, constant level, square, triangle, sawtooth, white
    // noise, pink noise, sweep.
    const int anControls[] = {eFrequencyControls, 0, 0, eFrequencyControls, eFrequencyControls, eSeedControl,
                              eSeedControl, eSweepControls};
    ASSERT_EQ(m_spWaves->SetWave(0, eTonewellSawtooth, 700), S_OK);
    Open();
    const CWaveState before = Wave(0);
    // From the last kind back to the first, so that every kind follows another.
    for (int nKind = 7; nKind >= 0; --nKind)
    {
        Choose(Ctl(IDC_WAVE), nKind);
        EXPECT_EQ(EnabledWaveControls(), anControls[nKind]) << "kind " << nKind;
        if (anControls[nKind] & eFrequencyControls)
        {
            EXPECT_EQ(Text(Ctl(IDC_FREQ)), L"700") << "kind " << nKind << " keeps the frequency the page had";
        }
        // Choosing a kind must leave the filter's whole wave state untouched until Apply.
        EXPECT_EQ(Wave(0), before) << "kind " << nKind << " not sent";
    }
    EXPECT_EQ(Page()->IsPageDirty(), S_OK);
    EXPECT_EQ(Beeps(), 0);
}

// Each kind chosen and its parameters typed reach the filter on Apply, on the chosen channel
// only, with the level and the other channel as they were.
TEST_F(SettingsPageTest, ApplySetsEachKindWithItsParameters)
{
    const auto defaults = [](TonewellWave eWave, int nFreq, ULONG nSeed) {
        // The state both channels are set to below; only kind, frequency and seed vary from case
        // to case.
        return CWaveState{eWave, nFreq, nSeed, 20, 20000, 10.0, eTonewellLogarithmic, TRUE};
    };
    const struct
    {
        const char* pszName;
        int nKind;
        std::vector<std::pair<int, std::wstring>> typed;  // edits and their new text
        bool bClickRepeat;
        int nLaw;  // the law list's item to choose, or -1
        CWaveState expected;
    } cases[] = {
        {"sine", 0, {{IDC_FREQ, L"2500"}}, false, -1, defaults(eTonewellSine, 2500, 0)},
        {"constant", 1, {}, false, -1, defaults(eTonewellConstant, 0, 0)},
        {"square", 2, {}, false, -1, defaults(eTonewellSquare, 0, 0)},
        {"triangle", 3, {{IDC_FREQ, L"250"}}, false, -1, defaults(eTonewellTriangle, 250, 0)},
        {"sawtooth at the channel's frequency", 4, {}, false, -1, defaults(eTonewellSawtooth, 1000, 0)},
        {"white noise", 5, {{IDC_SEED, L"123456"}}, false, -1, defaults(eTonewellWhiteNoise, 0, 123456)},
        {"pink noise", 6, {{IDC_SEED, L"4294967295"}}, false, -1, defaults(eTonewellPinkNoise, 0, 4294967295u)},
        {"sweep",
         7,
         {{IDC_SWEEP_START, L"50"}, {IDC_SWEEP_END, L"12000"}, {IDC_SWEEP_SECONDS, L"0.75"}},
         true,
         0,
         {eTonewellSweep, 0, 0, 50, 12000, 0.75, eTonewellLinear, FALSE}},
        {"falling logarithmic sweep",
         7,
         {{IDC_SWEEP_START, L"23999"}, {IDC_SWEEP_END, L"1"}, {IDC_SWEEP_SECONDS, L"86400"}},
         false,
         -1,
         {eTonewellSweep, 0, 0, 23999, 1, 86400.0, eTonewellLogarithmic, TRUE}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        ASSERT_EQ(m_spTone->SetParameters(16, 2, 0, 48000), S_OK);
        // Channels 0 and 1 are set alike, so channel 0 serves as the unchanged reference.
        for (int n : {0, 1})
        {
            ASSERT_EQ(m_spTone->SetFrequency(n, 1000), S_OK);
            ASSERT_EQ(m_spTone->SetAmplitude(n, -9.0), S_OK);
            ASSERT_EQ(m_spWaves->SetSeed(n, 0), S_OK);
            ASSERT_EQ(m_spWaves->SetSweep(n, 20, 20000, 10.0, eTonewellLogarithmic, TRUE), S_OK);
            // Repeated after SetSweep; the sawtooth case types no frequency and expects the 1000
            // Hz this leaves on the channel.
            ASSERT_EQ(m_spTone->SetFrequency(n, 1000), S_OK);
        }
        const CWaveState other = Wave(0);
        Open();
        // Item 2 is channel index 1, the one every expectation checks.
        Choose(Ctl(IDC_CHANNEL), 2);
        Choose(Ctl(IDC_WAVE), c.nKind);
        for (const auto& [nId, text] : c.typed)
            SetText(Ctl(nId), text);
        if (c.nLaw >= 0)
            Choose(Ctl(IDC_SWEEP_LAW), c.nLaw);
        if (c.bClickRepeat)
            Click(Ctl(IDC_SWEEP_REPEAT), POINT{5, 5});
        EXPECT_EQ(Page()->Apply(), S_OK);
        EXPECT_EQ(Wave(1), c.expected);
        EXPECT_EQ(Wave(0), other) << "the other channel";
        // Apply sends the wave only; the level set before opening stays.
        EXPECT_NEAR(Amp(1), -9.0, 1e-9) << "the level stays";
        EXPECT_EQ(Page()->IsPageDirty(), S_FALSE);
        EXPECT_EQ(Beeps(), 0);
        EXPECT_EQ(Selection(Ctl(IDC_WAVE)), c.nKind) << "the page shows what the filter holds";
    }
}

// "All channels" sends the chosen kind to every channel.
TEST_F(SettingsPageTest, AllChannelsTakeTheChosenKind)
{
    ASSERT_EQ(m_spTone->SetParameters(16, 4, 0, 48000), S_OK);
    Open();
    // Item 0 is all channels, so the kind and the seed typed below go to each of the four.
    Choose(Ctl(IDC_CHANNEL), 0);
    Choose(Ctl(IDC_WAVE), int(eTonewellWhiteNoise));
    SetText(Ctl(IDC_SEED), L"99");
    EXPECT_EQ(Page()->Apply(), S_OK);
    for (int n = 0; n < 4; ++n)
    {
        EXPECT_EQ(Wave(n).eWave, eTonewellWhiteNoise) << "channel " << n;
        EXPECT_EQ(Wave(n).nSeed, 99u) << "channel " << n;
    }
}

// A value the filter would refuse is reported with the error box on Apply, and nothing of
// the page's changes is sent: not the other channel's valid wave, not the format.
TEST_F(SettingsPageTest, RefusedSweepReportsAndChangesNothing)
{
    const struct
    {
        const char* pszName;
        int nRateItem;  // a rate to choose with it, or -1 for 48000 Hz as it is
        const wchar_t* pszStart;
        const wchar_t* pszEnd;
        const wchar_t* pszSeconds;
        int nLaw;
    } cases[] = {
        {"end at half the rate", -1, L"20", L"24000", L"1", 1},
        {"end above half the rate", -1, L"20", L"30000", L"1", 1},
        {"start at half the rate", -1, L"24000", L"20", L"1", 0},
        {"zero seconds", -1, L"20", L"1000", L"0", 1},
        {"negative seconds", -1, L"20", L"1000", L"-1", 0},
        {"more than a day", -1, L"20", L"1000", L"86400.5", 1},
        {"less than a frame", -1, L"20", L"1000", L"0.00001", 0},
        {"logarithmic from 0 Hz", -1, L"0", L"1000", L"1", 1},
        {"negative start", -1, L"-5", L"1000", L"1", 0},
        {"end above half the rate chosen with it", 2, L"20", L"20000", L"1", 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        ASSERT_EQ(m_spTone->SetParameters(16, 2, 0, 48000), S_OK);
        for (int n : {0, 1})
            ASSERT_EQ(m_spTone->SetFrequency(n, 1000), S_OK);
        const CWaveState before[] = {Wave(0), Wave(1)};
        Open();
        // Channel 1 first gets a valid pink noise, so holding it back shows that one refusal stops
        // everything.
        Choose(Ctl(IDC_WAVE), int(eTonewellPinkNoise));
        Choose(Ctl(IDC_CHANNEL), 2);
        Choose(Ctl(IDC_WAVE), int(eTonewellSweep));
        SetText(Ctl(IDC_SWEEP_START), c.pszStart);
        SetText(Ctl(IDC_SWEEP_END), c.pszEnd);
        SetText(Ctl(IDC_SWEEP_SECONDS), c.pszSeconds);
        Choose(Ctl(IDC_SWEEP_LAW), c.nLaw);
        if (c.nRateItem >= 0)
            Choose(Ctl(IDC_RATE), c.nRateItem);
        // Apply returns S_OK even so; the refusal is shown only in the error box.
        EXPECT_EQ(Page()->Apply(), S_OK);
        ExpectOneErrorBox(L"Error 0x80070057");
        EXPECT_EQ(Wave(0), before[0]) << "channel 1's noise is not sent";
        EXPECT_EQ(Wave(1), before[1]);
        // The rate chosen in the last case is not sent either.
        EXPECT_EQ(Params(), (CParams{16, 2, 0, 48000}));
        EXPECT_EQ(Page()->IsPageDirty(), S_OK);
        EXPECT_EQ(Selection(Ctl(IDC_WAVE)), int(eTonewellSine)) << "the page shows what the filter holds";
        EXPECT_EQ(Beeps(), 0);
    }
}

// Text that is no number is beeped at and leaves the page's value as it was.
TEST_F(SettingsPageTest, UnreadableWaveNumbersAreBeepedAt)
{
    const struct
    {
        int nKind;
        int nId;
        const wchar_t* pszText;
    } cases[] = {
        {int(eTonewellWhiteNoise), IDC_SEED, L"-1"},         {int(eTonewellWhiteNoise), IDC_SEED, L"4294967296"},
        {int(eTonewellWhiteNoise), IDC_SEED, L"12a"},        {int(eTonewellSweep), IDC_SWEEP_START, L"x"},
        {int(eTonewellSweep), IDC_SWEEP_END, L""},           {int(eTonewellSweep), IDC_SWEEP_SECONDS, L"1,5"},
        {int(eTonewellSweep), IDC_SWEEP_SECONDS, L"inf"},    {int(eTonewellTriangle), IDC_FREQ, L"0"},
    };
    int nBeeps = 0;
    for (const auto& c : cases)
    {
        // SCOPED_TRACE takes narrow text, so the wide case text is copied character by character,
        // which these plain ASCII strings allow.
        SCOPED_TRACE(std::string(c.pszText, c.pszText + wcslen(c.pszText)));
        ASSERT_EQ(m_spTone->SetFrequency(0, 1000), S_OK);
        // A fresh page per case while nBeeps keeps counting, so each case must add exactly one
        // beep.
        Open();
        Choose(Ctl(IDC_WAVE), c.nKind);
        SetText(Ctl(c.nId), c.pszText);
        EXPECT_EQ(Beeps(), ++nBeeps);
        // Apply still sends the chosen kind, and the refused text left the page's own values,
        // which the checks below read back as the defaults.
        EXPECT_EQ(Page()->Apply(), S_OK);
        CWaveState w = Wave(0);
        EXPECT_EQ(int(w.eWave), c.nKind);
        EXPECT_EQ(w.nSeed, 0u);
        EXPECT_EQ(w.nStartHz, 20);
        EXPECT_EQ(w.nEndHz, 20000);
        EXPECT_EQ(w.dSeconds, 10.0);
        if (c.nKind == int(eTonewellTriangle))
        {
            // The triangle keeps the channel's 1000 Hz rather than the refused 0.
            EXPECT_EQ(w.nFreq, 1000);
        }
    }
}

// A filter without ICRVTonewellWaves: the page offers the kinds of the frequency code and
// sets them through it; a channel that refuses leaves every channel as it was.
TEST_F(SettingsPageTest, KindsOfTheFrequencyCodeWithoutTheWaveInterface)
{
    const struct
    {
        int nKind;
        int nCode;
    } cases[] = {{int(eTonewellSquare), -1}, {int(eTonewellConstant), 0}, {int(eTonewellSine), 1000}};
    for (const auto& c : cases)
    {
        CFakeTone fake;
        // Channel 1 at 0 Hz shows as constant level, channel 2 at 500 Hz as sine.
        fake.m_anFreq[0] = 0;
        fake.m_anFreq[1] = 500;
        Open(&fake);
        // Only the three kinds a frequency can express are listed.
        EXPECT_EQ(Items(Ctl(IDC_WAVE)), (std::vector<std::wstring>{L"Sine", L"Constant level", L"Square"}));
        EXPECT_EQ(Selection(Ctl(IDC_WAVE)), int(eTonewellConstant));
        Choose(Ctl(IDC_CHANNEL), 2);
        EXPECT_EQ(Selection(Ctl(IDC_WAVE)), int(eTonewellSine));
        Choose(Ctl(IDC_CHANNEL), 1);
        Choose(Ctl(IDC_WAVE), c.nKind);
        EXPECT_EQ(fake.m_anFreq[0], 0) << "not before Apply";
        EXPECT_EQ(Page()->Apply(), S_OK);
        EXPECT_EQ(fake.m_anFreq[0], c.nCode) << "kind " << c.nKind;
        EXPECT_EQ(fake.m_anFreq[1], 500);

        // Both channels get the square wave, and the second refuses it. (Choosing all
        // channels gives a sine's frequency to all of them at once.)
        Choose(Ctl(IDC_CHANNEL), 0);
        const int nSecond = fake.m_anFreq[1];
        Choose(Ctl(IDC_WAVE), int(eTonewellSquare));
        // Set only after the choices, so only this Apply meets the refusal on channel index 1.
        fake.m_nRefuseFrequencyOn = 1;
        EXPECT_EQ(Page()->Apply(), S_OK);
        ExpectOneErrorBox(L"Error 0x80070057");
        EXPECT_EQ(fake.m_anFreq[0], c.nCode) << "channel 1 has its wave back";
        EXPECT_EQ(fake.m_anFreq[1], nSecond);
        // The page stays dirty, so the refused choices can be applied again.
        EXPECT_EQ(Page()->IsPageDirty(), S_OK);
        // Resetting the host inside the loop releases the page before the fake on the stack is
        // destroyed.
        m_pHost.reset();
    }
    EXPECT_EQ(Beeps(), 0);
}
}
