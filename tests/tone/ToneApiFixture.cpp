/*
 * Turns a filter's observable state into comparable bytes and sets up the fixtures that compare
 * it. TypeBytes flattens a media type, and CurrentType, SaveSettings and StateOf use it with the
 * persistence helpers to take a snapshot that ExpectSameState checks field by field.
 * CSavedSettings and ExpectedType build the expected side from the settings alone, and
 * RefusedLoadState combines them into a fresh filter's state. ToneApiTest creates the filter and
 * queries its interfaces for each test, and CNullGraph connects it to a null renderer in a graph
 * without a clock.
 */
#include "tone/ToneApiFixture.h"

#include <ks.h>
#include <ksmedia.h>

#include "dumps/PlatformFilters.h"

namespace toneapi
{
using persisttest::Append;

Bytes TypeBytes(const AM_MEDIA_TYPE* pmt)
{
    Bytes bytes;
    if (pmt == nullptr)
        return bytes;
    Append(bytes, pmt->majortype);
    Append(bytes, pmt->subtype);
    Append(bytes, pmt->formattype);
    Append(bytes, pmt->bFixedSizeSamples);
    Append(bytes, pmt->bTemporalCompression);
    Append(bytes, pmt->lSampleSize);
    Append(bytes, pmt->cbFormat);
    // The size is appended even when the block pointer is null, so a type that claims a block but
    // carries none differs from one that carries it.
    if (pmt->pbFormat != nullptr)
        bytes.insert(bytes.end(), pmt->pbFormat, pmt->pbFormat + pmt->cbFormat);
    return bytes;
}

void ExpectSameState(const CState& before, const CState& after)
{
    EXPECT_EQ(after.saved, before.saved) << "saved settings";
    EXPECT_EQ(after.freqUsed, before.freqUsed) << "applied frequencies";
    EXPECT_EQ(after.positions, before.positions) << "tone positions";
    EXPECT_EQ(after.currentType, before.currentType) << "the pin's current type";
}

CComPtr<IBaseFilter> NewFilter()
{
    CComPtr<IBaseFilter> spFilter;
    EXPECT_EQ(ComCreateReferencedInterface<CAudioSource>(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&spFilter)),
              S_OK);
    return spFilter;
}

Bytes SaveSettings(IBaseFilter* pFilter)
{
    CComQIPtr<IPersistStream> spPersist(pFilter);
    CComPtr<IStream> spStm = persisttest::EmptyStream();
    EXPECT_EQ(spPersist->Save(spStm, FALSE), S_OK);
    return persisttest::AllBytes(spStm);
}

HRESULT LoadSettings(IBaseFilter* pFilter, const Bytes& bytes)
{
    CComQIPtr<IPersistStream> spPersist(pFilter);
    return spPersist->Load(persisttest::StreamFrom(bytes));
}

Bytes CurrentType(IBaseFilter* pFilter)
{
    CComPtr<IPin> spPin;
    EXPECT_EQ(pFilter->FindPin(L"Out", &spPin), S_OK);
    CComQIPtr<IAMStreamConfig> spConfig(spPin);
    CTypeOut type;
    EXPECT_EQ(spConfig->GetFormat(&type), S_OK);
    return TypeBytes(type.p);
}

CState StateOf(IBaseFilter* pFilter)
{
    const CToneBank& tones = Concrete(pFilter).Tones();
    // The per-slot vectors cover all TONE_SLOTS, including slots beyond the format's channel
    // count.
    CState state = {SaveSettings(pFilter), {}, {}, CurrentType(pFilter)};
    for (int c = 0; c < TONE_SLOTS; ++c)
    {
        state.freqUsed.push_back(DWORD(tones.PlayedFrequency(c)));
        state.positions.push_back(tones.Position(c));
    }
    return state;
}

CSavedSettings::CSavedSettings()
{
    for (int i = 0; i < TONE_SLOTS; ++i)
    {
        // Every slot starts at 1000 Hz and level 0.5; the format fields keep their in-class
        // defaults.
        anFreq[i] = 1000;
        adblLevel[i] = 0.5;
    }
}

Bytes CSavedSettings::ToBytes() const
{
    Bytes bytes;
    // The order of these appends must match the layout the filter saves, or comparisons with
    // SaveSettings fail.
    Append(bytes, clsid);
    Append(bytes, nChannels);
    Append(bytes, nChannelMask);
    Append(bytes, nBitsPerSample);
    Append(bytes, nValidBitsPerSample);
    Append(bytes, nSamplesPerSec);
    Append(bytes, anFreq);
    Append(bytes, adblLevel);
    return bytes;
}

CAudioType CAudioType::Plain(WORD wChannels, DWORD dwRate, WORD wBits)
{
    CAudioType t = {};
    t.mt.majortype = MEDIATYPE_Audio;
    t.mt.subtype = MEDIASUBTYPE_PCM;
    t.mt.formattype = FORMAT_WaveFormatEx;
    t.mt.bFixedSizeSamples = TRUE;
    t.mt.cbFormat = sizeof(WAVEFORMATEX);
    t.wfe.Format.wFormatTag = WAVE_FORMAT_PCM;
    t.wfe.Format.nChannels = wChannels;
    t.wfe.Format.nSamplesPerSec = dwRate;
    // For example, 2 channels of 16 bits give a 4-byte frame, and at 48000 Hz a byte rate of
    // 192000.
    t.wfe.Format.nBlockAlign = WORD(wChannels * wBits / 8);
    t.wfe.Format.nAvgBytesPerSec = dwRate * t.wfe.Format.nBlockAlign;
    t.wfe.Format.wBitsPerSample = wBits;
    // One sample is one frame.
    t.mt.lSampleSize = t.wfe.Format.nBlockAlign;
    return t;
}

