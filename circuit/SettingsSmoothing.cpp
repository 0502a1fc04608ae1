#include "circuit/AmpCircuit.h"

#include "circuit/ComponentTables.h"
#include "circuit/LevelCompensation.h"

#include <cmath>

namespace vantor
{

namespace
{
// Distance below which a glide lands on its target exactly.
constexpr double glideSnapDistance = 1e-10;

// One step of a first-order glide. It snaps to the target when the remaining distance is
// tiny, and also when the step no longer moves the value: at high internal rates the
// increment of a large value (a reservoir of 220 uF, a coupling of 100 nF) falls below the
// value's resolution while its distance is still above the snap distance, and the glide
// would otherwise stall short of its target for ever.
inline void glide(double& current, double target, double coefficient)
{
    const double distance = target - current;
    if (std::fabs(distance) < glideSnapDistance)
    {
        current = target;
        return;
    }
    const double next = current + distance * coefficient;
    current = next == current ? target : next;
}

// Exact comparison; a value that is not a number counts as changed.
inline bool differs(double before, double after)
{
    return !(before == after);
}

inline double decibelsToGain(double db)
{
    return std::pow(10.0, db / 20.0);
}

// One glide step of every continuous setting towards its target; the choices switch at once.
void glideSettings(CircuitSettings& current, const CircuitSettings& target, double k)
{
    glide(current.master, target.master, k);
    glide(current.drive, target.drive, k);
    glide(current.tone, target.tone, k);
    glide(current.presence, target.presence, k);
    glide(current.sag, target.sag, k);
    glide(current.bias, target.bias, k);
    glide(current.feedback, target.feedback, k);
    glide(current.transformer, target.transformer, k);
    glide(current.outputDb, target.outputDb, k);
    glide(current.reservoirUf, target.reservoirUf, k);
    glide(current.couplingNf, target.couplingNf, k);

    current.triode = target.triode;
    current.pentode = target.pentode;
    current.rectifier = target.rectifier;
    current.compensationMode = target.compensationMode;
}

// Every channel's core state at its flux for a new core record, the irreversible part held.
void resolveCores(ChannelCircuitState (&states)[2], const TransformerCore& core)
{
    for (ChannelCircuitState& state : states)
    {
        const CoreState& old = state.core;
        const double guess = old.fieldStrength + core.interdomainCoupling * old.magnetisation;
        state.core = coreResolve(state.coreFlux, old.irreversibleMagnetisation, guess, core);
    }
}
} // namespace

void AmpCircuit::updateCompensationTargets()
{
    const CircuitSettings& s = currentSettings;
    const int combination = compensationCombinationIndex(s.triode, s.pentode);
    const double drive = s.drive > 1.0 ? 1.0 : (s.drive < 0.0 ? 0.0 : s.drive);

    if (s.compensationMode == compensationDrive || s.compensationMode == compensationDriveAndPower)
        driveCompensationTargetDb = driveCompensationLookupDb(combination, drive);
    else
        driveCompensationTargetDb = 0.0;

    if (s.compensationMode == compensationDriveAndPower)
        masterCompensationTargetDb = masterCompensationLookupDb(combination, drive, s.master);
    else
        masterCompensationTargetDb = 0.0;
}

void AmpCircuit::smoothSettings()
{
    CircuitSettings& current = currentSettings;
    const CircuitSettings& target = targetSettings;

    const double previousDrive = current.drive;
    const double previousMaster = current.master;
    const double previousTone = current.tone;
    const double previousTransformer = current.transformer;
    const double previousOutputDb = current.outputDb;
    const std::int32_t previousTriode = current.triode;
    const std::int32_t previousPentode = current.pentode;
    const std::int32_t previousMode = current.compensationMode;
    const double previousDriveCompensationDb = driveCompensationDb;
    const double previousMasterCompensationDb = masterCompensationDb;

    glideSettings(current, target, settingsSmoothing);

    const double master = current.master > 1.0 ? 1.0 : (current.master < 0.0 ? 0.0 : current.master);
    masterWiper = 0.25 + 0.75 * master;

    const bool driveChanged = differs(previousDrive, current.drive);
    const bool masterChanged = differs(previousMaster, current.master);
    const bool toneChanged = differs(previousTone, current.tone);
    const bool transformerChanged = differs(previousTransformer, current.transformer);
    const bool outputChanged = differs(previousOutputDb, current.outputDb);
    const bool triodeChanged = previousTriode != current.triode;
    const bool pentodeChanged = previousPentode != current.pentode;
    const bool modeChanged = previousMode != current.compensationMode;

    if (compensationStale || driveChanged || masterChanged || triodeChanged || pentodeChanged || modeChanged)
    {
        updateCompensationTargets();
        compensationStale = false;
    }

    glide(driveCompensationDb, driveCompensationTargetDb, compensationSmoothing);
    glide(masterCompensationDb, masterCompensationTargetDb, compensationSmoothing);

    if (differs(previousDriveCompensationDb, driveCompensationDb))
        driveCompensationGain = decibelsToGain(driveCompensationDb);
    if (differs(previousMasterCompensationDb, masterCompensationDb))
        masterCompensationGain = decibelsToGain(masterCompensationDb);

    if (transformerChanged)
        buildTransformerCores(current.transformer, cores);

    if (transformerChanged || pentodeChanged)
        resolveCores(channelStates, cores[clampPentodeIndex(current.pentode)]);

    if (driveChanged || triodeChanged)
        inputGain = decibelsToGain(driveTaperDb(current.triode, current.drive));
    if (toneChanged)
        updateTone();
    if (outputChanged)
        outputGain = decibelsToGain(current.outputDb);
}

} // namespace vantor
