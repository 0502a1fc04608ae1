#pragma once

namespace vantor
{
// Version of the circuit model library; follows the product version.
inline constexpr const char* circuitModelVersion = "0.1.3";
}
