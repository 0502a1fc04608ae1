#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "circuit/CircuitEngine.h"
#include "circuit/CircuitSettings.h"
#include "processor/ParameterLayout.h"

#include <array>
#include <atomic>
#include <cstdint>

// The audio processor of the VST3 plug-in and the standalone program.
class VANTORAudioProcessor : public juce::AudioProcessor
{
public:
    VANTORAudioProcessor();
    ~VANTORAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;

    // While the host bypasses the plug-in the input comes out delayed by the reported latency,
    // so that toggling bypass keeps the signal in time.
    using juce::AudioProcessor::processBlockBypassed;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    // Asks for an engine reset at the next processed block; safe from any thread.
    void reset() override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Reads the fifteen parameters into a settings record and an oversampling factor (1, 2 or 4)
    // without a lock. Returns false, touching none of the three outputs, when the parameter
    // state was being replaced during the read.
    bool readParameterSnapshot (vantor::CircuitSettings& settings, int& oversamplingFactor, int& generation);

    // The state generation counter: even while no state replacement runs, odd during one.
    int getStateGeneration() const noexcept { return stateGeneration.load(); }

    // Number of engine resets done by processed blocks and preparations (diagnostics, read on
    // the thread that processes).
    std::uint64_t getEngineResetCount() const noexcept { return engineResetCount; }

    // The circuit engine, for inspection on the thread that processes.
    const vantor::CircuitEngine& getEngine() const noexcept { return engine; }

    bool isPrepared() const noexcept { return prepared.load (std::memory_order_relaxed); }

    // Latency of the circuit engine, reported to the host, in samples.
    static constexpr int latencySamples = vantor::CircuitEngine::latencySamples;

    // The parameter tree; the editor binds its controls to it.
    juce::AudioProcessorValueTreeState parameters;

    // Values for the editor, written by the audio thread at the end of every processed block and
    // read without a lock (relaxed loads).
    std::atomic<float> outputLevel { 0.0f };       // decaying output peak, linear full scale
    std::atomic<float> supplyVoltage { 0.0f };     // supply voltage of the active model, volts
    std::atomic<float> outputPairCurrent { 0.0f }; // screen plus plate current of the output pair, amperes

private:
    // Settings used when no parameter snapshot can be read: the circuit's factory settings.
    static vantor::CircuitSettings fallbackSettings() noexcept;
    static constexpr int fallbackOversamplingFactor = 2;

    std::array<std::atomic<float>*, vantorNumParameters> rawParameterValues {};
    std::array<float, vantorNumParameters> parameterDefaults {};

    vantor::CircuitEngine engine;

    std::atomic<bool> resetRequested { true };
    std::atomic<int> stateGeneration { 0 };
    int appliedStateGeneration = 0;
    std::atomic<bool> prepared { false };

    std::uint64_t engineResetCount = 0;

    // Delay line of the bypassed path: the last latencySamples input samples of each channel.
    static constexpr int bypassChannels = 2;
    std::array<std::array<float, latencySamples>, bypassChannels> bypassDelay {};
    int bypassDelayIndex = 0;
    void pushThroughBypassDelay (juce::AudioBuffer<float>& buffer, bool writeOutput) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VANTORAudioProcessor)
};
