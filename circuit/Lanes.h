#pragma once

// Kernels written once for L independent problems side by side ("lanes"): the scalar form is the
// one-lane instance, the pair form the two-lane one. Every loop over the lanes is unrolled
// completely, so each lane's values stay in registers as in hand-interleaved code; the arithmetic
// of each lane is the same whatever L is.
#define VANTOR_UNROLL_LANES _Pragma("GCC unroll 4")
