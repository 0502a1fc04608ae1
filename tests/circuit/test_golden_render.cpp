// Golden render: guards the model's sound against accidental change.
//
// A 10 s stereo phrase of plucked strings runs through a CircuitEngine at a 48 kHz host rate in each
// oversampling mode (1x, 2x, 4x), with setting changes on the way (drive up to 1, a power-valve switch,
// a transformer-iron and tone glide, a preamp-valve and rectifier switch, and a final change of most
// continuous controls). The output is compared with a reference render stored in tests/data/golden/:
// the difference must stay below -120 dB relative to the reference's RMS, per mode. A change of the
// code that only changes rounding passes; anything that changes the model's behaviour fails.
//
// The reference keeps every 4th host sample of both channels as float32 (float32 rounding is about
// -144 dB, far below the limit). Its header also holds a 64-bit hash of the complete double-precision
// render, so the test can report whether the present model is still bit-identical to the one that
// made the reference (reported, not asserted).
//
// Regenerating the reference (only after a deliberate change of the model's sound):
//     VANTOR_GOLDEN_WRITE=1 ./circuit_test_golden_render
// run from any directory; the files are written next to this source file, in ../data/golden/.

#include "circuit/CircuitEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace vantor;

namespace
{
constexpr double hostRate = 48000.0;
constexpr int renderSamples = 480000; // 10 s
constexpr int keepEvery = 4;
constexpr std::uint32_t fileMagic = 0x31524756; // "VGR1"

// ---- Deterministic input: plucked strings (Karplus-Strong) seeded by integer noise ----

struct PluckedString
{
    std::vector<double> line;
    std::size_t pos = 0;
    double damping = 0.996;

    void pluck(int period, std::uint32_t seed, double amplitude, double dampingFactor)
    {
        line.assign(static_cast<std::size_t>(period), 0.0);
        std::uint32_t state = seed;
        for (double& v : line)
        {
            state = state * 1664525u + 1013904223u;
            v = amplitude * (static_cast<double>(state >> 8) / 8388608.0 - 1.0);
        }
        pos = 0;
        damping = dampingFactor;
    }

    double next()
    {
        if (line.empty())
            return 0.0;
        const std::size_t n = line.size();
        const std::size_t following = pos + 1 == n ? 0 : pos + 1;
        const double out = line[pos];
        line[pos] = damping * 0.5 * (line[pos] + line[following]);
        pos = following;
        return out;
    }
};

// Interleaved stereo phrase: the left channel plucks a two-string figure every 0.5 s, the right
// channel another figure every 0.6 s, so the channels differ throughout. Peaks stay around 0.5.
std::vector<double> makeInput()
{
    const int leftPeriods[] = { 582, 436, 327, 245, 194, 146, 291, 218 };
    const int rightPeriods[] = { 388, 291, 259, 218, 164, 130, 346, 436 };
    PluckedString left[2], right[2];
    std::vector<double> x(2 * static_cast<std::size_t>(renderSamples));
    int leftNote = 0, rightNote = 0;
    for (int n = 0; n < renderSamples; ++n)
    {
        if (n % 24000 == 0)
        {
            const auto k = static_cast<std::uint32_t>(leftNote);
            left[leftNote % 2].pluck(leftPeriods[leftNote % 8], 12345u + 977u * k, 0.35, 0.997);
            ++leftNote;
        }
        if (n % 28800 == 7000)
        {
            const auto k = static_cast<std::uint32_t>(rightNote);
            right[rightNote % 2].pluck(rightPeriods[rightNote % 8], 54321u + 613u * k, 0.3, 0.995);
            ++rightNote;
        }
        x[2 * static_cast<std::size_t>(n)] = left[0].next() + left[1].next();
        x[2 * static_cast<std::size_t>(n) + 1] = right[0].next() + right[1].next();
    }
    return x;
}

// Settings in force from host sample n on.
CircuitSettings settingsAt(int n)
{
    CircuitSettings s;
    if (n >= 96000) // 2 s: drive up
        s.drive = 1.0;
    if (n >= 168000) // 3.5 s: EL84 (fade, switch, core re-solve)
        s.pentode = 2;
    if (n >= 240000) // 5 s: transformer-iron and tone glides
    {
        s.transformer = 0.9;
        s.tone = 0.8;
    }
    if (n >= 312000) // 6.5 s: 12AT7 and silicon rectifier
    {
        s.triode = 1;
        s.rectifier = 0;
    }
    if (n >= 384000) // 8 s: most continuous controls at once
    {
        s.drive = 0.5;
        s.master = 0.9;
        s.feedback = 0.6;
        s.presence = 0.7;
        s.sag = 0.8;
        s.bias = 0.3;
        s.reservoirUf = 100.0;
        s.couplingNf = 47.0;
        s.outputDb = -6.0;
    }
    return s;
}

struct Render
{
    std::vector<float> kept; // every keepEvery-th host sample, left then right
    std::uint64_t hash = 0;  // FNV-1a over the bits of every double output sample
};

Render render(int oversamplingFactor)
{
    const std::vector<double> x = makeInput();
    auto engine = std::make_unique<CircuitEngine>();
    engine->setSettings(settingsAt(0), oversamplingFactor);
    engine->prepare(hostRate, 2);

    Render r;
    r.kept.reserve(2 * renderSamples / keepEvery);
    std::uint64_t hash = 1469598103934665603ull;
    for (int n = 0; n < renderSamples; ++n)
    {
        if (n % 256 == 0)
            engine->setSettings(settingsAt(n), oversamplingFactor);
        double l = x[2 * static_cast<std::size_t>(n)];
        double rr = x[2 * static_cast<std::size_t>(n) + 1];
        engine->processStereoSample(l, rr);
        for (double v : { l, rr })
        {
            std::uint64_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            for (int b = 0; b < 8; ++b)
            {
                hash ^= (bits >> (8 * b)) & 0xffu;
                hash *= 1099511628211ull;
            }
        }
        if (n % keepEvery == 0)
        {
            r.kept.push_back(static_cast<float>(l));
            r.kept.push_back(static_cast<float>(rr));
        }
    }
    r.hash = hash;
    return r;
}

std::string referencePath(int oversamplingFactor)
{
    std::string dir = __FILE__;
    dir = dir.substr(0, dir.find_last_of('/'));
    return dir + "/../data/golden/engine_48k_" + std::to_string(oversamplingFactor) + "x.f32";
}

bool writeReference(const std::string& path, const Render& r)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const std::uint32_t count = static_cast<std::uint32_t>(r.kept.size());
    bool ok = std::fwrite(&fileMagic, sizeof fileMagic, 1, f) == 1 && std::fwrite(&count, sizeof count, 1, f) == 1
              && std::fwrite(&r.hash, sizeof r.hash, 1, f) == 1
              && std::fwrite(r.kept.data(), sizeof(float), r.kept.size(), f) == r.kept.size();
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

bool readReference(const std::string& path, Render& r)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    std::uint32_t magic = 0, count = 0;
    bool ok = std::fread(&magic, sizeof magic, 1, f) == 1 && magic == fileMagic
              && std::fread(&count, sizeof count, 1, f) == 1 && std::fread(&r.hash, sizeof r.hash, 1, f) == 1;
    if (ok)
    {
        r.kept.resize(count);
        ok = std::fread(r.kept.data(), sizeof(float), count, f) == count;
    }
    std::fclose(f);
    return ok;
}

