#pragma once

#include "processor/PluginProcessor.h"

#include <cmath>
#include <string>

// The property the state loader must keep whatever bytes it is given: afterwards every parameter
// holds a legal value (finite, inside its range, on its interval; a whole index for a choice), the
// state generation is even, and saving and loading again changes nothing.
namespace StateLoaderProperty
{
// Returns a description of the first illegal parameter value, or an empty string.
inline std::string findIllegalParameter (VANTORAudioProcessor& processor)
{
    for (auto* base : processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (base);
        if (parameter == nullptr)
            return "a parameter that is not ranged";

        const auto id = parameter->getParameterID();
        const float raw = processor.parameters.getRawParameterValue (id)->load();
        const auto& range = parameter->getNormalisableRange();
        const float normalised = parameter->getValue();
        const std::string name = id.toStdString();

        if (! std::isfinite (raw))
            return name + " is not finite";
        if (raw < range.start || raw > range.end)
            return name + " = " + std::to_string (raw) + " lies outside its range";
        const float legal = range.snapToLegalValue (raw);
        if (std::abs (legal - raw) > 1.0e-4f * (range.end - range.start))
            return name + " = " + std::to_string (raw) + " is not on its interval";
        if (! std::isfinite (normalised) || normalised < 0.0f || normalised > 1.0f)
            return name + " has the normalised value " + std::to_string (normalised);
    }

    if ((processor.getStateGeneration() & 1) != 0)
        return "the state generation is odd after the load";

    return {};
}

// Loads the bytes, checks the parameters, then saves, loads the saved state back and checks that
// no value moved. Returns a description of the first violation, or an empty string.
inline std::string loadAndCheck (VANTORAudioProcessor& processor, const void* data, int size)
{
    processor.setStateInformation (data, size);

    if (auto problem = findIllegalParameter (processor); ! problem.empty())
        return problem;

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    float before[64] = {};
    const auto& all = processor.getParameters();
    for (int i = 0; i < all.size() && i < 64; ++i)
        before[i] = all[i]->getValue();

    const int generation = processor.getStateGeneration();
    processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    if (processor.getStateGeneration() != generation + 2)
        return "the processor's own saved state was not accepted";

    for (int i = 0; i < all.size() && i < 64; ++i)
        if (std::abs (all[i]->getValue() - before[i]) > 1.0e-6f)
            return all[i]->getName (64).toStdString() + " changed when its own saved state was loaded again";

    return findIllegalParameter (processor);
}
} // namespace StateLoaderProperty
