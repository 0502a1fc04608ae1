// libFuzzer target: arbitrary bytes into setStateInformation. The process aborts (and libFuzzer keeps
// the input) when the loader crashes, hangs, trips a sanitizer, or leaves a parameter with an
// illegal value. One processor serves every input, as in a host that restores many projects.
#include "tests/fuzz/StateLoaderProperty.h"
#include "tests/processor/UnconnectableDisplay.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{
juce::ScopedJuceInitialiser_GUI* juceInitialiser = nullptr;
VANTORAudioProcessor* processor = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Deliberately never destroyed: libFuzzer leaves through exit() from any point.
    vantortest::useUnconnectableDisplay();
    juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    processor = new VANTORAudioProcessor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t> (1 << 30))
        return 0;

    const auto problem = StateLoaderProperty::loadAndCheck (*processor, data, static_cast<int> (size));
    if (! problem.empty())
    {
        std::fprintf (stderr, "state loader property violated: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
