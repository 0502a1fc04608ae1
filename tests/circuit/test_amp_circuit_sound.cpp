#include "amp_circuit_test_support.h"

#include "circuit/ComponentTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace vantor;
using namespace vantor::testing;

namespace
{
const CircuitConfig mono96k { 96000.0, 1, 1, true };

double decibels(double x)
{
    return 20.0 * std::log10(x);
}

// Minimal 32-bit float WAV writer (mono), so a person can listen to what the model does.
bool writeFloatWav(const std::string& path, const std::vector<double>& samples, std::uint32_t rate)
{
    std::ofstream f(path, std::ios::binary);
    if (!f)
        return false;
    const auto u32 = [&f](std::uint32_t v) {
        const unsigned char b[4] = { static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                     static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24) };
        f.write(reinterpret_cast<const char*>(b), 4);
    };
    const auto u16 = [&f](std::uint16_t v) {
        const unsigned char b[2] = { static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8) };
        f.write(reinterpret_cast<const char*>(b), 2);
    };
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 4);
    f.write("RIFF", 4);
    u32(4 + 26 + 12 + 8 + dataBytes);
    f.write("WAVE", 4);
    f.write("fmt ", 4);
    u32(18);
    u16(3); // IEEE float
    u16(1);
    u32(rate);
    u32(rate * 4);
    u16(4);
    u16(32);
    u16(0);
    f.write("fact", 4);
    u32(4);
    u32(static_cast<std::uint32_t>(samples.size()));
    f.write("data", 4);
    u32(dataBytes);
    for (double s : samples)
    {
        const float v = static_cast<float>(s);
        std::uint32_t bits;
        static_assert(sizeof(bits) == sizeof(v), "32-bit float");
        std::memcpy(&bits, &v, 4);
        u32(bits);
    }
    return static_cast<bool>(f);
}
} // namespace

// Right after prepare, silence in gives near silence out and the supply stays near its
// settled values.
TEST(AmpCircuitSound, SilenceStaysQuietAfterPrepare)
{
    AmpCircuit a = preparedCircuit();
    const SupplyState settled = a.supply;
    const std::vector<double> y = run(a, silence(0.3, a.sampleRate));
    EXPECT_LT(peakOf(y), 2e-3);
    EXPECT_LT(peakOf(y, y.size() / 2), 1e-3);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(a.supply.bPlus[k], settled.bPlus[k], 10.0) << k;
    EXPECT_NEAR(a.supply.biasVoltage, settled.biasVoltage, 1.0);
}

// The settled idle supply is ordered along the filter chain and sits a little below the
// rectifier's open-circuit voltage, lower for the rectifiers that drop more.
TEST(AmpCircuitSound, SettledSupplyPerRectifier)
{
    double previousB1 = 1e9;
    for (int rectifier = 0; rectifier < 3; ++rectifier)
    {
        CircuitSettings s;
        s.rectifier = rectifier;
        const AmpCircuit a = settledAt(s, mono96k, 1.2);
        const double* b = a.supply.bPlus;
        const double open = pentodeSpec(0).nominalSupplyVoltage + 12.0 - rectifierSpec(rectifier).forwardDrop;
        SCOPED_TRACE(rectifier);
        EXPECT_GT(b[0], b[1]);
        EXPECT_GT(b[1], b[2]);
        EXPECT_GT(b[2], b[3]);
        EXPECT_LT(b[0], open);
        EXPECT_GT(b[0], open - 40.0);
        EXPECT_GT(b[3], 0.7 * b[0]);
        EXPECT_LT(b[0], previousB1);
        previousB1 = b[0];
        EXPECT_LT(a.supply.biasVoltage, -30.0);
        EXPECT_GT(a.supply.biasVoltage, -40.0);
        CircuitTelemetry t;
        a.getTelemetry(t);
        EXPECT_GT(t.outputPairPlateCurrent, 0.02);
        EXPECT_LT(t.outputPairPlateCurrent, 0.2);
    }
}

// A sustained loud low note pulls B+1 down, far more with a 5U4G at sag 1 than with silicon
// at sag 0, and the supply recovers after silence.
TEST(AmpCircuitSound, SagPullsTheSupplyDownAndRecovers)
{
    double drops[2];
    int k = 0;
    for (const bool soft : { true, false })
    {
        CircuitSettings s;
        s.drive = 1.0;
        s.master = 1.0;
        s.rectifier = soft ? 2 : 0;
        s.sag = soft ? 1.0 : 0.0;
        AmpCircuit a = settledAt(s, mono96k, 0.8);
        const double idle = a.supply.bPlus[0];
        double lowest = idle;
        for (double x : sine(1.0, 82.4, 0.3, a.sampleRate))
        {
            double l = x, r = x;
            a.processSample(l, r);
            lowest = std::fmin(lowest, a.supply.bPlus[0]);
        }
        drops[k++] = idle - lowest;
        run(a, silence(1.0, a.sampleRate));
        EXPECT_NEAR(a.supply.bPlus[0], idle, 3.0) << (soft ? "5U4G" : "silicon");
    }
    EXPECT_GT(drops[0], 20.0);
    EXPECT_GT(drops[1], 0.5);
    EXPECT_GT(drops[0], 4.0 * drops[1]);
}

