#pragma once

#include <juce_graphics/juce_graphics.h>

// The faceplate's five colours, shared by every editor source.
namespace palette
{
inline const juce::Colour cream    { 0xffe5d6b8 }; // primary text, lit scale ticks, tooltip background
inline const juce::Colour warmGrey { 0xffa9a292 }; // secondary text, unlit scale ticks
inline const juce::Colour amber    { 0xffeda54a }; // accent: pointers, headings, pilot lamp
inline const juce::Colour sage     { 0xff80b9ad }; // accent of the output knob
inline const juce::Colour ink      { 0xff171b1c }; // popup-menu background, tooltip text
} // namespace palette
