// Loads the built VANTOR.vst3 through JUCE's own VST3 hosting, as a host would.
#include "tests/processor/UnconnectableDisplay.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{
constexpr double hostRate = 22050.0;
constexpr int hostBlock = 64;
// The latency the plug-in reports and delays its output by, in samples, in every mode.
constexpr int pluginLatency = 128;

const char* const expectedNames[] = {
    "Drive",
    "Power",
    "Tone",
    "Presence",
    "Sag",
    "Output",
    "Preamp tube",
    "Power tube",
    "Rectifier",
    "Bias",
    "Negative feedback",
    "Transformer iron",
    "Reservoir capacitance",
    "Preamp coupling capacitance",
    "Oversampling",
};

class Vst3Host : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        format = std::make_unique<juce::VST3PluginFormat>();
        types = std::make_unique<juce::OwnedArray<juce::PluginDescription>>();
        format->findAllTypesForFile (*types, VANTOR_VST3_BUNDLE);
    }

    static void TearDownTestSuite()
    {
        types.reset();
        format.reset();
    }

    static std::unique_ptr<juce::AudioPluginInstance> createInstance()
    {
        if (types->isEmpty())
            return nullptr;

        juce::String error;
        auto instance = format->createInstanceFromDescription (*types->getFirst(), hostRate, hostBlock, error);
        EXPECT_TRUE (error.isEmpty()) << error;
        return instance;
    }

    static void prepare (juce::AudioPluginInstance& instance)
    {
        instance.setPlayConfigDetails (2, 2, hostRate, hostBlock);
        instance.prepareToPlay (hostRate, hostBlock);
    }

    // Processes a signal through the instance in host-sized blocks and returns channel 0.
    static std::vector<float> run (juce::AudioPluginInstance& instance, const std::vector<float>& input)
    {
        std::vector<float> output;
        juce::AudioBuffer<float> buffer (2, hostBlock);
        juce::MidiBuffer midi;

        for (size_t start = 0; start < input.size(); start += hostBlock)
        {
            for (int n = 0; n < hostBlock; ++n)
            {
                const float x = start + (size_t)n < input.size() ? input[start + (size_t)n] : 0.0f;
                buffer.setSample (0, n, x);
                buffer.setSample (1, n, x);
            }
            instance.processBlock (buffer, midi);
            for (int n = 0; n < hostBlock; ++n)
                output.push_back (buffer.getSample (0, n));
        }
        return output;
    }

    static std::vector<float> chord (size_t length)
    {
        std::vector<float> x (length);
        for (size_t n = 0; n < length; ++n)
            x[n] = (float)(0.3 * std::sin (2.0 * 3.14159265358979 * 110.0 * (double)n / hostRate)
                           + 0.2 * std::sin (2.0 * 3.14159265358979 * 220.0 * (double)n / hostRate));
        return x;
    }

    static juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
    {
        for (auto* p : instance.getParameters())
            if (p->getName (100) == name)
                return p;
        return nullptr;
    }

    static std::unique_ptr<juce::VST3PluginFormat> format;
    static std::unique_ptr<juce::OwnedArray<juce::PluginDescription>> types;
};

std::unique_ptr<juce::VST3PluginFormat> Vst3Host::format;
std::unique_ptr<juce::OwnedArray<juce::PluginDescription>> Vst3Host::types;
} // namespace

TEST_F (Vst3Host, DescribesThePlugin)
{
    ASSERT_EQ (types->size(), 1) << VANTOR_VST3_BUNDLE;
    const auto& d = *types->getFirst();
    EXPECT_EQ (d.name, "VANTOR");
    EXPECT_EQ (d.descriptiveName, "VANTOR");
    EXPECT_EQ (d.manufacturerName, "Hollin Audio");
    EXPECT_EQ (d.category, "Fx|Distortion");
    EXPECT_EQ (d.version, "0.1.3");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);
}

