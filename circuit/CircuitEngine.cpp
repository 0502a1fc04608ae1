/*
 * Turns each host sample into model output by running one of three oversampled instances: the
 * input is sanitised, passed through the active instance together with the shared alignment delay
 * line, and scaled by a fade gain. Requested settings are stored at once, but the valve and
 * rectifier choices and the instance index change only at prepare, at reset, or when the fade
 * reaches zero. isSettled compares the active choices with the requested ones and so decides
 * whether the fade falls or climbs. Until prepare has run, processStereoSample outputs silence.
 */
#include "circuit/CircuitEngine.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>

namespace vantor
{
namespace
{
// A non-finite sample becomes 0, and a finite one is clamped to ±32. For example, 40.0 becomes
// 32.0 and -0.5 passes unchanged.
double sanitiseInput(double value)
{
    if (!std::isfinite(value))
        return 0.0;
    return std::min(std::max(value, -32.0), 32.0);
}
} // namespace

CircuitEngine::CircuitEngine() = default;

void CircuitEngine::setSettings(const CircuitSettings& requested, int oversamplingFactor)
{
    settings = requested;

    // Before prepare there is no audio to fade, so the requested choices are taken at once. After
    // prepare they wait for the bottom of the fade.
    if (!prepared)
    {
        activeTriode = settings.triode;
        activePentode = settings.pentode;
        activeRectifier = settings.rectifier;
    }

    applySettings();

    // Maps 4 to instance 2 and 2 to instance 1. Every other factor maps to instance 0.
    requestedInstance = oversamplingFactor == 4 ? 2 : (oversamplingFactor == 2 ? 1 : 0);

    if (!prepared)
        activeInstance = requestedInstance;
}

void CircuitEngine::applySettings()
{
    // Works on a copy so the stored request keeps the requested choices. The instances get the
    // active choices until the fade switches them.
    CircuitSettings running = settings;
    running.triode = activeTriode;
    running.pentode = activePentode;
    running.rectifier = activeRectifier;

    for (Instance& instance : instances)
        instance.circuit.setTargetSettings(running);
}

void CircuitEngine::prepare(double hostSampleRate, int numInputChannels)
{
    if (!std::isfinite(hostSampleRate))
        sampleRate = 48000.0;
    else
        sampleRate = std::min(std::max(hostSampleRate, 8000.0), 192000.0);

    const int channels = std::min(std::max(numInputChannels, 1), 2);

    activeTriode = settings.triode;
    activePentode = settings.pentode;
    activeRectifier = settings.rectifier;

    numChannels = channels;

    for (int i = 0; i < numInstances; ++i)
    {
        Instance& instance = instances[i];
        instance.designResamplers(i);
        instance.circuit.setTargetSettings(settings);
        // Instance 1 gets divisor 2 and the others get 1. Only instance 2 runs without prewarp.
        instance.circuit.powerStepDivisor = i == 1 ? 2 : 1;
        instance.circuit.prewarp = i != 2;
    }

    // The three instances share nothing, so they warm up side by side: instances 1 and 2 on
    // threads of their own, instance 0 on the calling thread. Each warm-up gives the same state
    // whichever thread runs it; if a thread cannot be started, that instance is prepared here.
    const double rate = sampleRate;
    const auto prepareInstance = [this, rate, channels](int i) {
        // Instance 0 runs at twice the host rate, and instances 1 and 2 at four times it.
        instances[i].circuit.prepare((i == 0 ? 2.0 : 4.0) * rate, channels);
    };
    // Default-constructed threads are not joinable. The join loop therefore skips any slot whose
    // thread failed to start and whose instance was prepared inline.
    std::thread helpers[numInstances - 1];
    for (int i = 1; i < numInstances; ++i)
    {
        try
        {
            helpers[i - 1] = std::thread(prepareInstance, i);
        }
        catch (const std::system_error&)
        {
            prepareInstance(i);
        }
    }
    prepareInstance(0);
    for (std::thread& helper : helpers)
        if (helper.joinable())
            helper.join();

    prepared = true;
    // Spreads the fade over 5 ms of host samples. At 48000 Hz this is 240 samples with a step of
    // 1/240, and at 8000 Hz it is 40 samples.
    fadeStep = 1.0 / std::max(0.005 * sampleRate, 1.0);

    // Runs after prepared is set, so the reset adopts the requested instance and full gain.
    reset();
}

void CircuitEngine::reset()
{
    activeTriode = settings.triode;
    activePentode = settings.pentode;
    activeRectifier = settings.rectifier;

    for (Instance& instance : instances)
    {
        instance.circuit.reset();
        instance.circuit.setTargetSettings(settings);
        instance.clearResamplers();
    }

    for (auto& row : delayLine)
        std::fill(std::begin(row), std::end(row), 0.0);
    delayIndex = 0;

    activeInstance = requestedInstance;
    // Full gain here means reset switches without a fade.
    fadeGain = 1.0;
}

bool CircuitEngine::isSettled() const
{
    return activeInstance == requestedInstance && activeTriode == settings.triode && activePentode == settings.pentode
           && activeRectifier == settings.rectifier;
}

void CircuitEngine::processStereoSample(double& left, double& right)
{
    if (!prepared)
    {
        left = 0.0;
        right = 0.0;
        return;
    }

    left = sanitiseInput(left);
    // With one input channel, the right side mirrors the sanitised left sample.
    right = numChannels == 1 ? left : sanitiseInput(right);

    if (isSettled())
    {
        fadeGain = std::min(fadeGain + fadeStep, 1.0);
    }
    else
    {
        // Clamping at 0 makes the equality below exact. From full gain at 48000 Hz, it is reached
        // after 240 samples.
        fadeGain = std::max(fadeGain - fadeStep, 0.0);

        if (fadeGain == 0.0)
        {
            // Bottom of the fade: switch while the output is silent.
            if (activeInstance != requestedInstance)
            {
                activeInstance = requestedInstance;
                Instance& incoming = instances[activeInstance];
                incoming.clearResamplers();
                incoming.circuit.reset();
                for (auto& row : delayLine)
                    std::fill(std::begin(row), std::end(row), 0.0);
                delayIndex = 0;
            }

            activeTriode = settings.triode;
            activePentode = settings.pentode;
            activeRectifier = settings.rectifier;
            // The choices are pushed to every instance even when only the oversampling choice
            // changed.
            applySettings();
        }
    }

    instances[activeInstance].processHostFrame(activeInstance, delayLine, delayIndex, left, right);

    // The gain is applied after processing, so the active instance keeps running while the output
    // is silent.
    left *= fadeGain;
    right *= fadeGain;
}

void CircuitEngine::setChannelMirroring(bool enabled)
{
    for (Instance& instance : instances)
        instance.circuit.setChannelMirroring(enabled);
}

void CircuitEngine::getTelemetry(CircuitTelemetry& telemetry) const
{
    instances[activeInstance].circuit.getTelemetry(telemetry);
}
} // namespace vantor
