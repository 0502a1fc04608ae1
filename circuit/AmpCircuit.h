#pragma once

// One complete instance of the valve-amplifier model: settings, up to two channels, the shared
// supply, the output-transformer core records, the fixed companion coefficients, the tone
// coefficients, the level-compensation state and the settled snapshot that reset returns to.
// A fixed-size plain value: copying an instance forks it completely.

#include "circuit/ChannelCircuitState.h"
#include "circuit/CircuitSettings.h"
#include "circuit/CircuitTelemetry.h"
#include "circuit/GridSolvers.h"
#include "circuit/PowerStageSolvers.h"
#include "circuit/PowerSupply.h"
#include "circuit/TransformerCore.h"

#include <cstdint>
#include <type_traits>

namespace vantor
{

// Frequency every companion model pre-warps at.
inline constexpr double companionWarpFrequency = 18000.0;

// Preamp plate capacitance (each stage), farads.
inline constexpr double preampPlateCapacitance = 8e-12;

// Phase-inverter plate loads A and B and the capacitance across each.
inline constexpr double inverterLoadResistors[2] = { 82000.0, 100000.0 };
inline constexpr double inverterLoadCapacitance = 9.4e-11;

// Loudspeaker: electrical and mechanical constants (output transformer matched to 8 ohms).
inline constexpr double speakerVoiceCoilResistance = 6.33;                  // Re, ohm
inline constexpr double speakerVoiceCoilInductance = 0.0003881115150288967; // Le, H
inline constexpr double speakerShuntInductance = 0.0009512448724536243;     // L2, H
inline constexpr double speakerShuntConductance = 0.13717912232739518;      // G2 (R2 in parallel with L2), S
inline constexpr double speakerForceFactor = 12.7;                          // Bl, T m
inline constexpr double speakerMovingMass = 0.0299;                         // Mms, kg
inline constexpr double speakerSuspensionStiffness = 10638.297872340427;    // Kms, N/m
inline constexpr double speakerMechanicalResistance = 1.208353951594016;    // Rms, N s/m
inline constexpr double speakerNominalLoad = 8.0;                           // ohm

// Fixed companions of the two preamp stages for one triode type (index = stage 0 or 1).
struct PreampCompanions
{
    double cathodeResistance[2] = { 0.0, 0.0 };    // 1 / (1/Rk + Ck/(T/2))
    double cathodeHistoryWeight[2] = { 0.0, 0.0 }; // cathodeResistance * Ck/(T/2)
    double plateResistance[2] = { 0.0, 0.0 };      // 1 / (1/Rp + Cp/h), h the preamp half step
    double plateHistoryWeight[2] = { 0.0, 0.0 };   // plateResistance * Cp/h
};

class AmpCircuit
{
public:
    // Sets the defaults of a fresh instance, including valid fixed companions for its
    // default rate, so an instance stepped before prepare stays finite.
    AmpCircuit();

    // ---- Coefficients (AmpCircuit.cpp) ----

    // Half step of a companion model over `step` seconds, pre-warped at `frequency` when the
    // configuration asks for it; the plain half step otherwise (also for a step or frequency
    // that is not positive).
    double prewarpedHalfStep(double step, double frequency) const;

    // powerStepDivisor as used: kept within 1..2.
    int activePowerStepDivisor() const;

    // Recomputes the fixed companions (preamp, phase-inverter loads, loudspeaker, output loop)
    // from timeStep, powerStepDivisor and prewarp. prepare calls it right after it sets the rate.
    void computeFixedCompanions();

    // Tone low-pass coefficients from currentSettings.tone: the bilinear pair always, the
    // exponential-integrator set in the (prewarp, divisor 1) configuration.
    void updateTone();

    // True in the configuration whose tone filter runs the exponential integrator.
    bool usesExponentialTone() const;

    // The two half steps stepChannel needs on every call, prewarpedHalfStep(T, 18000) and
    // prewarpedHalfStep(D x T, 18000): recomputed only when timeStep, powerStepDivisor or prewarp
    // differ from the values they were computed for, so the result is the same as calling
    // prewarpedHalfStep each time.
    struct HalfSteps
    {
        double timeStep = 0.0;
        std::int32_t powerStepDivisor = 0;
        bool prewarp = false;
        double preamp = 0.0; // prewarpedHalfStep(timeStep, 18000)
        double power = 0.0;  // prewarpedHalfStep(D x timeStep, 18000)
    };
    const HalfSteps& runningHalfSteps();

    // Copies and sanitises the record into targetSettings; nothing else changes.
    void setTargetSettings(const CircuitSettings& settings);

    // ---- Preparation and reset (AmpCircuitPreparation.cpp) ----

