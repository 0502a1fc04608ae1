// main() of the VST3 interface tests: the module's JUCE connects to the X server DISPLAY names as soon
// as a plug-in instance exists, so DISPLAY names none first (tests/processor/UnconnectableDisplay.h).
#include "tests/processor/UnconnectableDisplay.h"

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    vantortest::useUnconnectableDisplay();
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
