#pragma once

#include "processor/PluginProcessor.h"

#include <cmath>
#include <memory>

// Helpers shared by the processor tests.
namespace ProcessorTest
{
// A low host rate keeps preparation and processing cheap where the rate does not matter.
inline constexpr double sampleRate = 8000.0;
inline constexpr int blockSize = 64;

inline std::unique_ptr<VANTORAudioProcessor> makePrepared (double rate = sampleRate, int block = blockSize)
{
    auto processor = std::make_unique<VANTORAudioProcessor>();
    processor->setRateAndBufferSizeDetails (rate, block);
    processor->prepareToPlay (rate, block);
    return processor;
}

// A deterministic guitar-like test signal: a decaying chord with a little noise.
inline float testSignal (int channel, int n)
{
    const double t = n / sampleRate;
    const double chord = 0.3 * std::sin (2.0 * 3.14159265358979 * 110.0 * t)
                         + 0.2 * std::sin (2.0 * 3.14159265358979 * 165.0 * t + channel);
    const double noise = 0.01 * std::sin (n * 12.9898 + channel * 78.233);
    return (float)(chord + noise);
}

inline juce::AudioBuffer<float> signalBlock (int channels, int samples, int startSample)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int n = 0; n < samples; ++n)
            buffer.setSample (c, n, testSignal (c, startSample + n));
    return buffer;
}

inline void process (VANTORAudioProcessor& processor, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
}

inline bool isSilent (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int n = 0; n < buffer.getNumSamples(); ++n)
            if (buffer.getSample (c, n) != 0.0f)
                return false;
    return true;
}

inline float peak (const juce::AudioBuffer<float>& buffer, int channel)
{
    float result = 0.0f;
    for (int n = 0; n < buffer.getNumSamples(); ++n)
        result = std::max (result, std::abs (buffer.getSample (channel, n)));
    return result;
}

// Sets a parameter in its own units, as the host or the editor would.
inline void setParameter (VANTORAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

inline float parameterValue (VANTORAudioProcessor& processor, const char* id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}
} // namespace ProcessorTest