    void prepare(double internalRate, int channels);
    // Returns to the settled snapshot; turns the channel mirror on when mirroring is allowed and
    // the two channel records are identical.
    void reset();

    // True with two channels whose records are bit for bit the same.
    bool channelsIdentical() const;

    // Allows or forbids the channel mirror (allowed by default). Forbidding it turns it off at once;
    // allowing it takes effect at the next reset. The output is the same either way.
    void setChannelMirroring(bool enabled);

    // ---- Settings smoothing (SettingsSmoothing.cpp) ----

    void smoothSettings();
    // Looks up driveCompensationTargetDb and masterCompensationTargetDb for the current settings.
    void updateCompensationTargets();

    // ---- Signal path (ChannelSignalPath.cpp: the drivers; one file per stage below) ----

    // Advances one channel by one internal sample; returns its output sample.
    double stepChannel(ChannelCircuitState& state, double input);
    // Advances two channels by one internal sample, each exactly as stepChannel would, with the
    // two channels' preamp solves interleaved; the samples are replaced by the outputs.
    void stepChannelPair(ChannelCircuitState& left, ChannelCircuitState& right, double& leftSample,
                         double& rightSample);
    // The part of stepChannel that runs on every internal sample (input network, preamp stages,
    // tone), for L channels side by side.
    template <int L>
    void stepPreampLanes(ChannelCircuitState* const (&states)[L], const double (&inputs)[L],
                         double (&previousOutputNodeVoltage)[L]);

    // Constants of one preamp step, shared by the lanes.
    struct PreampStep
    {
        double timeStep;       // s, T
        double halfStep;       // s, T / 2 (flux and cathode integrals)
        double warpedHalfStep; // s, pre-warped T / 2 (capacitances)
        const TriodeSpec* triode;
        const PreampStageSpec* stages;
        const PreampCompanions* companions;
        double shuntShape;          // input shunt saturation shape, the iron factor
        double couplingCapacitance; // F
        double preampSupply;        // V, B+4
        double potUpperLeg;         // ohm, power pot upper leg plus series resistor
        double potLowerLeg;         // ohm
        double potResistance;       // ohm, upper plus lower leg
    };

    // One channel's working values of a preamp step.
    struct PreampLane
    {
        InputNodeProblem input;          // the input node of this sample
        double stage1InputCapacitance;   // F, Miller capacitance of stage 1
        double inputNodeVoltage;         // V, solved
        GridNetworkResult lastInputGrid; // stage-0 grid network of the input solve's last evaluation
        double lastInputVoltage;         // V, the node voltage it was evaluated at
        bool inputEvaluated;             // false while the input solve evaluated nothing
        GridNetworkResult stage0Grid;    // stage-0 grid network at the solved input node
        PreampStageState startStages[2]; // stages 0 and 1 at the start of the sample
        CouplingState startCouplings[2]; // couplings 0 and 1 at the start of the sample
        double interstageLoad;           // A, drawn from stage 0's plate by coupling 0
        double stage1GridVoltage;        // V
        double stage1GridCurrent;        // A
        GridNetworkResult interstage;    // coupling 0 after the latest stage-0 solve
        GridNetworkResult wiper;         // coupling 1 (power pot) after the latest stage-1 solve
    };

    // Input network (InputNetwork.cpp): the source, the saturating shunt and the stage-0 grid.
    template <int L>
    void stepInputNetworkLanes(const PreampStep& step, ChannelCircuitState* const (&states)[L],
                               const double (&inputs)[L], PreampLane (&lanes)[L]);
    void beginInputNetwork(const PreampStep& step, const ChannelCircuitState& state, double input, PreampLane& lane);
    template <int L>
    void solveInputNodes(ChannelCircuitState* const (&states)[L], PreampLane (&lanes)[L]);
    void finishInputNetwork(const PreampStep& step, ChannelCircuitState& state, PreampLane& lane);

    // Preamp stages (PreampStages.cpp): two passes over stage 0 and stage 1 from the start of the sample.
    PreampStep preampStep();
    template <int L>
    void stepPreampStageLanes(const PreampStep& step, ChannelCircuitState* const (&states)[L], PreampLane (&lanes)[L]);
    void beginPreampStages(const ChannelCircuitState& state, PreampLane& lane);
    template <int L>
    void solvePreampStage(const PreampStep& step, int stage, ChannelCircuitState* const (&states)[L],
                          PreampLane (&lanes)[L]);
    void setUpPreampStage(const PreampStep& step, int stage, const ChannelCircuitState& state, const PreampLane& lane,
                          TriodePlateProblem& problem, double& guess);
    void finishPreampStage(const PreampStep& step, int stage, ChannelCircuitState& state, PreampLane& lane,
                           const TriodePlateProblem& problem, double plateCurrent);
    // Coupling 0 (stage 0 to stage 1's grid) after a stage-0 solve.
    void finishInterstage(const PreampStep& step, const ChannelCircuitState& state, PreampLane& lane);
    void finishPreampStages(ChannelCircuitState& state, const PreampLane& lane);

