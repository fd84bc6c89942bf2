// The description of whole graphs: Wine's filter graph manager with its own filters and
// a source of the tests' own, and a fake graph for failures the platform does not give.
#include "DumpFixture.h"
#include "PlatformFilters.h"
#include "TestFilter.h"
#include "common/TaskMemorySpy.h"
#include "diagnostics/DSParsers.h"
#include "framework/FilterChainParser.h"

#include <objbase.h>

#include <functional>

namespace
{
// Rule that opens every description; it ends in "\r\n", and kClosingRule begins with one, so an
// empty graph shows as the two rules with one empty line between them.
const std::wstring kOpeningRule = L"\r\n[Filter Graph]------------------------------------------------------\r\n";
// Every complete description ends in this rule followed by an empty line; the out-of-memory test
// uses that ending to tell a whole text from a cut-off one.
const std::wstring kClosingRule = L"\r\n--------------------------------------------------------------------\r\n\r\n";
// The class of the tests' source: in no name table, so it reads in registry form.
const CLSID kClsidTestSource = {0x5B7E0C4F, 0x8A2D, 0x4F63, {0x9E, 0x1B, 0x6D, 0x4C, 0x3A, 0x2F, 0x7E, 0x90}};
// kClsidTestSource written the way the description prints it in a "Filter ..." header line; it
// must be changed together with the CLSID above.
const wchar_t kTestSourceName[] = L"{5B7E0C4F-8A2D-4F63-9E1B-6D4C3A2F7E90}";
// Media type text that follows each connected pin whose connection carries the PCM type that
// NewSource and Build give the source.
const wchar_t kPcmText[] = L"( MEDIATYPE_Audio / MEDIASUBTYPE_PCM / FORMAT_WaveFormatEx )\r\n";

class GraphDump : public DumpTest
{
protected:
    void SetUp() override
    {
        DumpTest::SetUp();
        // ASSERT_GE also accepts S_FALSE, the result when COM is already initialized on this
        // thread; the graph is asked for IFilterGraph because that is the interface the parser
        // walks.
        ASSERT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0);
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterGraph,
                                   reinterpret_cast<void**>(&m_spGraph)),
                  S_OK);
    }
    void TearDown() override
    {
        // The graph is released before CoUninitialize so that no COM object made here outlives the
        // apartment it was created in.
        m_spGraph.Release();
        CoUninitialize();
    }

    // Creates a platform filter and adds it to the graph under pszName. Failures are EXPECTs
    // rather than ASSERTs, so the test goes on; a failed creation returns null and leaves the
    // graph untouched.
    CComPtr<IBaseFilter> AddPlatformFilter(REFCLSID clsid, const wchar_t* pszName)
    {
        CComPtr<IBaseFilter> spFilter;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void**>(&spFilter)),
                  S_OK);
        if (spFilter)
        {
            EXPECT_EQ(m_spGraph->AddFilter(spFilter, pszName), S_OK);
        }
        return spFilter;
    }
    // A source with one output pin "Out" offering 48 kHz stereo 16-bit PCM.
    CComPtr<CTestFilter> NewSource(REFCLSID clsid = kClsidTestSource)
    {
        CComPtr<CTestFilter> sp;
        // Attach adopts the new object without an extra AddRef.
        sp.Attach(new CTestFilter(clsid));
        sp->AddPin(L"Out");
        // The type stored in mt is the one the "Out" pin offers, and it is what appears as
        // kPcmText on each connection the source makes.
        EXPECT_EQ(CMTHelp::MTCreatePCM(sp->mt, 48000, 2, 16, 0xFFFFFFFF), S_OK);
        return sp;
    }
    // Returns the first pin of the wanted direction, or null if EnumPins fails or no pin matches.
    // spPin is released at the end of each round because the CComPtr address-of operator expects
    // an empty pointer before Next writes into it.
    static CComPtr<IPin> PinOf(IBaseFilter* pFilter, PIN_DIRECTION dir)
    {
        CComPtr<IEnumPins> spEnum;
        pFilter->EnumPins(&spEnum);
        for (CComPtr<IPin> spPin; spEnum && spEnum->Next(1, &spPin, nullptr) == S_OK; spPin.Release())
        {
            PIN_DIRECTION d;
            if (SUCCEEDED(spPin->QueryDirection(&d)) && d == dir)
                return spPin;
        }
        return nullptr;
    }
    // Runs the parser and returns its text, freeing the task-memory block it handed out. A null
    // result becomes "<null>", so a comparison fails visibly instead of building a wstring from a
    // null pointer.
    static std::wstring Chain(IFilterGraph* pGraph)
    {
        CFilterChainParser parser;
        LPWSTR psz = nullptr;
        EXPECT_EQ(parser.GetFiltersChain(pGraph, &psz), S_OK);
        std::wstring text = psz != nullptr ? psz : L"<null>";
        CoTaskMemFree(psz);
        return text;
    }

    CComPtr<IFilterGraph> m_spGraph;
};

