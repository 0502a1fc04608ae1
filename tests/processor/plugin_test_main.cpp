// main() of every test program linked with the plug-in's shared code: JUCE's GUI and message
// manager stay initialised for the whole run, so tests can create processors, parameter trees
// and editors (no display is needed for that, and none is reachable: UnconnectableDisplay.h).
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
