#pragma once

#include <array>

namespace vantor
{
// Vacuum permeability 4*pi*1e-7 H/m.
inline constexpr double vacuumPermeability = 1.2566370614359173e-06;

// Core material constants shared by every output transformer (Jiles-Atherton model).
inline constexpr double coreSaturationMagnetisation = 1615422.6723827375; // A/m, 2.03 T / mu0
inline constexpr double coreAnhystereticShape = 62.57820214620253;        // A/m
inline constexpr double corePinning = 230.9606946152952;                  // A/m
inline constexpr double coreReversibility = 0.8151151120819599;
inline constexpr double coreInterdomainCoupling = 9.737645707546092e-05;
inline constexpr double coreEddyCoefficient = 0.01265625; // A*s/(m*T)

// Initial relative permeability of the core law with the constants above.
inline constexpr double coreInitialPermeability = 22126.275947581064;

// Saturation flux linkage of each output transformer divided by 1.7255 T (N*A in V*s/T at
// iron factor 2.7), per power valve 0 EL34, 1 6L6GC, 2 EL84, 3 KT88.
inline constexpr double coreFluxLinkagePerTesla[4] = {
    0.8539486831643003,
    0.9860550043465663,
    0.7071364821790787,
    0.8539486831643003,
};

// Limit on magnetisation evaluations of one field solve.
inline constexpr int coreMaxEvaluations = 48;

// Constants of one output-transformer core.
struct TransformerCore
{
    double turns = 1000.0;                                        // N
    double area = 0.001;                                          // A, m^2
    double pathLength = 0.25;                                     // l, m
    double airGap = 0.0;                                          // g, m
    double saturationMagnetisation = coreSaturationMagnetisation; // Ms, A/m
    double anhystereticShape = coreAnhystereticShape;             // a, A/m
    double pinning = corePinning;                                 // k, A/m
    double reversibility = coreReversibility;                     // c
    double interdomainCoupling = coreInterdomainCoupling;         // alpha
    double eddyCoefficient = coreEddyCoefficient;                 // ke
};

// Magnetic state of one channel's core.
struct CoreState
{
    double flux = 0.0;                      // lambda, V*s
    double fieldStrength = 0.0;             // H, A/m
    double magnetisation = 0.0;             // M, A/m
    double irreversibleMagnetisation = 0.0; // Mirr, A/m
};

struct CoreStepResult
{
    double current = 0.0;      // primary magnetising current, A, eddy term included
    double currentSlope = 0.0; // d current / d lambda, A/(V*s)
    CoreState state;
};

struct CoreMagnetisationResult
{
    double magnetisation;             // M
    double irreversibleMagnetisation; // Mirr
    double slope;                     // dM/dHe
};

// Per-core, per-step factors of a core evaluation (reciprocals of its fixed divisors).
struct CoreStepConstants
{
    double inverseFluxArea; // 1 / (N A)
    double inverseTurns;    // 1 / N
    double gapOverMu0;      // g / mu0
    double staticScale;     // 1 / (N^2 A)
    double eddyPerStep;     // Ge / step
    double eddyConductance; // Ge
    double inverseHalfStep; // 1 / halfStep (transformerPrimary)
    double inverseStep;     // 1 / step
};

CoreStepConstants coreStepConstants(const TransformerCore& core, double step, double halfStep);

// Everything transformerPrimary reads besides the flux.
struct TransformerPrimaryContext
{
    CoreState state;              // state of the last accepted power step
    TransformerCore core;         // core of the active power valve
    double step = 0.0;            // power step in seconds
    double previousFlux = 0.0;    // primary flux linkage after the last accepted power step
    double halfStep = 0.0;        // integration half step of the primary flux
    double previousVoltage = 0.0; // primary voltage of the last accepted power step

    // The core solve's starting evaluation (the magnetisation at the previous effective field)
    // depends only on state and core: prepareTransformerPrimary computes it once for all the
    // evaluations of a power step. Optional; without it every evaluation computes it again.
    bool startReady = false;
    CoreMagnetisationResult start = {};
    CoreStepConstants constants = {};
};

// Fills the context's starting evaluation; call after state and core are final.
void prepareTransformerPrimary(TransformerPrimaryContext& context);

struct LangevinResult
{
    double value; // L(x) = coth x - 1/x
    double slope; // L'(x)
};

// N*A: volt-seconds per tesla.
inline double coreFluxArea(const TransformerCore& core)
{
    return core.turns * core.area;
}

// Eddy conductance ke*l/(N^2*A) in siemens.
inline double coreEddyConductance(const TransformerCore& core)
{
    return core.eddyCoefficient * core.pathLength / (core.turns * core.turns * core.area);
}

LangevinResult langevin(double x);

// Magnetisation at the effective field he, from the effective field and irreversible
// magnetisation of the last accepted state.
CoreMagnetisationResult coreMagnetisation(double he, double hePrevious, double irreversiblePrevious,
                                          const TransformerCore& core);

// Solves the field for a flux linkage and forms the current with a backward-difference eddy
// term over the step.
CoreStepResult coreStep(double flux, const CoreState& previous, const TransformerCore& core, double step);

// coreStep with the eddy term taken from the trapezoidal flux derivative.
CoreStepResult transformerPrimary(const TransformerPrimaryContext& context, double flux);

// Two primaries at once (two channels), each exactly as transformerPrimary gives it.
void transformerPrimaryPair(const TransformerPrimaryContext& a, double fluxA, const TransformerPrimaryContext& b,
                            double fluxB, CoreStepResult& resultA, CoreStepResult& resultB);

// State at a flux linkage for a (new) core with the irreversible magnetisation held.
CoreState coreResolve(double flux, double irreversibleMagnetisation, double effectiveFieldGuess,
                      const TransformerCore& core);

// Iron factor 5*transformer + 0.2.
double transformerIronFactor(double transformer);

// The four core records (per power valve) for a transformer-iron setting.
std::array<TransformerCore, 4> buildTransformerCores(double transformer);

// The same, written into a caller's array.
void buildTransformerCores(double transformer, TransformerCore (&cores)[4]);
} // namespace vantor