TEST_F(GraphDump, EmptyGraphIsTheTwoRulesAroundAnEmptyLine)
{
    // An empty graph still gets both rules, and no filter block appears between them.
    EXPECT_EQ(Chain(m_spGraph), kOpeningRule + kClosingRule);
}

TEST_F(GraphDump, ConnectedChainWithUnconnectedPinsAndNamelessFilter)
{
    CComPtr<CTestFilter> spSource = NewSource();
    spSource->file = L"C:\\tones\\a.wav";
    ASSERT_EQ(m_spGraph->AddFilter(spSource, L"Tone Source"), S_OK);
    CComPtr<IBaseFilter> spGrabber = AddPlatformFilter(kClsidSampleGrabber, L"Grabber");
    CComPtr<IBaseFilter> spNull = AddPlatformFilter(kClsidNullRenderer, L"Null");
    CComPtr<IBaseFilter> spSpare = AddPlatformFilter(kClsidNullRenderer, L"Spare");
    // Pin(0) is the "Out" pin that NewSource added. ConnectDirect with a null type makes the two
    // pins agree on the PCM type the source offers.
    ASSERT_EQ(m_spGraph->ConnectDirect(spSource->Pin(0), PinOf(spGrabber, PINDIR_INPUT), nullptr), S_OK);
    ASSERT_EQ(m_spGraph->ConnectDirect(PinOf(spGrabber, PINDIR_OUTPUT), PinOf(spNull, PINDIR_INPUT), nullptr), S_OK);
    // A filter that reports no name, no class and a pin of no known direction.
    CComPtr<CTestFilter> spNameless = NewSource();
    // Direction 7 is neither input nor output; the expected text prints this pin as "UNKNOWN".
    spNameless->AddPin(L"Odd", PIN_DIRECTION(7));
    // With no name reported, the header shows "()" even though the filter was added as "Nameless".
    spNameless->bReportsName = false;
    // The file query fails, so an error line with E_FAIL's value 0x80004005 and an empty line take
    // the place of the "INPUT FILE" line.
    spNameless->hrCurFile = E_FAIL;
    ASSERT_EQ(m_spGraph->AddFilter(spNameless, L"Nameless"), S_OK);
    // Set only after AddFilter, so the failure reaches only calls made once the filter is in the
    // graph. The expected text prints E_NOTIMPL by name but the other failure codes as hex, and
    // the header falls back to "{### CLSID is unknown}".
    spNameless->hrClassId = E_NOTIMPL;

    // The graph hands out its filters newest first.
    EXPECT_EQ(Chain(m_spGraph),
              kOpeningRule +
                  L"\r\n###Err### CFilterChainParser::GetFilterData(): pFilter->GetClassID()=E_NOTIMPL"
                  L"\r\nFilter {### CLSID is unknown} ()\r\n"
                  L"###Err### CFilterChainParser::GetFileName(): spFileSourceFilter->GetCurFile()=0x80004005\r\n\r\n"
                  L"\tOUTPUT: [Out]    NOT CONNECTED\r\n"
                  L"\tUNKNOWN: [Odd]    NOT CONNECTED\r\n"
                  L"\r\nFilter Null Renderer (Spare)\r\n"
                  L"\tINPUT: [In]    NOT CONNECTED\r\n"
                  L"\r\nFilter Null Renderer (Null)\r\n"
                  L"\tINPUT: [In] -> [Grabber] " + kPcmText +
                  L"\r\nFilter {C1F400A0-3F08-11D3-9F0B-006008039E37} (Grabber)\r\n"
                  L"\tINPUT: [Input] -> [Tone Source] " + kPcmText +
                  L"\tOUTPUT: [Output] -> [Null] " + kPcmText +
                  L"\r\nFilter " + kTestSourceName + L" (Tone Source)\r\n"
                  L"\tINPUT FILE: \"C:\\tones\\a.wav\"\r\n"
                  L"\tOUTPUT: [Out] -> [Grabber] " + kPcmText + kClosingRule);
}

