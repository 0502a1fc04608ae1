/*
 * Runs the processor's lifecycle around the parameter tree and the circuit engine. The constructor
 * builds matching stereo buses and the parameter tree, then caches each parameter's raw value
 * pointer and its default in real units by layout index. prepareToPlay reads a parameter snapshot,
 * keeping the factory settings if a state replacement interrupts the read, then sets up the
 * engine, clears the bypass delay and marks the processor prepared. releaseResources clears that
 * mark and zeroes the editor's meters. reset only raises a flag, and the program interface exposes
 * one fixed program.
 */
#include "processor/PluginProcessor.h"

#include "editor/PluginEditor.h"

VANTORAudioProcessor::VANTORAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameters (*this, nullptr, juce::Identifier ("VantorState"), createParameterLayout())
{
    // Reported here already, so the host knows the latency before any preparation.
    setLatencySamples (latencySamples);

    // The index i is the layout position, so both tables line up with the ParameterIndex values.
    for (size_t i = 0; i < vantorParameterIds.size(); ++i)
    {
        const juce::String id (vantorParameterIds[i]);
        // Cached per index, so the parameters can be read by position without looking up an id.
        rawParameterValues[i] = parameters.getRawParameterValue (id);
        auto* parameter = parameters.getParameter (id);
        // getDefaultValue is normalised to 0..1, so it is mapped back into the parameter's own
        // range to keep the default in real units.
        parameterDefaults[i] = parameter->convertFrom0to1 (parameter->getDefaultValue());
    }
}

VANTORAudioProcessor::~VANTORAudioProcessor() = default;

const juce::String VANTORAudioProcessor::getName() const
{
    return "VANTOR";
}

vantor::CircuitSettings VANTORAudioProcessor::fallbackSettings() noexcept
{
    return vantor::defaultCircuitSettings;
}

void VANTORAudioProcessor::prepareToPlay (double sampleRate, int /*maximumExpectedSamplesPerBlock*/)
{
    auto settings = fallbackSettings();
    int factor = fallbackOversamplingFactor;
    // On failure (a state replacement is running) the fallback stays; the next processed block
    // sees the new generation and resets the engine with the real values.
    readParameterSnapshot (settings, factor, appliedStateGeneration);

    engine.setSettings (settings, factor);
    engine.prepare (sampleRate, getTotalNumInputChannels());
    ++engineResetCount;

    // Cleared so that samples from before this preparation never come out of the bypassed path.
    for (auto& channel : bypassDelay)
        channel.fill (0.0f);
    bypassDelayIndex = 0;

    setLatencySamples (latencySamples);
    // The engine has just been prepared, so any reset request made before this point is dropped.
    resetRequested.store (false);
    prepared.store (true, std::memory_order_relaxed);
}

void VANTORAudioProcessor::releaseResources()
{
    prepared.store (false, std::memory_order_relaxed);
    outputLevel.store (0.0f, std::memory_order_relaxed);
    supplyVoltage.store (0.0f, std::memory_order_relaxed);
    outputPairCurrent.store (0.0f, std::memory_order_relaxed);
}

void VANTORAudioProcessor::reset()
{
    // Only a flag is set and the engine is left untouched here, which is why any thread may call
    // this.
    resetRequested.store (true, std::memory_order_release);
}

double VANTORAudioProcessor::getTailLengthSeconds() const
{
    return 2.0;
}

bool VANTORAudioProcessor::acceptsMidi() const
{
    return false;
}

bool VANTORAudioProcessor::producesMidi() const
{
    return false;
}

juce::AudioProcessorEditor* VANTORAudioProcessor::createEditor()
{
    return new VANTORAudioProcessorEditor (*this);
}

bool VANTORAudioProcessor::hasEditor() const
{
    return true;
}

int VANTORAudioProcessor::getNumPrograms()
{
    return 1;
}

int VANTORAudioProcessor::getCurrentProgram()
{
    return 0;
}

void VANTORAudioProcessor::setCurrentProgram (int /*index*/) {}

const juce::String VANTORAudioProcessor::getProgramName (int /*index*/)
{
    return "Current circuit";
}

void VANTORAudioProcessor::changeProgramName (int /*index*/, const juce::String& /*newName*/) {}

bool VANTORAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();

    // Unequal layouts are refused first, so only mono to mono or stereo to stereo gets through.
    if (input != output)
        return false;

    return output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo();
}

// The framework's factory hook.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VANTORAudioProcessor();
}
