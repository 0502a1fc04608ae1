#include "circuit/ComponentTables.h"

namespace vantor
{
// The tables are header constants; this unit checks their shape at compile time.
static_assert(triodeSpecs[0].mu == 110.038175, "12AX7 row");
static_assert(pentodeSpecs[3].kg2 == 16654535.107366, "KT88 row");
static_assert(outputTransformerSpecs[3].saturationFluxLinkage == outputTransformerSpecs[0].saturationFluxLinkage,
              "KT88 uses the EL34 transformer");
static_assert(rectifierSpecs[2].sourceResistance == 230, "5U4G row");
} // namespace vantor
