// Aliasing of the three oversampling modes, measured on a driven amplifier. The figures are printed for
// people to read; the assertion only checks that 4x aliases clearly less than 1x.
#include "circuit/CircuitEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <memory>
#include <vector>

using vantor::CircuitEngine;
using vantor::CircuitSettings;

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double hostRate = 48000.0;
constexpr int fftSize = 8192;
constexpr int settleSamples = 9600; // 0.2 s: the settings glide and compensation have settled
constexpr int guardBins = 4;        // window main lobe half-width (4-term Blackman-Harris)

void fft(std::vector<std::complex<double>>& a)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const std::complex<double> w = std::polar(1.0, -2.0 * pi / static_cast<double>(len));
        for (size_t i = 0; i < n; i += len)
        {
            std::complex<double> wk = 1.0;
            for (size_t k = 0; k < len / 2; ++k)
            {
                const auto u = a[i + k];
                const auto v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                wk *= w;
            }
        }
    }
}

struct AliasFigures
{
    double fundamentalDb; // fundamental level, dBFS-ish (relative to a full-scale sine of 1)
    double worstAliasDb;  // strongest non-harmonic component relative to the fundamental
    double worstAliasHz;  // where it sits
};

// Runs a sine on an exact FFT bin (odd bin number, so no alias can land on a harmonic's bin) and
// measures the strongest component that is not a harmonic or DC.
AliasFigures measure(const CircuitEngine& prepared, int factor, int bin)
{
    auto engine = std::make_unique<CircuitEngine>(prepared);
    CircuitSettings settings;
    settings.drive = 1.0;
    engine->setSettings(settings, factor);
    engine->reset();

    const double frequency = bin * hostRate / fftSize;
    std::vector<std::complex<double>> spectrum(fftSize);
    for (int n = 0; n < settleSamples + fftSize; ++n)
    {
        double l = 0.5 * std::sin(2.0 * pi * frequency * n / hostRate);
        double r = l;
        engine->processStereoSample(l, r);
        if (n >= settleSamples)
        {
            const double x = 2.0 * pi * (n - settleSamples) / fftSize;
            const double window =
                0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2.0 * x) - 0.01168 * std::cos(3.0 * x);
            spectrum[static_cast<size_t>(n - settleSamples)] = l * window;
        }
    }
    fft(spectrum);

    std::vector<bool> excluded(fftSize / 2 + 1, false);
    for (int k = 0; k <= guardBins; ++k)
        excluded[static_cast<size_t>(k)] = true; // DC
    for (int h = bin; h <= fftSize / 2; h += bin)
        for (int k = h - guardBins; k <= h + guardBins; ++k)
            if (k >= 0 && k <= fftSize / 2)
                excluded[static_cast<size_t>(k)] = true;

    const double fundamental = std::abs(spectrum[static_cast<size_t>(bin)]);
    double worst = 0.0;
    int worstBin = 0;
    for (int k = 0; k <= fftSize / 2; ++k)
    {
        if (excluded[static_cast<size_t>(k)])
            continue;
        const double m = std::abs(spectrum[static_cast<size_t>(k)]);
        if (m > worst)
        {
            worst = m;
            worstBin = k;
        }
    }
    const double windowGain = 0.35875 * fftSize / 2.0;
    return { 20.0 * std::log10(fundamental / windowGain), 20.0 * std::log10(worst / fundamental),
             worstBin * hostRate / fftSize };
}
} // namespace

TEST(Aliasing, FourTimesOversamplingAliasesClearlyLessThanOnce)
{
    auto prepared = std::make_unique<CircuitEngine>();
    prepared->setSettings(CircuitSettings {}, 1);
    prepared->prepare(hostRate, 1);

    // 5 kHz and 1 kHz, each on an odd bin.
    const int bins[] = { 853, 171 };
    double worst[2][3] = {};
    for (int b = 0; b < 2; ++b)
    {
        for (int mode = 0; mode < 3; ++mode)
        {
            const AliasFigures f = measure(*prepared, 1 << mode, bins[b]);
            worst[b][mode] = f.worstAliasDb;
            std::printf("aliasing: %7.1f Hz sine, %dx: fundamental %6.1f dB, strongest non-harmonic %7.1f dB "
                        "relative at %7.1f Hz\n",
                        bins[b] * hostRate / fftSize, 1 << mode, f.fundamentalDb, f.worstAliasDb, f.worstAliasHz);
            EXPECT_TRUE(std::isfinite(f.fundamentalDb));
            EXPECT_GT(f.fundamentalDb, -60.0); // the amplifier actually passed the tone
        }
    }
    // The clear difference shows at 5 kHz, where the harmonics fold back soonest.
    EXPECT_LT(worst[0][2], worst[0][0] - 10.0);
    EXPECT_LE(worst[1][2], worst[1][0]);
}