CAudioType CAudioType::Extensible(WORD wChannels, DWORD dwRate, WORD wBits, WORD wValidBits, DWORD dwMask)
{
    // Starting from Plain keeps the block align, byte rate and sample size; cbSize becomes the 22
    // extra bytes of the extensible block.
    CAudioType t = Plain(wChannels, dwRate, wBits);
    t.mt.cbFormat = sizeof(WAVEFORMATEXTENSIBLE);
    t.wfe.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    t.wfe.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
    t.wfe.Samples.wValidBitsPerSample = wValidBits;
    t.wfe.dwChannelMask = dwMask;
    t.wfe.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    return t;
}

Bytes ExpectedType(DWORD dwRate, WORD wChannels, WORD wBits, WORD wValidBits, DWORD dwMask)
{
    // A plain block is expected only for up to two channels of 8 or 16 bits with every bit valid:
    // (48000, 2, 16, 16, 0) is plain, and (96000, 6, 24, 24, 0x3F) is extensible.
    const bool bPlain = wChannels <= 2 && (wBits == 8 || wBits == 16) && wValidBits == wBits;
    // A mask of 0, or all bits set, asks for one bit per channel.
    const DWORD dwOneBitEach = wChannels == 32 ? 0xFFFFFFFF : (1u << wChannels) - 1;
    // For example, 6 channels with mask 0 give (1 << 6) - 1 = 0x3F. The 32-channel case is handled
    // apart because shifting a 32-bit value by 32 is undefined.
    const DWORD dwBlockMask = dwMask != 0 && dwMask != 0xFFFFFFFF ? dwMask : dwOneBitEach;
    CAudioType t = bPlain ? CAudioType::Plain(wChannels, dwRate, wBits)
                          : CAudioType::Extensible(wChannels, dwRate, wBits, wValidBits, dwBlockMask);
    return TypeBytes(t.Type());
}

CState RefusedLoadState()
{
    // Frequencies of 1000 match the CSavedSettings defaults, and every position is at rest.
    return {CSavedSettings().ToBytes(), std::vector<DWORD>(TONE_SLOTS, 1000), std::vector<DWORD>(TONE_SLOTS, 0),
            ExpectedType(48000, 2, 16, 16, 0)};
}

void ToneApiTest::SetUp()
{
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    m_spFilter = NewFilter();
    ASSERT_TRUE(m_spFilter);
    m_spTone = CComQIPtr<ICRVTonewell>(m_spFilter);
    m_spPersist = CComQIPtr<IPersistStream>(m_spFilter);
    ASSERT_EQ(m_spFilter->FindPin(L"Out", &m_spPin), S_OK);
    m_spConfig = CComQIPtr<IAMStreamConfig>(m_spPin);
    ASSERT_TRUE(m_spTone && m_spPersist && m_spConfig);
}

void ToneApiTest::TearDown()
{
    // Every interface is released before CoUninitialize so that no COM object outlives the
    // apartment.
    m_spConfig.Release();
    m_spPin.Release();
    m_spPersist.Release();
    m_spTone.Release();
    m_spFilter.Release();
    CoUninitialize();
}

HRESULT CNullGraph::Build(IBaseFilter* pSource)
{
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                  reinterpret_cast<void**>(&m_spGraph));
    if (FAILED(hr))
        return hr;
    CComPtr<IBaseFilter> spRenderer;
    hr = CoCreateInstance(kClsidNullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                          reinterpret_cast<void**>(&spRenderer));
    // Each step runs only if the one before it succeeded, so hr keeps the first failing result.
    if (SUCCEEDED(hr))
        hr = m_spGraph->AddFilter(pSource, L"Tonewell");
    if (SUCCEEDED(hr))
        hr = m_spGraph->AddFilter(spRenderer, L"Null");
    CComPtr<IPin> spOut, spIn;
    CComPtr<IEnumPins> spEnum;
    if (SUCCEEDED(hr))
        hr = pSource->FindPin(L"Out", &spOut);
    if (SUCCEEDED(hr))
        hr = spRenderer->EnumPins(&spEnum);
    if (SUCCEEDED(hr))
        hr = spEnum->Next(1, &spIn, nullptr);
    // Next returns S_FALSE when the renderer has no pin, which SUCCEEDED accepts, so the
    // connection is tried only on S_OK.
    if (hr == S_OK)
        hr = m_spGraph->Connect(spOut, spIn);
    // Without a clock the graph runs as fast as the filters go.
    if (SUCCEEDED(hr))
        hr = CComQIPtr<IMediaFilter>(m_spGraph)->SetSyncSource(nullptr);
    // The control is taken even after a failed step, so the destructor can stop whatever was
    // built.
    m_spControl = CComQIPtr<IMediaControl>(m_spGraph);
    return hr;
}

CNullGraph::~CNullGraph()
{
    // Stopping ends the streaming before the graph and its filters are released.
    if (m_spControl)
        m_spControl->Stop();
}
}