// Negative feedback: a small sine comes out quieter with feedback 1 than with 0; with
// feedback 1 and presence 1 silence stays silent.
TEST(AmpCircuitSound, FeedbackLowersTheGainAndDoesNotOscillate)
{
    double level[2];
    for (int k = 0; k < 2; ++k)
    {
        CircuitSettings s;
        s.feedback = k;
        AmpCircuit a = settledAt(s, mono96k, 0.7);
        const std::vector<double> y = run(a, sine(0.01, 440.0, 0.1, a.sampleRate));
        level[k] = rms(y, y.size() / 2);
    }
    EXPECT_LT(level[1], 0.7 * level[0]);
    EXPECT_GT(level[1], 0.0);

    CircuitSettings s;
    s.feedback = 1.0;
    s.presence = 1.0;
    s.tone = 1.0;
    AmpCircuit a = settledAt(s, mono96k, 0.7);
    // A click, then silence: the response must die away.
    std::vector<double> x = silence(0.5, a.sampleRate);
    x[10] = 0.5;
    const std::vector<double> y = run(a, x);
    EXPECT_TRUE(std::isfinite(peakOf(y)));
    const std::size_t tail = y.size() - y.size() / 5;
    EXPECT_LT(peakOf(y, tail), 1e-3);
    EXPECT_LT(peakOf(y, tail), 0.1 * peakOf(y, 0, y.size() / 5) + 1e-9);
}

// With feedback exactly 0 presence has no path to the output: two forks that differ only in
// presence give bit-identical outputs.
TEST(AmpCircuitSound, PresenceIsSilentWithoutFeedback)
{
    CircuitSettings s;
    s.feedback = 0.0;
    s.drive = 0.6;
    const AmpCircuit base = settledAt(s, mono96k, 0.7);
    ASSERT_EQ(base.currentSettings.feedback, 0.0);
    AmpCircuit a = base;
    AmpCircuit b = base;
    s.presence = 0.0;
    a.setTargetSettings(s);
    s.presence = 1.0;
    b.setTargetSettings(s);
    const std::vector<double> x = pluckedPhrase(0.15, base.sampleRate, 0.8);
    const std::vector<double> ya = run(a, x);
    const std::vector<double> yb = run(b, x);
    EXPECT_NE(a.currentSettings.presence, b.currentSettings.presence);
    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ(ya[i], yb[i]) << i;
    EXPECT_GT(peakOf(ya), 1e-3);

    // With feedback the same presence change is audible.
    AmpCircuit c = base;
    AmpCircuit d = base;
    s.feedback = 1.0;
    s.presence = 0.0;
    c.setTargetSettings(s);
    s.presence = 1.0;
    d.setTargetSettings(s);
    const std::vector<double> yc = run(c, x);
    const std::vector<double> yd = run(d, x);
    double difference = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i)
        difference = std::fmax(difference, std::fabs(yc[i] - yd[i]));
    EXPECT_GT(difference, 1e-4);
}

// Level compensation in mode 2 keeps the level of a small sine nearly independent of drive;
// without it the level follows the drive taper.
TEST(AmpCircuitSound, LevelCompensationFlattensDrive)
{
    double spread[3] = { 0.0, 0.0, 0.0 };
    for (int mode : { 0, 2 })
    {
        double lo = 1e9, hi = -1e9;
        for (double drive : { 0.0, 0.25, 0.5, 0.75, 1.0 })
        {
            CircuitSettings s;
            s.drive = drive;
            s.compensationMode = mode;
            AmpCircuit a = settledAt(s, mono96k, 0.35);
            const std::vector<double> y = run(a, sine(0.1, 440.0, 0.05, a.sampleRate));
            const double level = decibels(rms(y, y.size() / 2));
            lo = std::fmin(lo, level);
            hi = std::fmax(hi, level);
        }
        spread[mode] = hi - lo;
    }
    EXPECT_GT(spread[0], 15.0);
    EXPECT_LT(spread[2], 3.0);
    EXPECT_LT(spread[2], 0.25 * spread[0]);
}

// A guitar-like phrase through an instance at 96 kHz gives a plausible amplified output; the
// result is written next to the test for a person to listen to.
TEST(AmpCircuitSound, GuitarPhraseAtNinetySixKilohertz)
{
    AmpCircuit a = preparedCircuit(mono96k);
    CircuitSettings s;
    s.drive = 0.6;
    s.master = 0.6;
    a.setTargetSettings(s);
    const std::vector<double> x = pluckedPhrase(2.0, a.sampleRate, 0.5);
    const std::vector<double> y = run(a, x);

    for (double v : y)
        ASSERT_TRUE(std::isfinite(v));
    const double peak = peakOf(y);
    const double level = rms(y);
    EXPECT_GT(peak, 0.01);
    EXPECT_LT(peak, 1.0);
    EXPECT_GT(decibels(level), -45.0);
    EXPECT_LT(decibels(level), -3.0);
    // A guitar amplifier: the output follows the notes, it is not a constant hum.
    EXPECT_GT(rms(y, 0, y.size() / 8), 1e-3);
    // The tail of the last note has decayed compared to the loudest part.
    EXPECT_LT(rms(y, y.size() - y.size() / 40), peak);

    EXPECT_TRUE(writeFloatWav("amp_circuit_guitar_96k.wav", y, 96000));
    EXPECT_TRUE(writeFloatWav("amp_circuit_guitar_96k_dry.wav", x, 96000));
}