TEST_F(GraphDump, FileSinkShowsItsOutputFile)
{
    CComPtr<CTestFilter> spWriter = NewSource();
    // A filter that also offers the file-sink interface gets an "OUTPUT FILE" line after its
    // "INPUT FILE" line; both lines show the one file the test filter holds.
    spWriter->bOffersFileSink = true;
    spWriter->file = L"C:\\out\\tone.wav";
    ASSERT_EQ(m_spGraph->AddFilter(spWriter, L"Writer"), S_OK);
    EXPECT_EQ(Chain(m_spGraph), kOpeningRule + L"\r\nFilter " + kTestSourceName + L" (Writer)\r\n"
                                L"\tINPUT FILE: \"C:\\out\\tone.wav\"\r\n"
                                L"\tOUTPUT FILE: \"C:\\out\\tone.wav\"\r\n"
                                L"\tOUTPUT: [Out]    NOT CONNECTED\r\n" + kClosingRule);
    // A single code makes both file queries fail, so each one writes its own error line plus an
    // empty line, and neither file line appears. E_ACCESSDENIED shows as 0x80070005.
    spWriter->hrCurFile = E_ACCESSDENIED;
    EXPECT_EQ(Chain(m_spGraph),
              kOpeningRule + L"\r\nFilter " + kTestSourceName + L" (Writer)\r\n" +
                  L"###Err### CFilterChainParser::GetFileName(): spFileSourceFilter->GetCurFile()=0x80070005\r\n\r\n"
                  L"###Err### CFilterChainParser::GetFileName(): spFileSinkFilter->GetCurFile()=0x80070005\r\n\r\n"
                  L"\tOUTPUT: [Out]    NOT CONNECTED\r\n" + kClosingRule);
}

TEST_F(GraphDump, EveryLineEndsInCarriageReturnAndLineFeed)
{
    CComPtr<CTestFilter> spSource = NewSource();
    ASSERT_EQ(m_spGraph->AddFilter(spSource, L"Tone Source"), S_OK);
    CComPtr<IBaseFilter> spNull = AddPlatformFilter(kClsidNullRenderer, L"Null");
    ASSERT_EQ(m_spGraph->ConnectDirect(spSource->Pin(0), PinOf(spNull, PINDIR_INPUT), nullptr), S_OK);
    std::wstring text = Chain(m_spGraph);
    // substr(size - 2) is valid because kOpeningRule alone is longer than two characters.
    ASSERT_EQ(text.substr(text.size() - 2), L"\r\n");
    // Every LF must have a CR before it and every CR an LF after it, so no line anywhere in the
    // text has a bare ending.
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == L'\n')
        {
            EXPECT_TRUE(i > 0 && text[i - 1] == L'\r') << "bare LF at " << i;
        }
        else if (text[i] == L'\r')
        {
            EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == L'\n') << "bare CR at " << i;
        }
    }
}

