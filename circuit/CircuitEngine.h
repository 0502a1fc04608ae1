#pragma once

#include "circuit/AmpCircuit.h"
#include "circuit/CircuitSettings.h"
#include "circuit/CircuitTelemetry.h"
#include "circuit/OversampledCircuit.h"

#include <cstdint>

namespace vantor
{
// The amplifier model as the processor sees it: three complete model instances, one per oversampling
// choice (0 "1x", 1 "2x", 2 "4x"), each behind its own resamplers. Only the active instance runs. A change
// of oversampling choice, preamp valve, power valve or rectifier fades the output to silence over about
// 5 ms, switches at the bottom and fades back in; reset() switches at once. Every path delays the signal
// by exactly 128 host samples.
//
// Call order: setSettings then prepare when preparing; per block setSettings, reset when needed,
// processStereoSample per sample, getTelemetry. Not thread-safe. All of the engine's state lives in
// the object itself: setSettings, applySettings, reset, processStereoSample, setChannelMirroring and
// getTelemetry allocate nothing, take no lock and start no thread. prepare is the exception, for
// the host's preparation and not for the audio thread: it warms instances 1 and 2 up on two threads
// that it starts and joins before it returns, and starting a thread allocates (the thread's record
// and its stack).
class CircuitEngine
{
public:
    using Instance = OversampledCircuit<AmpCircuit>;
    static constexpr int numInstances = 3;
    static constexpr int latencySamples = oversampledLatencySamples;

    CircuitEngine();

    // Takes the requested settings and the oversampling factor (1, 2 or 4; anything else counts as 1).
    void setSettings(const CircuitSettings& requested, int oversamplingFactor);

    // Passes the requested settings, with the active valve and rectifier choices in place of the
    // requested ones, to all three instances.
    void applySettings();

    // Designs the resamplers and prepares the three instances for a host rate (non-finite gives 48000,
    // otherwise clamped to 8000..192000) and a channel count (clamped to 1..2), then resets. Starts
    // and joins two helper threads (one on this thread instead when a thread cannot be started).
    void prepare(double hostSampleRate, int numInputChannels);

    // Returns every instance to its settled state and adopts the requested configuration at once.
    void reset();

    // Processes one host sample in place.
    void processStereoSample(double& left, double& right);

    // Allows or forbids running one channel for both while the two carry the same signal from the
    // same state (allowed by default). The output is bit for bit the same either way; forbidding it
    // only makes the engine compute both channels, for comparison.
    void setChannelMirroring(bool enabled);

    // Telemetry of the active instance.
    void getTelemetry(CircuitTelemetry& telemetry) const;

    // Read access to the engine state.
    const Instance& getInstance(int index) const { return instances[index]; }
    const CircuitSettings& getSettings() const { return settings; }
    int getActiveTriode() const { return activeTriode; }
    int getActivePentode() const { return activePentode; }
    int getActiveRectifier() const { return activeRectifier; }
    std::uint64_t getDelayIndex() const { return delayIndex; }
    double getDelayLineValue(int channel, int position) const { return delayLine[channel][position]; }
    double getSampleRate() const { return sampleRate; }
    double getFadeGain() const { return fadeGain; }
    double getFadeStep() const { return fadeStep; }
    int getNumChannels() const { return numChannels; }
    int getActiveInstance() const { return activeInstance; }
    int getRequestedInstance() const { return requestedInstance; }
    bool isPrepared() const { return prepared; }

private:
    bool isSettled() const;

    Instance instances[numInstances];
    double delayLine[2][alignmentDelayLength] = {};
    CircuitSettings settings {};
    std::int32_t activeTriode = 0;
    std::int32_t activePentode = 0;
    std::int32_t activeRectifier = 1;
    std::uint64_t delayIndex = 0;
    double sampleRate = 48000.0;
    double fadeGain = 1.0;
    double fadeStep = 1.0 / 240.0;
    std::int32_t numChannels = 2;
    std::int32_t activeInstance = 0;
    std::int32_t requestedInstance = 0;
    bool prepared = false;
};
} // namespace vantor