class GoldenRender : public ::testing::TestWithParam<int>
{};

TEST_P(GoldenRender, MatchesReferenceWithinMinus120Decibels)
{
    const int factor = GetParam();
    const Render now = render(factor);
    const std::string path = referencePath(factor);

    const char* write = std::getenv("VANTOR_GOLDEN_WRITE");
    if (write != nullptr && std::string(write) == "1")
    {
        ASSERT_TRUE(writeReference(path, now)) << path;
        GTEST_SKIP() << "reference written to " << path;
    }

    Render ref;
    ASSERT_TRUE(readReference(path, ref)) << "missing or unreadable reference " << path;
    ASSERT_EQ(ref.kept.size(), now.kept.size());

    double signal = 0.0, error = 0.0, peak = 0.0;
    bool finite = true;
    for (std::size_t i = 0; i < ref.kept.size(); ++i)
    {
        const double a = ref.kept[i];
        const double b = now.kept[i];
        finite = finite && std::isfinite(b);
        signal += a * a;
        error += (b - a) * (b - a);
        peak = std::fmax(peak, std::fabs(a));
    }
    ASSERT_TRUE(finite);

    // The reference is a real amplified signal, not silence.
    const double rms = std::sqrt(signal / static_cast<double>(ref.kept.size()));
    EXPECT_GT(rms, 1e-3);
    EXPECT_GT(peak, 1e-2);

    const double relativeDb = error > 0.0 ? 10.0 * std::log10(error / signal) : -400.0;
    const bool bitIdentical = now.hash == ref.hash;
    RecordProperty("difference_db", std::to_string(relativeDb));
    RecordProperty("bit_identical", bitIdentical ? "yes" : "no");
    std::printf("[golden %dx] rms %.6g, difference %.1f dB, bit-identical to the reference render: %s (hash %016llx)\n",
                factor, rms, relativeDb, bitIdentical ? "yes" : "no", static_cast<unsigned long long>(now.hash));
    EXPECT_LT(relativeDb, -120.0) << "the model's output moved away from the reference render";
}

INSTANTIATE_TEST_SUITE_P(Modes, GoldenRender, ::testing::Values(1, 2, 4),
                         [](const ::testing::TestParamInfo<int>& param) { return std::to_string(param.param) + "x"; });

// The input phrase itself is part of the reference: it must be the same on every run.
TEST(GoldenRenderInput, IsDeterministicAndDiffersBetweenChannels)
{
    const std::vector<double> a = makeInput();
    const std::vector<double> b = makeInput();
    ASSERT_EQ(a, b);
    double peak = 0.0, difference = 0.0;
    for (std::size_t i = 0; i < a.size(); i += 2)
    {
        peak = std::fmax(peak, std::fmax(std::fabs(a[i]), std::fabs(a[i + 1])));
        difference = std::fmax(difference, std::fabs(a[i] - a[i + 1]));
    }
    EXPECT_GT(peak, 0.2);
    EXPECT_LT(peak, 1.0);
    EXPECT_GT(difference, 0.1);
}
} // namespace