// The description reaches the sink's WriteBlock whole, as narrow text with its length.
TEST_F(GraphDump, DescriptionReachesTheSinkAsOneBlock)
{
    CComPtr<CTestFilter> spSource = NewSource();
    ASSERT_EQ(m_spGraph->AddFilter(spSource, L"Tone Source"), S_OK);
    CComPtr<IBaseFilter> spNull = AddPlatformFilter(kClsidNullRenderer, L"Null");
    ASSERT_EQ(m_spGraph->ConnectDirect(spSource->Pin(0), PinOf(spNull, PINDIR_INPUT), nullptr), S_OK);
    CFilterChainParser parser;
    LPWSTR psz = nullptr;
    ASSERT_EQ(parser.GetFiltersChain(m_spGraph, &psz), S_OK);
    // The text goes to the fixture's sink in a single call before it is freed.
    DebugTraceBlock(psz);
    std::wstring text = psz;
    CoTaskMemFree(psz);
    // The test source never had a file set, so its "INPUT FILE" line shows empty quotes. Null
    // Renderer comes first because the graph lists its newest filter first.
    const std::wstring expected = kOpeningRule + L"\r\nFilter Null Renderer (Null)\r\n\tINPUT: [In] -> [Tone Source] " +
                                  kPcmText + L"\r\nFilter " + kTestSourceName +
                                  L" (Tone Source)\r\n\tINPUT FILE: \"\"\r\n\tOUTPUT: [Out] -> [Null] " + kPcmText +
                                  kClosingRule;
    EXPECT_EQ(text, expected);
    // The one expected event is "B", the length, ":" and the text, so the description arrived as a
    // single block. The length equals the wide string's size because every character in this text
    // is single-byte ASCII.
    EXPECT_EQ(m_sink.Events(), std::vector<std::wstring>{L"B" + std::to_wstring(expected.size()) + L":" + expected});
}

TEST_F(GraphDump, MissingGraphOrOutIsRefused)
{
    CFilterChainParser parser;
    // A non-null start value shows that the parser clears the out pointer when it refuses a null
    // graph.
    LPWSTR psz = reinterpret_cast<LPWSTR>(1);
    EXPECT_EQ(parser.GetFiltersChain(nullptr, &psz), E_INVALIDARG);
    EXPECT_EQ(psz, nullptr);
    // A null out pointer gives E_POINTER, a different code from the null-graph case.
    EXPECT_EQ(parser.GetFiltersChain(m_spGraph, nullptr), E_POINTER);
}

// A fake graph of "Src", whose output pin "Out" is connected to the input pin "In" of
// "Dst"; the graph lists the pair nPairs times.
class GraphWalk : public DumpTest
{
protected:
    void Build(REFCLSID clsidSrc, int nPairs = 1)
    {
        // A fake graph is used so that enumeration failures and repeated entries can be produced,
        // which the real graph does not give.
        m_spGraph.Attach(new CFakeGraph);
        m_spSrc.Attach(new CTestFilter(clsidSrc));
        // Dst is a test filter that reports the Null Renderer class, so its header prints that
        // class's name while its failures stay under the test's control.
        m_spDst.Attach(new CTestFilter(kClsidNullRenderer));
        // The filters join directly instead of going through AddFilter, so the fake graph's list
        // holds only what the loop below puts in it.
        m_spSrc->JoinFilterGraph(m_spGraph, L"Src");
        m_spDst->JoinFilterGraph(m_spGraph, L"Dst");
        ASSERT_EQ(CMTHelp::MTCreatePCM(m_spSrc->mt, 48000, 2, 16, 0xFFFFFFFF), S_OK);
        // AddPin returns the new pin, and "Out" has the default direction, output. Connecting it
        // to "In" gives each side a partner, so both filters print "->" lines.
        ASSERT_EQ(m_spSrc->AddPin(L"Out")->Connect(m_spDst->AddPin(L"In", PINDIR_INPUT), nullptr), S_OK);
        // Each round appends Src and then Dst, so nPairs gives 2 × nPairs entries that all point
        // at the same two objects.
        for (int i = 0; i < nPairs; ++i)
            m_spGraph->filters.insert(m_spGraph->filters.end(), {m_spSrc.p, m_spDst.p});
    }
    // Both pins are disconnected so that the next Build or the end of the test starts from
    // unconnected filters. The null checks cover a Build that stopped before the filters were
    // made. The sharing test also calls this method itself between its rounds.
    void TearDown() override
    {
        if (m_spSrc)
            m_spSrc->Pin(0)->Disconnect();
        if (m_spDst)
            m_spDst->Pin(0)->Disconnect();
    }

    CComPtr<CFakeGraph> m_spGraph;
    CComPtr<CTestFilter> m_spSrc, m_spDst;
};

// Failures of the graph's objects become lines of the text, and the walk goes on.
struct FaultCase
{
    // The case name; it is used both as the test's name suffix and by PrintTo.
    const char* pszName;
    // Runs after Build and before the parse, and sets a failure on the fake graph or on one of the
    // two filters.
    std::function<void(CFakeGraph&, CTestFilter& src, CTestFilter& dst)> makeFault;
    std::wstring expected;
};

