/*
 * Runs the audio thread's side of the processor. Each block takes a snapshot of the parameters,
 * hands it to the circuit engine and processes samples one stereo frame at a time. It then
 * publishes a decaying output peak plus the supply voltage and output-pair current for the editor.
 * An odd generation, or one that changes while the values are read, rejects the snapshot and the
 * block goes silent. A new generation or a reset request resets the engine. A per-channel delay
 * line is fed on every block, so switching to bypass stays continuous.
 */
#include "processor/PluginProcessor.h"

#include "circuit/CircuitTelemetry.h"

#include <algorithm>
#include <cmath>

namespace
{
// Nearest integer, halves to the even neighbour (so 1.5 and 2.5 both give 2), then limited to
// 0..maximum. The value must be finite.
int roundedChoiceIndex (float value, int maximum) noexcept
{
    // In double the floor and the half test are exact. 1.5 gives whole 1 with fraction 0.5, and
    // odd 1 becomes 2; 2.5 stays 2. -0.7 gives -1, which the clamp then raises to 0.
    const double x = static_cast<double> (value);
    double whole = std::floor (x);
    const double fraction = x - whole;

    if (fraction > 0.5 || (fraction == 0.5 && std::fmod (whole, 2.0) != 0.0))
        whole += 1.0;

    return static_cast<int> (std::clamp (whole, 0.0, static_cast<double> (maximum)));
}
} // namespace

bool VANTORAudioProcessor::readParameterSnapshot (vantor::CircuitSettings& settings, int& oversamplingFactor,
                                                  int& generation)
{
    // The generation is read before and after the values. If it is odd or differs afterwards, the
    // snapshot is rejected.
    const int generationBefore = stateGeneration.load();

    if ((generationBefore & 1) != 0)
        return false;

    std::array<float, vantorNumParameters> values;

    for (size_t i = 0; i < values.size(); ++i)
    {
        const float value = rawParameterValues[i]->load();
        // A non-finite raw value is replaced by that parameter's default instead of failing the
        // snapshot.
        values[i] = std::isfinite (value) ? value : parameterDefaults[i];
    }

    if (stateGeneration.load() != generationBefore)
        return false;

    // Outputs are written only after both checks pass, so a failed read leaves the caller's
    // fallbacks untouched.
    generation = generationBefore;

    settings.master = static_cast<double> (values[ParameterIndex::master]);
    settings.tone = static_cast<double> (values[ParameterIndex::tone]);
    settings.presence = static_cast<double> (values[ParameterIndex::presence]);
    settings.sag = static_cast<double> (values[ParameterIndex::sag]);
    settings.bias = static_cast<double> (values[ParameterIndex::bias]);
    settings.feedback = static_cast<double> (values[ParameterIndex::feedback]);
    settings.transformer = static_cast<double> (values[ParameterIndex::transformer]);
    settings.outputDb = static_cast<double> (values[ParameterIndex::output]);
    settings.reservoirUf = static_cast<double> (values[ParameterIndex::reservoir]);
    settings.couplingNf = static_cast<double> (values[ParameterIndex::coupling]);
    settings.triode = roundedChoiceIndex (values[ParameterIndex::triode], vantor::triodeChoiceMaximum);
    settings.pentode = roundedChoiceIndex (values[ParameterIndex::pentode], vantor::pentodeChoiceMaximum);
    settings.rectifier = roundedChoiceIndex (values[ParameterIndex::rectifier], vantor::rectifierChoiceMaximum);
    // The drive parameter holds dB from 0 to driveMaximumDb; the engine takes it as a fraction of
    // that maximum.
    settings.drive = static_cast<double> (values[ParameterIndex::drive]) / vantor::driveMaximumDb;

    // Choice 0, 1, 2 gives factor 1, 2, 4; a larger stored index is clamped to 2 first.
    oversamplingFactor = 1 << roundedChoiceIndex (values[ParameterIndex::oversampling], 2);
    return true;
}

void VANTORAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    juce::ScopedNoDenormals noDenormals;
    midiMessages.clear();

    // Keeps the bypassed path's delay line filled with the latest input, so that switching to
    // bypass continues the signal without a gap.
    pushThroughBypassDelay (buffer, false);

    auto settings = fallbackSettings();
    int factor = fallbackOversamplingFactor;
    int generation = appliedStateGeneration;

    // The snapshot is only attempted once the processor is prepared, and the engine needs at least
    // one channel.
    const bool runEngine = prepared.load (std::memory_order_relaxed)
                           && readParameterSnapshot (settings, factor, generation) && buffer.getNumChannels() > 0;

    if (! runEngine)
    {
        // Silence: the engine, the meters, a pending reset request and the applied generation
        // are left as they are.
        if (! buffer.hasBeenCleared())
            buffer.clear();
        return;
    }

    engine.setSettings (settings, factor);

    // Reading and clearing happen in one step, so each request causes one reset. The silent path
    // returns before this, leaving the request pending.
    const bool wasRequested = resetRequested.exchange (false);

    if (wasRequested || generation != appliedStateGeneration)
    {
        engine.reset();
        ++engineResetCount;
    }

    appliedStateGeneration = generation;

    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    // Channels beyond the inputs carry no input and are cleared before processing.
    for (int channel = getTotalNumInputChannels(); channel < numChannels; ++channel)
        buffer.clear (channel, 0, numSamples);

    float* left = buffer.getWritePointer (0);
    float* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;

    float outputPeak = 0.0f;

    for (int n = 0; n < numSamples; ++n)
    {
        double l = std::isfinite (left[n]) ? static_cast<double> (left[n]) : 0.0;
        // With a mono buffer, right is fed a copy of left and the processed right sample is
        // discarded.
        double r = (right != nullptr && std::isfinite (right[n])) ? static_cast<double> (right[n]) : l;

        engine.processStereoSample (l, r);

        // A non-finite engine result is written as 0, so the block never carries NaN or infinity
        // out.
        left[n] = std::isfinite (l) ? static_cast<float> (l) : 0.0f;
        outputPeak = std::max (outputPeak, std::abs (left[n]));

        if (right != nullptr)
        {
            right[n] = std::isfinite (r) ? static_cast<float> (r) : 0.0f;
            outputPeak = std::max (outputPeak, std::abs (right[n]));
        }
    }

    // Peak hold with per-block decay: a previous level of 1.0 and a block peak of 0.2 publish
    // max(0.9, 0.2) = 0.9.
    const float decayedLevel = outputLevel.load (std::memory_order_relaxed) * 0.9f;
    outputLevel.store (std::max (decayedLevel, outputPeak), std::memory_order_relaxed);

    vantor::CircuitTelemetry telemetry;
    engine.getTelemetry (telemetry);
    supplyVoltage.store (static_cast<float> (telemetry.supplyVoltage), std::memory_order_relaxed);
    // The published current is the output pair's screen current plus its plate current.
    outputPairCurrent.store (static_cast<float> (telemetry.outputPairScreenCurrent + telemetry.outputPairPlateCurrent),
                             std::memory_order_relaxed);
}

void VANTORAudioProcessor::pushThroughBypassDelay (juce::AudioBuffer<float>& buffer, bool writeOutput) noexcept
{
    const int numChannels = std::min (buffer.getNumChannels(), bypassChannels);
    const int numSamples = buffer.getNumSamples();
    int index = bypassDelayIndex;

    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto& line = bypassDelay[static_cast<size_t> (channel)];
        const float* input = buffer.getReadPointer (channel);
        float* output = writeOutput ? buffer.getWritePointer (channel) : nullptr;
        // Every channel starts from the same saved index, so all channels stay aligned in time.
        index = bypassDelayIndex;

        for (int n = 0; n < numSamples; ++n)
        {
            const float delayed = line[static_cast<size_t> (index)];
            // Each slot's old sample is read before it is overwritten, which delays the signal by
            // latencySamples.
            line[static_cast<size_t> (index)] = input[n];

            if (output != nullptr)
                output[n] = delayed;

            index = (index + 1) % latencySamples;
        }
    }

    // With no channels the index still advances by the block length. With latency 64, index 60 and
    // 10 samples, it becomes 6.
    bypassDelayIndex = numChannels > 0 ? index : (bypassDelayIndex + numSamples) % latencySamples;
}

void VANTORAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    midiMessages.clear();
    pushThroughBypassDelay (buffer, true);

    // Output-only channels are cleared, as in processBlock.
    for (int channel = getTotalNumInputChannels(); channel < buffer.getNumChannels(); ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());
}
