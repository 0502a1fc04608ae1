/*
 * Checks that the circuit library reports the expected product version string.
 */
#include "circuit/Version.h"

#include <gtest/gtest.h>

#include <string>

TEST(CircuitLibrary, ReportsTheProductVersion)
{
    EXPECT_EQ(std::string(vantor::circuitModelVersion), "0.1.3");
}