// Src header block as the test filter prints it: its class in registry form and an empty "INPUT
// FILE" line, because no file was set.
const std::wstring kSrcHead = std::wstring(L"\r\nFilter ") + kTestSourceName + L" (Src)\r\n\tINPUT FILE: \"\"\r\n";
const std::wstring kSrcPin = std::wstring(L"\tOUTPUT: [Out] -> [Dst] ") + kPcmText;
const std::wstring kDstHead = L"\r\nFilter Null Renderer (Dst)\r\n\tINPUT FILE: \"\"\r\n";
const std::wstring kDstPin = std::wstring(L"\tINPUT: [In] -> [Src] ") + kPcmText;
const std::wstring kErr = L"###Err### CFilterChainParser::";

// Makes gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.pszName; }

class FaultyGraphDump : public GraphWalk, public ::testing::WithParamInterface<FaultCase>
{
};

TEST_P(FaultyGraphDump, FailureIsWrittenAndTheWalkGoesOn)
{
    Build(kClsidTestSource);
    // The fault is set after Build, so the pins are already connected when the failing query runs.
    GetParam().makeFault(*m_spGraph, *m_spSrc, *m_spDst);

    CTaskMemorySpy& spy = CTaskMemorySpy::Instance();
    // Begin starts counting here, so only the parser's own task-memory allocations and frees are
    // checked.
    spy.Begin();
    CFilterChainParser parser;
    LPWSTR psz = nullptr;
    ASSERT_EQ(parser.GetFiltersChain(m_spGraph, &psz), S_OK);
    ASSERT_NE(psz, nullptr);
    EXPECT_EQ(std::wstring(psz), GetParam().expected);
    CoTaskMemFree(psz);
    // File names and media types that the queries handed out are freed.
    EXPECT_EQ(spy.LiveBlocks(), 0u);
    // A freed block that the parser frees again would show up here.
    EXPECT_EQ(spy.DoubleFrees(), 0u);
}

