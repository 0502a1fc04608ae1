/*
 * Runs prepared amp circuits through extreme settings and a deliberately abusive input signal,
 * then checks that the output stays finite and within ±16 and that the internal state stays within
 * its stated bounds. corners() builds named settings, abuse() builds the input, and hammer() feeds
 * that input to a copy of an instance. hammer() checks stateWithinBounds periodically, then feeds
 * silence in 50 ms chunks until the output falls below 2e-3. Each corner starts from a copy of one
 * prepared base instance, so every run begins from identical state.
 */
#include "amp_circuit_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace vantor;
using namespace vantor::testing;

namespace
{
// The name only labels the trace; the settings reach the instance through setTargetSettings.
struct Corner
{
    std::string name;
    CircuitSettings settings;
};

// Starts from default-constructed settings, so any field the edit leaves alone keeps its default.
// The plain function pointer means only captureless lambdas can be passed.
CircuitSettings with(void (*edit)(CircuitSettings&))
{
    CircuitSettings s;
    edit(s);
    return s;
}

std::vector<Corner> corners()
{
    // OtherConfigurations takes corners().back() as its harshest case, so "everything" must stay
    // the last entry.
    return {
        { "drive 1", with([](CircuitSettings& s) { s.drive = 1.0; }) },
        { "12AT7", with([](CircuitSettings& s) {
              s.triode = 1;
              s.drive = 1.0;
          }) },
        { "12AU7", with([](CircuitSettings& s) {
              s.triode = 2;
              s.drive = 1.0;
          }) },
        { "6L6GC", with([](CircuitSettings& s) {
              s.pentode = 1;
              s.master = 1.0;
          }) },
        { "EL84", with([](CircuitSettings& s) {
              s.pentode = 2;
              s.master = 1.0;
          }) },
        { "KT88", with([](CircuitSettings& s) {
              s.pentode = 3;
              s.master = 1.0;
          }) },
        { "feedback 1 presence 1", with([](CircuitSettings& s) {
              s.feedback = 1.0;
              s.presence = 1.0;
          }) },
        { "iron 0", with([](CircuitSettings& s) { s.transformer = 0.0; }) },
        { "iron 1", with([](CircuitSettings& s) {
              s.transformer = 1.0;
              s.master = 1.0;
          }) },
        { "sag 1 5U4G", with([](CircuitSettings& s) {
              s.sag = 1.0;
              s.rectifier = 2;
          }) },
        { "silicon", with([](CircuitSettings& s) { s.rectifier = 0; }) },
        { "bias 0", with([](CircuitSettings& s) { s.bias = 0.0; }) },
        { "bias 1", with([](CircuitSettings& s) {
              s.bias = 1.0;
              s.master = 1.0;
          }) },
        { "reservoir 16", with([](CircuitSettings& s) {
              s.reservoirUf = 16.0;
              s.sag = 1.0;
          }) },
        { "coupling 4.7", with([](CircuitSettings& s) { s.couplingNf = 4.7; }) },
        { "coupling 100", with([](CircuitSettings& s) {
              s.couplingNf = 100.0;
              s.drive = 1.0;
          }) },
        { "output top", with([](CircuitSettings& s) {
              s.outputDb = 12.0;
              s.master = 1.0;
              s.drive = 1.0;
          }) },
        { "everything", with([](CircuitSettings& s) {
              s.drive = 1.0;
              s.master = 1.0;
              s.outputDb = 12.0;
              s.feedback = 1.0;
              s.presence = 1.0;
              s.transformer = 1.0;
              s.sag = 1.0;
              s.rectifier = 2;
              s.bias = 1.0;
              s.reservoirUf = 16.0;
              s.couplingNf = 100.0;
              s.pentode = 2;
              s.triode = 2;
              s.tone = 1.0;
          }) },
    };
}

// The signal that hammers the instance: full-scale square waves, noise bursts, then
// non-finite and huge samples scattered through a full-scale signal.
std::vector<double> abuse(double rate)
{
    std::vector<double> x;
    // Truncates seconds to whole samples; at 96 kHz, 0.04 s gives 3840 samples.
    const auto count = [rate](double seconds) { return static_cast<std::size_t>(seconds * rate); };
    for (double f : { 82.0, 1000.0 })
    {
        // Samples per half period. At 96 kHz this is 585 for 82 Hz (96000 / 164 = 585.4) and 48
        // for 1000 Hz. The rate must exceed 2000, or half becomes 0 and the division below fails.
        const std::size_t half = static_cast<std::size_t>(rate / (2.0 * f));
        for (std::size_t i = 0; i < count(0.04); ++i)
            x.push_back((i / half) % 2 == 0 ? 1.0 : -1.0);
    }
    // A fixed seed makes the noise burst the same on every run. The shift keeps 24 bits, and
    // dividing by 2^23 maps them onto [0, 2) before the shift to [-1, 1).
    std::uint32_t seed = 99u;
    for (std::size_t i = 0; i < count(0.04); ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        x.push_back(static_cast<double>(seed >> 8) / 8388608.0 - 1.0);
    }
    const double specials[] = { std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                1e6,
                                -1e6,
                                20.0,
                                -20.0 };
    for (std::size_t i = 0; i < count(0.03); ++i)
    {
        // Every seventh sample takes the next special value in turn, so all seven values appear
        // every 49 samples. The other samples form a full-scale square wave with a 40-sample half
        // period.
        if (i % 7 == 3)
            x.push_back(specials[(i / 7) % 7]);
        else
            x.push_back((i / 40) % 2 == 0 ? 1.0 : -1.0);
    }
    // A run of pure non-finite input.
    for (std::size_t i = 0; i < count(0.005); ++i)
        x.push_back(specials[i % 3]);
    return x;
}

// Everything the circuit states as bounds of its own state.
::testing::AssertionResult stateWithinBounds(const AmpCircuit& a)
{
    // Finiteness is checked first because NaN fails every comparison and would slip through the
    // range checks below.
    if (!allFinite(a.supply))
        return ::testing::AssertionFailure() << "supply not finite";
    // Lower bounds for each B+ node; all four share the 550 upper bound.
    const double lo[4] = { 40.0, 20.0, 10.0, 10.0 };
    for (int k = 0; k < 4; ++k)
        if (a.supply.bPlus[k] < lo[k] || a.supply.bPlus[k] > 550.0)
            return ::testing::AssertionFailure() << "B+" << k + 1 << " = " << a.supply.bPlus[k];
    // Written as a negation so that a NaN bias also fails.
    if (!(a.supply.biasVoltage < 0.0))
        return ::testing::AssertionFailure() << "bias " << a.supply.biasVoltage;

    for (int c = 0; c < a.numChannels; ++c)
    {
        const ChannelCircuitState& s = a.channelStates[c];
        if (!allFinite(s))
            return ::testing::AssertionFailure() << "channel " << c << " state not finite";
        for (const PreampStageState& st : s.stages)
        {
            if (st.plateVoltage < 0.0 || st.plateVoltage > 650.0)
                return ::testing::AssertionFailure() << "preamp plate " << st.plateVoltage;
            if (st.plateCurrent < 0.0 || st.plateCurrent > 0.025)
                return ::testing::AssertionFailure() << "preamp current " << st.plateCurrent;
        }
        // The grid cap current of stage index 1 must stay exactly zero, not just small.
        if (s.stages[1].gridCapCurrent != 0.0)
            return ::testing::AssertionFailure() << "stage-1 grid cap current written";
        if (std::fabs(s.inputNodeVoltage) > 4096.0)
            return ::testing::AssertionFailure() << "input node " << s.inputNodeVoltage;
        // The flux memory may trail the flux by at most 0.0003; the 1 + 1e-12 factor tolerates
        // rounding at the edge of the band.
        if (std::fabs(s.inputFluxMemory - s.inputFlux) > 0.0003 * (1.0 + 1e-12))
            return ::testing::AssertionFailure() << "flux memory outside its band";
        for (int k = 0; k < 2; ++k)
        {
            if (s.inverterPlateCurrent[k] < 0.0 || s.inverterPlateCurrent[k] > 0.012)
                return ::testing::AssertionFailure() << "inverter current " << s.inverterPlateCurrent[k];
            if (s.inverterPlateVoltage[k] < 0.0 || s.inverterPlateVoltage[k] > 650.0)
                return ::testing::AssertionFailure() << "inverter plate " << s.inverterPlateVoltage[k];
            if (s.powerPlateVoltage[k] < 0.0)
                return ::testing::AssertionFailure() << "power plate " << s.powerPlateVoltage[k];
            if (s.powerScreenVoltage[k] < 0.0 || s.powerScreenVoltage[k] > 550.0)
                return ::testing::AssertionFailure() << "screen " << s.powerScreenVoltage[k];
            if (s.powerTransconductance[k] < 0.0)
                return ::testing::AssertionFailure() << "negative power transconductance";
        }
        if (s.biasDrift < -1.0 || s.biasDrift > 2.5)
            return ::testing::AssertionFailure() << "bias drift " << s.biasDrift;
        if (std::fabs(s.heldOutput) > 16.0)
            return ::testing::AssertionFailure() << "held output " << s.heldOutput;
    }
    return ::testing::AssertionSuccess();
}

// Takes the circuit by value, so the caller's instance is untouched. A failed ASSERT returns only
// from hammer, and the test goes on to the next corner.
void hammer(AmpCircuit a, const std::string& label)
{
    SCOPED_TRACE(label);
    const std::vector<double> x = abuse(a.sampleRate);
    // Stays at x.size() unless an output sample is non-finite or exceeds 16 in magnitude.
    std::size_t firstBad = x.size();
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        // The right channel gets the negated input, so both polarities are driven together.
        double l = x[i], r = -x[i];
        a.processSample(l, r);
        if (!(std::isfinite(l) && std::isfinite(r) && std::fabs(l) <= 16.0 && std::fabs(r) <= 16.0))
        {
            firstBad = i;
            break;
        }
        // Checking every 64th sample, plus the final one, limits the cost of the full state scan.
        if (i % 64 == 0 || i + 1 == x.size())
        {
            const auto ok = stateWithinBounds(a);
            ASSERT_TRUE(ok) << "at sample " << i;
        }
    }
    ASSERT_EQ(firstBad, x.size()) << "bad output sample";