TEST_F (Vst3Host, ExposesFifteenParametersAndTheHostBypass)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getName(), "VANTOR");
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_EQ (instance->getTailLengthSeconds(), 2.0);
    // JUCE's VST3 client publishes a program list only for more than one program, so the host
    // sees none here; the processor's single "Current circuit" is checked in the processor tests.

    const auto& parameters = instance->getParameters();
    ASSERT_EQ (parameters.size(), 16);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ (parameters[i]->getName (100), juce::String (expectedNames[i])) << i;

    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass, parameters[15]);
    EXPECT_EQ (bypass->getName (100), "Bypass");

    // Defaults as the host sees them, in the host's normalised units.
    EXPECT_NEAR (parameterNamed (*instance, "Drive")->getValue(), 14.7f / 42.0f, 1e-4f);
    EXPECT_NEAR (parameterNamed (*instance, "Output")->getValue(), 24.0f / 42.0f, 1e-4f);
    EXPECT_EQ (parameterNamed (*instance, "Rectifier")->getCurrentValueAsText(), "GZ34");
    EXPECT_EQ (parameterNamed (*instance, "Drive")->getCurrentValueAsText(), "3.50");

    // Stereo in and out, mono too, nothing else.
    auto layout = instance->getBusesLayout();
    EXPECT_EQ (layout.getMainInputChannelSet(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (layout.getMainOutputChannelSet(), juce::AudioChannelSet::stereo());
}

TEST_F (Vst3Host, ReportsLatencyAndProcessesAudio)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    prepare (*instance);
    EXPECT_EQ (instance->getLatencySamples(), pluginLatency);

    const auto output = run (*instance, chord ((size_t)hostBlock * 40));
    double energyEarly = 0.0, energyLate = 0.0;
    for (size_t n = 0; n < output.size(); ++n)
    {
        ASSERT_TRUE (std::isfinite (output[n])) << n;
        (n < pluginLatency ? energyEarly : energyLate) += (double)output[n] * output[n];
    }
    // Only the amplifier's own idle output comes out before the latency has passed; the chord
    // comes out after it.
    EXPECT_LT (energyEarly, 1e-3);
    EXPECT_GT (energyLate, 1000.0 * energyEarly);
    EXPECT_GT (energyLate, 1e-3);
    instance->releaseResources();
}

TEST_F (Vst3Host, StateSavedAndRestoredThroughTheHost)
{
    auto source = createInstance();
    ASSERT_NE (source, nullptr);
    prepare (*source);

    auto* tone = parameterNamed (*source, "Tone");
    auto* pentode = parameterNamed (*source, "Power tube");
    auto* drive = parameterNamed (*source, "Drive");
    ASSERT_TRUE (tone != nullptr && pentode != nullptr && drive != nullptr);
    tone->setValueNotifyingHost (0.25f);
    pentode->setValueNotifyingHost (1.0f);                       // KT88
    drive->setValueNotifyingHost (0.5f);                         // 21
    run (*source, std::vector<float> ((size_t)hostBlock, 0.0f)); // hands the changes to the processor

    juce::MemoryBlock state;
    source->getStateInformation (state);
    ASSERT_GT (state.getSize(), 9u);

    auto target = createInstance();
    ASSERT_NE (target, nullptr);
    prepare (*target);
    target->setStateInformation (state.getData(), (int)state.getSize());

    EXPECT_NEAR (parameterNamed (*target, "Tone")->getValue(), 0.25f, 1e-4f);
    EXPECT_EQ (parameterNamed (*target, "Power tube")->getCurrentValueAsText(), "KT88");
    EXPECT_EQ (parameterNamed (*target, "Drive")->getCurrentValueAsText(), "5.00");
    EXPECT_NEAR (parameterNamed (*target, "Output")->getValue(), 24.0f / 42.0f, 1e-4f);

    // Saved again from the restored instance, the state carries the same values into a third.
    run (*target, std::vector<float> ((size_t)hostBlock, 0.0f));
    juce::MemoryBlock again;
    target->getStateInformation (again);
    auto third = createInstance();
    ASSERT_NE (third, nullptr);
    third->setStateInformation (again.getData(), (int)again.getSize());

    for (int i = 0; i < 15; ++i)
    {
        const float expected = source->getParameters()[i]->getValue();
        EXPECT_NEAR (target->getParameters()[i]->getValue(), expected, 1e-5f) << expectedNames[i];
        EXPECT_NEAR (third->getParameters()[i]->getValue(), expected, 1e-5f) << expectedNames[i];
    }
}

TEST_F (Vst3Host, BypassedPluginDelaysItsInputByTheLatency)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    prepare (*instance);

    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    bypass->setValueNotifyingHost (1.0f);
    run (*instance, std::vector<float> ((size_t)hostBlock * 4, 0.0f)); // the bypass reaches the plug-in

    std::vector<float> input ((size_t)hostBlock * 8, 0.0f);
    for (size_t n = 0; n < input.size(); ++n)
        input[n] = (float)std::sin (0.05 * (double)n) * 0.5f;
    const auto output = run (*instance, input);

    for (size_t n = 0; n < output.size(); ++n)
        ASSERT_EQ (output[n], n < pluginLatency ? 0.0f : input[n - pluginLatency]) << n;
}

// The test program names an X display that no server answers to (tests/processor/UnconnectableDisplay.h),
// and the loaded plug-in shares its environment: with an instance alive, its message thread running,
// the program sees no screen whatever display it was started with, and goes on working when that
// display's server goes away (tests/display/display_goes_away.sh takes it away at the hold).
TEST_F (Vst3Host, LoadsAndProcessesWithNoScreenReachable)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    prepare (*instance);
    EXPECT_TRUE (juce::Desktop::getInstance().getDisplays().displays.isEmpty());
    vantortest::holdForDisplayLoss();

    const auto output = run (*instance, chord ((size_t)hostBlock * 8));
    EXPECT_TRUE (std::all_of (output.begin(), output.end(), [] (float y) { return std::isfinite (y); }));
    instance->releaseResources();
}