// Each case breaks one query, and the error line takes the place of what that query would have
// produced. An EnumFilters failure ends the text with no filters and no closing rule. A failing
// Next comes after both filters and still gets the closing rule. When filter info or a pin query
// fails, the "->" part of the partner pin's line becomes an error line. A failing
// ConnectionMediaType leaves "-> [Dst] " without a type. In every case the parse still returns
// S_OK.
INSTANTIATE_TEST_SUITE_P(
    Faults, FaultyGraphDump,
    ::testing::Values(
        FaultCase{"None", [](CFakeGraph&, CTestFilter&, CTestFilter&) {},
                  kOpeningRule + kSrcHead + kSrcPin + kDstHead + kDstPin + kClosingRule},
        FaultCase{"EnumFilters", [](CFakeGraph& g, CTestFilter&, CTestFilter&) { g.hrEnumFilters = E_FAIL; },
                  kOpeningRule + kErr + L"GetFiltersChain(): pGraph->EnumFilters()=0x80004005\r\n"},
        FaultCase{"NextFilter",
                  [](CFakeGraph& g, CTestFilter&, CTestFilter&) { g.hrNextAtEnd = VFW_E_ENUM_OUT_OF_SYNC; },
                  kOpeningRule + kSrcHead + kSrcPin + kDstHead + kDstPin + kErr +
                      L"GetFiltersChain(): spEnum->Next()=0x80040203\r\n" + kClosingRule},
        FaultCase{"QueryFilterInfo",
                  [](CFakeGraph&, CTestFilter& src, CTestFilter&) { src.hrQueryFilterInfo = E_ACCESSDENIED; },
                  kOpeningRule + kErr + L"GetFilterData(): pFilter->QueryFilterInfo()=0x80070005\r\n\r\n" + kDstHead +
                      L"\tINPUT: [In]\r\n" + kErr +
                      L"GetPinData(): spConnectedFilter->QueryFilterInfo()=0x80070005\r\n" + kClosingRule},
        FaultCase{"GetClassID", [](CFakeGraph&, CTestFilter& src, CTestFilter&) { src.hrClassId = E_FAIL; },
                  kOpeningRule + L"\r\n" + kErr + L"GetFilterData(): pFilter->GetClassID()=0x80004005" +
                      L"\r\nFilter {### CLSID is unknown} (Src)\r\n\tINPUT FILE: \"\"\r\n" + kSrcPin + kDstHead +
                      kDstPin + kClosingRule},
        FaultCase{"GetCurFile", [](CFakeGraph&, CTestFilter&, CTestFilter& dst) { dst.hrCurFile = E_FAIL; },
                  kOpeningRule + kSrcHead + kSrcPin + L"\r\nFilter Null Renderer (Dst)\r\n" + kErr +
                      L"GetFileName(): spFileSourceFilter->GetCurFile()=0x80004005\r\n\r\n" + kDstPin + kClosingRule},
        FaultCase{"EnumPins", [](CFakeGraph&, CTestFilter& src, CTestFilter&) { src.hrEnumPins = E_FAIL; },
                  kOpeningRule + kSrcHead + kErr + L"GetFilterData(): pFilter->EnumPins()=0x80004005\r\n\r\n" +
                      kDstHead + kDstPin + kClosingRule},
        FaultCase{"QueryPinInfo",
                  [](CFakeGraph&, CTestFilter& src, CTestFilter&) { src.Pin(0)->hrQueryPinInfo = E_FAIL; },
                  kOpeningRule + kSrcHead + kErr + L"GetPinData(): pPin->QueryPinInfo()=0x80004005\r\n\r\n" +
                      kDstHead + L"\tINPUT: [In]\r\n" + kErr +
                      L"GetPinData(): spPinConnected->QueryPinInfo()=0x80004005\r\n" + kClosingRule},
        FaultCase{"ConnectedTo",
                  [](CFakeGraph&, CTestFilter& src, CTestFilter&) { src.Pin(0)->hrConnectedTo = E_FAIL; },
                  kOpeningRule + kSrcHead + L"\tOUTPUT: [Out]\r\n" + kErr +
                      L"GetPinData(): pPin->ConnectedTo()=0x80004005\r\n" + kDstHead + kDstPin + kClosingRule},
        FaultCase{"ConnectedPinInfo",
                  [](CFakeGraph&, CTestFilter&, CTestFilter& dst) { dst.Pin(0)->hrQueryPinInfo = E_FAIL; },
                  kOpeningRule + kSrcHead + L"\tOUTPUT: [Out]\r\n" + kErr +
                      L"GetPinData(): spPinConnected->QueryPinInfo()=0x80004005\r\n" + kDstHead + kErr +
                      L"GetPinData(): pPin->QueryPinInfo()=0x80004005\r\n\r\n" + kClosingRule},
        FaultCase{"ConnectedFilterInfo",
                  [](CFakeGraph&, CTestFilter&, CTestFilter& dst) { dst.hrQueryFilterInfo = E_FAIL; },
                  kOpeningRule + kSrcHead + L"\tOUTPUT: [Out]\r\n" + kErr +
                      L"GetPinData(): spConnectedFilter->QueryFilterInfo()=0x80004005\r\n" + kErr +
                      L"GetFilterData(): pFilter->QueryFilterInfo()=0x80004005\r\n\r\n" + kClosingRule},
        FaultCase{"ConnectionMediaType",
                  [](CFakeGraph&, CTestFilter& src, CTestFilter&) { src.Pin(0)->hrConnectionMediaType = E_FAIL; },
                  kOpeningRule + kSrcHead + L"\tOUTPUT: [Out] -> [Dst] \r\n" + kErr +
                      L"GetPinMediaType(): pPin->ConnectionMediaType()=0x80004005\r\n" + kDstHead + kDstPin +
                      kClosingRule}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.pszName); });