    // Tone low-pass (ToneFilter.cpp).
    void stepTone(ChannelCircuitState& state);

    // The power section for L channels, on power steps only (stepChannel runs it with L = 1,
    // stepChannelPair with L = 2): each channel's phase inverter, then the screens and the
    // push-pull solves of the channels side by side, then each channel's output. A channel's
    // arithmetic is the same for either L, so a channel of a pair gets bit for bit the output and
    // state it gets when stepped alone.
    struct PowerStep
    {
        // Time steps and the presence low-pass.
        double powerStep;           // s, Tp = divisor x T
        double halfStep;            // s, Tp / 2 (flux and loudspeaker integrals)
        double warpedHalfStep;      // s, pre-warped Tp / 2 (winding and inverter capacitances)
        double presenceInputWeight; // new-sample weight of the presence low-pass
        double presenceStateWeight; // state weight of the presence low-pass

        // Output transformer and loudspeaker constants of the active power valve.
        const PentodeSpec* pentode;
        double turnsRatio;         // primary : secondary
        double coneVelocityGain;   // (m/s)/A, cone velocity per secondary current
        double shuntResistance;    // ohm, voice coil's L2 parallel R2 companion
        double loopConductance;    // S, secondary current per primary volt
        double windingConductance; // S, winding capacitance / warpedHalfStep
        double windingCapacitance; // F
        double primaryResistanceA; // ohm, half primary of valve A
        double primaryResistanceB; // ohm, half primary of valve B
        double plateSupply;        // V, B+1 at the centre tap
        double screenSupply;       // V, B+2

        // State at the start of the step.
        double startPrimaryVoltage;       // V
        double startConeVelocity;         // m/s
        double startConeDisplacement;     // m
        double startPlateCurrentA;        // A
        double startPlateCurrentB;        // A
        double previousOutputNodeVoltage; // V, loudspeaker terminals one internal sample earlier

        // The loudspeaker folded into the primary: each quantity is affine in the primary voltage V.
        double coneVelocityOffset; // m/s, cone velocity = coneVelocityGain x secondary current + this
        double shuntCurrentOffset; // A, L2 current = halfStep / L2 x shunt voltage + this
        double loopCurrentOffset;  // A, secondary current = loopConductance x V + this
        double outputNodeSlope;    // V/V, loudspeaker terminals = outputNodeSlope x V + outputNodeOffset
        double outputNodeOffset;   // V
        double fluxOffset;         // V s, core flux = halfStep x V + fluxOffset

        // What the phase inverter's grid sees: the tone output, and the feedback path as an affine
        // function of the two power grids (loudspeaker terminals = outputNodeEstimate
        // + gridCouplingA x grid A + gridCouplingB x grid B).
        double inverterGridDrive;  // V, tone output x drive compensation
        double feedbackGain;       // V/V, inverter grid per volt at the loudspeaker terminals
        double feedbackOffset;     // V, presence memory's share of the feedback
        double outputNodeEstimate; // V
        double gridCouplingA;      // V/V
        double gridCouplingB;      // V/V

        // The core's primary and its evaluation at the predicted flux.
        TransformerPrimaryContext core;
        CoreStepResult predictedCore;
        double predictedFlux; // V s
    };
    template <int L>
    void stepPowerLanes(ChannelCircuitState* const (&states)[L], const double (&previousOutputNodeVoltage)[L],
                        double (&outputs)[L]);
    // Up to and including the phase inverter and the power-grid couplings.
    void beginPowerStep(ChannelCircuitState& state, double previousOutputNodeVoltage, PowerStep& step);
    // From the solved primary voltage to the output sample.
    double finishPowerStep(ChannelCircuitState& state, const PowerStep& step, const PushPullProblem& pushPull,
                           const PentodeCurrents& valveA, const PentodeCurrents& valveB, double primaryVoltage);

    // Power stage and output transformer (OutputStage.cpp).
    void setUpPowerStep(const ChannelCircuitState& state, double previousOutputNodeVoltage, PowerStep& step);
    // The linear estimate of the output stage the phase inverter's feedback is linearised around.
    void predictOutputStage(const ChannelCircuitState& state, PowerStep& step);
    void solveScreens(const ChannelCircuitState& state, const PowerStep& step, PentodeCurrents (&valves)[2]);
    void setUpPushPull(const ChannelCircuitState& state, const PowerStep& step, const PentodeCurrents (&valves)[2],
                       PushPullProblem& problem, double& guess);
    template <int L>
    void solvePushPullLanes(PushPullProblem (&problems)[L], const double (&guess)[L], double (&primaryVoltage)[L]);
    void finishPrimary(ChannelCircuitState& state, const PowerStep& step, const PushPullProblem& pushPull,
                       double primaryVoltage);
    void finishPowerValves(ChannelCircuitState& state, const PowerStep& step, const PentodeCurrents& valveA,
                           const PentodeCurrents& valveB, double primaryVoltage);
    // Bias drift, DC blocker and output scaling; returns the output sample.
    double finishOutput(ChannelCircuitState& state, const PowerStep& step, double outputNodeVoltage);