    // After the input stops the output falls back to near silence within about 2 s.
    const std::size_t chunk = static_cast<std::size_t>(0.05 * a.sampleRate);
    // Stays negative until some chunk is quiet; the loop condition uses this to stop early.
    double settledAfter = -1.0;
    // At most 44 chunks of 50 ms, i.e. 2.2 s. The result is the end time of the first quiet chunk;
    // if k = 3 is quiet, settledAfter = 0.05 × 4 = 0.2 s.
    for (int k = 0; k < 44 && settledAfter < 0.0; ++k)
    {
        double peak = 0.0;
        for (std::size_t i = 0; i < chunk; ++i)
        {
            double l = 0.0, r = 0.0;
            a.processSample(l, r);
            ASSERT_TRUE(std::isfinite(l) && std::isfinite(r));
            peak = std::fmax(peak, std::fmax(std::fabs(l), std::fabs(r)));
        }
        if (peak < 2e-3)
            settledAfter = 0.05 * (k + 1);
    }
    ASSERT_TRUE(stateWithinBounds(a));
    EXPECT_GT(settledAfter, 0.0) << "output did not return to near silence within 2.2 s";
}
} // namespace

TEST(AmpCircuitRobustness, CornerSettingsStayFiniteBoundedAndRecover)
{
    // Prepared once; each corner copies it so that every corner sees the same starting state.
    const AmpCircuit base = preparedCircuit({ 96000.0, 2, 1, true });
    for (const Corner& c : corners())
    {
        AmpCircuit a = base;
        a.setTargetSettings(c.settings);
        hammer(a, c.name);
    }
}

// The oversampling paths at 2x (divisor 1, no warping, one channel) and at 4x of 48 kHz
// (divisor 2) with the harshest corner.
TEST(AmpCircuitRobustness, OtherConfigurations)
{
    // Relies on "everything" being the last corner.
    const Corner harsh = corners().back();
    for (const CircuitConfig& config :
         { CircuitConfig { 88200.0, 1, 1, false }, CircuitConfig { 192000.0, 1, 2, true } })
    {
        AmpCircuit a = preparedCircuit(config);
        a.setTargetSettings(harsh.settings);
        // The rate is appended to the label so a failure trace shows which configuration failed.
        hammer(a, harsh.name + " at " + std::to_string(config.rate));
    }
}
