// What the noise and the sweeps sound like: white noise flat and pink noise falling 3 dB per
// octave, each within 1 dB over 10 s in every octave band from 20 Hz to 20 kHz (or to 0.45 x
// the rate); a sweep's instantaneous frequency on its law within 1 %.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "filter/ToneBank.h"
#include "synthesis/Reference.h"
#include "synthesis/Spectrum.h"

namespace
{
// nSeconds of channel 0 playing wave at full level, 32 bits, as values -1 .. 1.
std::vector<double> Play(const CWave& wave, DWORD dwRate, double dblSeconds)
{
    const WAVEFORMATEXTENSIBLE wfe = reference::WaveFormat(dwRate, 1, 32, 32);
    CToneBank bank;
    bank.SetWave(0, wave);
    bank.SetLevel(0, 1.0);
    bank.FormatChanged(dwRate, 1);
    const size_t nFrames = size_t(dblSeconds * dwRate);
    std::vector<double> values;
    std::vector<BYTE> buf(size_t(dwRate / 25) * 4);
    while (values.size() < nFrames)
    {
        DWORD nRefused = 0;
        EXPECT_EQ(bank.Fill(buf.data(), DWORD(buf.size()), &wfe.Format, &nRefused), S_OK);
        for (size_t n = 0; n < buf.size() / 4; ++n)
            values.push_back(double(LONG(reference::ReadSample(buf, wfe.Format, n, 0))) / 2147483648.0);
    }
    values.resize(nFrames);
    return values;
}

// Per octave band from 20 Hz up to the top, the mean of power x f^tilt over its bins, in dB
// relative to the mean of all bands: 0 everywhere for a spectrum that falls as f^-tilt.
std::vector<double> BandDeviations(const std::vector<double>& values, DWORD dwRate, double dblTilt)
{
    size_t nSize = 1;
    while (nSize < dwRate)
        nSize <<= 1;
    const std::vector<double> power = spectrum::Welch(values, nSize);
    const double dblBin = double(dwRate) / double(nSize);
    const double dblTop = std::min(20000.0, 0.45 * dwRate);
    std::vector<double> bands;
    for (double f = 20.0; f < dblTop; f *= 2.0)
    {
        double dblSum = 0.0;
        int nBins = 0;
        for (size_t k = size_t(std::ceil(f / dblBin)); k * dblBin < std::min(2.0 * f, dblTop); ++k, ++nBins)
            dblSum += power[k] * std::pow(k * dblBin, dblTilt);
        bands.push_back(10.0 * std::log10(dblSum / nBins));
    }
    double dblMean = 0.0;
    for (double b : bands)
        dblMean += b / double(bands.size());
    for (double& b : bands)
        b -= dblMean;
    return bands;
}

class NoiseSpectrum : public testing::TestWithParam<DWORD>
{
};

TEST_P(NoiseSpectrum, WhiteIsFlatWithin1DbPerOctave)
{
    const std::vector<double> dev = BandDeviations(Play({EWaveform::WhiteNoise, 0, 1}, GetParam(), 10.0), GetParam(), 0.0);
    for (size_t b = 0; b < dev.size(); ++b)
        EXPECT_LE(std::fabs(dev[b]), 1.0) << "the octave from " << 20 << " x 2^" << b << " Hz";
}

TEST_P(NoiseSpectrum, PinkFalls3DbPerOctaveWithin1Db)
{
    const std::vector<double> dev = BandDeviations(Play({EWaveform::PinkNoise, 0, 2}, GetParam(), 10.0), GetParam(), 1.0);
    ASSERT_GE(dev.size(), 7u);
    for (size_t b = 0; b < dev.size(); ++b)
        EXPECT_LE(std::fabs(dev[b]), 1.0) << "the octave from " << 20 << " x 2^" << b << " Hz";
}

TEST_P(NoiseSpectrum, TheLevelIsThePeak)
{
    for (EWaveform eKind : {EWaveform::WhiteNoise, EWaveform::PinkNoise})
    {
        const std::vector<double> values = Play({eKind, 0, 3}, GetParam(), 2.0);
        double dblPeak = 0.0, dblSquares = 0.0;
        for (double v : values)
        {
            dblPeak = std::max(dblPeak, std::fabs(v));
            dblSquares += v * v;
        }
        const double dblRmsDb = 10.0 * std::log10(dblSquares / double(values.size()));
        EXPECT_LE(dblPeak, 1.0);
        // White noise comes within a draw's width of its level; pink noise only rarely reaches
        // it, but comes near within two seconds.
        EXPECT_GT(dblPeak, eKind == EWaveform::WhiteNoise ? 0.999 : 0.9) << int(eKind);
        // Uniform white noise lies 4.8 dB below its peak, pink noise 12 dB.
        EXPECT_NEAR(dblRmsDb, eKind == EWaveform::WhiteNoise ? -4.77 : -12.04, 0.5) << int(eKind);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, NoiseSpectrum, testing::Values(44100u, 48000u, 192000u),
                         [](const auto& info) { return std::to_string(info.param); });

// The frequency measured between upward zero crossings ten periods apart, at the middle of
// the span, against the law; over the first sweep of each.
TEST(SweepFrequency, FollowsItsLawWithin1Percent)
{
    const DWORD dwRate = 48000;
    for (ESweepLaw eLaw : {ESweepLaw::Linear, ESweepLaw::Logarithmic})
        for (const auto& [f0, f1] : {std::pair{100u, 4000u}, std::pair{5000u, 50u}})
        {
            const CSweep sweep = {f0, f1, 2.0, eLaw, true};
            const std::vector<double> values = Play({EWaveform::Sweep, 0, 0, sweep}, dwRate, 2.0);
            const reference::CSweepReference law(f0, f1, 2.0, eLaw == ESweepLaw::Logarithmic, true, dwRate,
                                                 [](double x) { return std::exp(x); },
                                                 [](double x) { return std::log(x); });
            std::vector<double> crossings;
            for (size_t n = 1; n < values.size(); ++n)
                if (values[n - 1] < 0.0 && values[n] >= 0.0)
                    crossings.push_back(double(n - 1) + values[n - 1] / (values[n - 1] - values[n]));
            ASSERT_GT(crossings.size(), 100u);
            double dblWorst = 0.0;
            for (size_t i = 0; i + 10 < crossings.size(); i += 10)
            {
                const double t = (crossings[i] + crossings[i + 10]) / 2.0 / dwRate;
                const double dblMeasured = 10.0 * dwRate / (crossings[i + 10] - crossings[i]);
                dblWorst = std::max(dblWorst, std::fabs(dblMeasured / law.Frequency(t) - 1.0));
            }
            EXPECT_LT(dblWorst, 0.01) << f0 << " to " << f1 << " Hz, law " << int(eLaw);
        }
}
}
