// Turning a shader into a picture, and a picture into a PNG file.
#pragma once

#include "tools/AssetDrawing.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <functional>

namespace assets
{
// Colour and coverage of the picture at a point (x, y) in pixels.
using Shader = std::function<Px(float, float)>;

// Averages samples x samples evaluations of the shader per pixel (pixel (x, y) covers x..x+1,
// y..y+1) and converts to an 8-bit ARGB image. A small hashed dither hides banding in the dark
// gradients.
juce::Image render(int width, int height, int samples, const Shader& shade, uint32_t seed, bool dither);

// Writes the picture as an 8-bit RGBA PNG file, replacing the file. Returns false on failure.
bool writePng(const juce::Image& image, const juce::File& file);
} // namespace assets
