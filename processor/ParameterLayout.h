#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

// Number of parameters the processor exposes.
inline constexpr int vantorNumParameters = 15;

// Parameter identifiers in layout order. The position is also the index into the processor's
// per-parameter tables.
inline constexpr std::array<const char*, vantorNumParameters> vantorParameterIds {
    "drive",     "master", "tone",     "presence",    "sag",       "output",   "triode",      "pentode",
    "rectifier", "bias",   "feedback", "transformer", "reservoir", "coupling", "oversampling"
};

// Positions of the parameters in the layout.
namespace ParameterIndex
{
enum : int
{
    drive = 0,
    master,
    tone,
    presence,
    sag,
    output,
    triode,
    pentode,
    rectifier,
    bias,
    feedback,
    transformer,
    reservoir,
    coupling,
    oversampling
};
}

// Text shown for a "drive" value: the value scaled from 0..42 to 0..10, two decimals.
juce::String driveValueToText (float value, int maximumStringLength);

// Value of a typed "drive" text: the number read from it scaled from 0..10 to 0..42.
float driveTextToValue (const juce::String& text);

// The fifteen parameters of the processor, in layout order.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