// One filter class shares its format blocks with the media types it hands out: they are
// left alone; every other filter's are freed.
TEST_F(GraphWalk, FormatBlocksOfTheSharingFilterAreNotFreed)
{
    // The class whose media types share their format block with the filter.
    const CLSID clsidSharing = {0x88CDBBDC, 0xA73B, 0x4AFA, {0xAC, 0xBF, 0x15, 0xD5, 0xE2, 0xCE, 0x12, 0xC3}};
    // The sharing class runs first and the test source second, so the same steps show a block left
    // alone in one round and freed in the other.
    for (const CLSID* pClsid : {&clsidSharing, &kClsidTestSource})
    {
        Build(*pClsid);
        CTaskMemorySpy& spy = CTaskMemorySpy::Instance();
        spy.Begin();
        // A block from task memory, which the spy counts, stands as the format block that the pin
        // hands out in its media types.
        BYTE* pbShared = static_cast<BYTE*>(CoTaskMemAlloc(sizeof(WAVEFORMATEX)));
        ASSERT_NE(pbShared, nullptr);
        memcpy(pbShared, m_spSrc->mt.pbFormat, sizeof(WAVEFORMATEX));
        m_spSrc->Pin(0)->pbSharedFormat = pbShared;
        CFilterChainParser parser;
        LPWSTR psz = nullptr;
        ASSERT_EQ(parser.GetFiltersChain(m_spGraph, &psz), S_OK);
        EXPECT_NE(std::wstring(psz).find(L"\tOUTPUT: [Out] -> [Dst] ( MEDIATYPE_Audio"), std::wstring::npos);
        CoTaskMemFree(psz);
        // The parser leaves the sharing filter's block alone, so exactly one block is still live
        // until the test frees it; for the test source the parser freed it itself. Either way the
        // next check sees zero.
        if (*pClsid == clsidSharing)
        {
            EXPECT_EQ(spy.LiveBlocks(), 1u);  // still the filter's
            CoTaskMemFree(pbShared);
        }
        EXPECT_EQ(spy.LiveBlocks(), 0u);
        EXPECT_EQ(spy.DoubleFrees(), 0u);
        // Disconnects the pins before the next Build replaces the filters; the fixture calls
        // TearDown once more when the test ends.
        TearDown();
    }
}

// When the text cannot grow the dump ends with E_OUTOFMEMORY and hands out nothing; a
// failed copy inside a filter's query is only a line of the text.
TEST_F(GraphWalk, OutOfMemoryAtAnyAllocationLeaksNothing)
{
    // Twenty Src/Dst pairs give forty filter blocks, so the text must grow past the first buffer.
    Build(kClsidTestSource, 20);  // long enough to grow past the first 4096 characters
    CTaskMemorySpy& spy = CTaskMemorySpy::Instance();
    int nOutOfMemory = 0;
    bool bComplete = false;
    // nFail is the allocation that is made to fail. The loop stops at the first run that never
    // reaches that allocation, meaning the parse ran with no failure at all; 200 caps the search.
    for (int nFail = 1; nFail < 200 && !bComplete; ++nFail)
    {
        spy.Begin();
        spy.FailAllocation(nFail);
        CFilterChainParser parser;
        // Seeded non-null so that the E_OUTOFMEMORY branch proves the parser cleared it.
        LPWSTR psz = reinterpret_cast<LPWSTR>(1);
        HRESULT hr = parser.GetFiltersChain(m_spGraph, &psz);
        // True when the parse made at least nFail allocations, so the injected failure was
        // actually hit.
        bool bFailureReached = spy.Allocations() >= size_t(nFail);
        // E_OUTOFMEMORY comes only when the text buffer itself could not be allocated or grown; a
        // failed copy inside a filter's query takes the other branch.
        if (hr == E_OUTOFMEMORY)
        {
            ++nOutOfMemory;
            EXPECT_EQ(psz, nullptr);
        }
        else
        {
            ASSERT_EQ(hr, S_OK) << "allocation " << nFail;
            ASSERT_NE(psz, nullptr);
            std::wstring text = psz;
            CoTaskMemFree(psz);
            EXPECT_EQ(text.substr(text.size() - kClosingRule.size()), kClosingRule);
            // A run counts as complete only when no failure was injected, so the final text is the
            // full, unbroken one.
            bComplete = !bFailureReached;
            if (bComplete)
            {
                // GROW_STEP is the buffer's growth step; a complete text longer than it shows that
                // the growth path was exercised.
                EXPECT_GT(text.size(), size_t(CTextBuffer::GROW_STEP));
            }
        }
        EXPECT_EQ(spy.LiveBlocks(), 0u) << "allocation " << nFail;
        EXPECT_EQ(spy.DoubleFrees(), 0u) << "allocation " << nFail;
    }
    EXPECT_TRUE(bComplete);
    // At least two runs must fail outright: one at the first text block and one at its growth.
    EXPECT_GE(nOutOfMemory, 2);  // the first text block and its growth
}
}
