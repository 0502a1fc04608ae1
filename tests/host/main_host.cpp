// main() of the host tests: JUCE's GUI and message manager stay initialised for the whole run. The
// loaded plug-in shares the program's environment, so neither side reaches an X server
// (tests/processor/UnconnectableDisplay.h).
#include "tests/processor/UnconnectableDisplay.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

int main (int argc, char** argv)
{
    vantortest::useUnconnectableDisplay();
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