    // Loudspeaker and feedback (LoudspeakerFeedback.cpp).
    void foldLoudspeaker(const ChannelCircuitState& state, PowerStep& step);
    void setUpFeedback(const ChannelCircuitState& state, PowerStep& step);
    // Returns the new loudspeaker terminal voltage.
    double finishLoudspeaker(ChannelCircuitState& state, const PowerStep& step, double primaryVoltage);

    // Phase inverter (PhaseInverter.cpp): the long-tailed pair with both power-grid couplings.
    void solvePhaseInverter(ChannelCircuitState& state, const PowerStep& step);

    // ---- Per-sample driver and telemetry (AmpCircuitProcess.cpp) ----

    void processSample(double& left, double& right);
    void getTelemetry(CircuitTelemetry& telemetry) const;

    // ---- Fields ----

    PreampCompanions preampCompanions[3] = {}; // per triode type
    double piLoadResistance[2] = { 0.0, 0.0 }; // ohm, inverter plate loads A, B with 94 pF
    double piLoadHistoryWeight[2] = { 0.0, 0.0 };
    double turnsRatio[4] = { 0.0, 0.0, 0.0, 0.0 };            // per power valve type
    double coneVelocityGain[4] = { 0.0, 0.0, 0.0, 0.0 };      // (m/s)/A
    double outputLoopConductance[4] = { 0.0, 0.0, 0.0, 0.0 }; // S
    double speakerMechanicalAdmittance = 0.0;                 // m/(N s)
    double speakerL2R2Resistance = 0.0;                       // ohm
    double sampleRate = 48000.0;                              // Hz, internal rate
    double timeStep = 1.0 / 48000.0;                          // s
    double settingsSmoothing = 0.001;
    double inputGain = 1.0;
    double outputGain = 0.25;
    double compensationSmoothing = 0.001;
    double tonePole = 0.0;
    double toneGain = 0.5;
    double toneDecay = 0.0;
    double toneWeights[5] = { 0.0, 0.0, 0.0, 0.0, 0.0 }; // newest input first
    double driveCompensationDb = 0.0;
    double masterCompensationDb = 0.0;
    double driveCompensationTargetDb = 0.0;
    double masterCompensationTargetDb = 0.0;
    bool compensationStale = true;
    double driveCompensationGain = 1.0;
    double masterCompensationGain = 1.0;
    double masterWiper = 0.55;
    std::int32_t numChannels = 2;
    std::int32_t powerStepDivisor = 1;
    std::int32_t powerSubStep = 0;
    bool prewarp = false;
    CircuitSettings targetSettings = {};
    CircuitSettings currentSettings = {};
    ChannelCircuitState channelStates[2] = {};
    ChannelCircuitState settledChannelStates[2] = {};
    SupplyState supply = {};
    SupplyState settledSupply = {};
    CircuitSettings settledSettings = {};
    TransformerCore cores[4] = {};
    bool warmingUp = false;

    // ---- Caches (derived values only; never change the model's results) ----

    HalfSteps halfSteps = {};

    // The configuration whose warm-up produced the settled snapshot. The warm-up runs on silence
    // with the factory settings, so its result depends only on these four values: prepare with
    // the same four values again finds the snapshot already settled and skips the warm-up.
    struct WarmUpKey
    {
        bool valid = false;
        double sampleRate = 0.0;
        std::int32_t numChannels = 0;
        std::int32_t powerStepDivisor = 0;
        bool prewarp = false;
    };
    WarmUpKey settledKey = {};

    // Dual mono. Set by reset (and by prepare for its warm-up) when both channel records are
    // identical; cleared by the first internal sample whose two inputs differ in any bit. While
    // it is set, both channels have seen the same inputs from the same state, so they are
    // identical sample by sample: processSample steps channel 0 and copies the record to
    // channel 1 instead of computing the same step twice. The supply loads are formed from both
    // records as usual.
    bool mirrorChannels = false;
    // Whether reset may turn the mirror on (setChannelMirroring).
    bool channelMirroring = true;
};

static_assert(std::is_trivially_copyable<AmpCircuit>::value, "AmpCircuit must fork by plain copy");

} // namespace vantor
