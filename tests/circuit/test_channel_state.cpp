/*
 * Pins down the layout and the starting values of ChannelCircuitState, a flat record of doubles.
 * garbageRecord fills every byte with one fixed pattern, so any field that a writer skips keeps
 * that pattern and fails the byte-wise sameBits comparison. expectedDefaults builds the cold
 * operating point independently, on a zero-filled record. resetChannelState, initChannelStates and
 * value-initialisation are each checked against it bit for bit. The size and offset tests make
 * sure the record holds only doubles, in declaration order, with heldOutput as its last one.
 */
#include "circuit/ChannelCircuitState.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

using vantor::ChannelCircuitState;
using vantor::CouplingState;
using vantor::PreampStageState;

namespace
{
// A record whose every byte is garbage, so a writer that skips a field is caught.
ChannelCircuitState garbageRecord()
{
    ChannelCircuitState s;
    // sizeof covers the whole record, so every byte takes the pattern and a later memcmp sees any
    // byte that was left unwritten.
    std::memset(static_cast<void*>(&s), 0xA5, sizeof s);
    return s;
}

bool sameBits(const ChannelCircuitState& a, const ChannelCircuitState& b)
{
    // Comparing bytes is stricter than ==: -0.0 and +0.0 differ, and a NaN field matches only an
    // identical NaN, so a reset must write exactly +0.0 where zero is expected.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The cold operating point written out field by field on a zero-filled record.
ChannelCircuitState expectedDefaults()
{
    ChannelCircuitState s;
    // Starting from zero means every field that is not assigned below, such as gridCapCurrent or
    // the core fields, is expected to be +0.0 after a reset.
    std::memset(static_cast<void*>(&s), 0, sizeof s);
    for (PreampStageState& stage : s.stages)
    {
        stage.plateVoltage = 170.0;
        stage.cathodeVoltage = 1.3;
        stage.plateCurrent = 0.001;
        stage.plateSourceVoltage = 170.0;
        stage.cathodeSourceVoltage = 1.3;
    }
    for (CouplingState& coupling : s.couplings)
        coupling.capacitorVoltage = 170.0;
    s.inverterPlateVoltage[0] = s.inverterPlateVoltage[1] = 180.0;
    s.inverterTailVoltage = 1.0;
    s.inverterPlateCurrent[0] = s.inverterPlateCurrent[1] = 0.001;
    s.inverterPreviousPlateCurrent[0] = s.inverterPreviousPlateCurrent[1] = 0.001;
    s.inverterInputCapacitance = 4.5e-11;
    s.powerPlateCurrent[0] = s.powerPlateCurrent[1] = 0.025;
    s.powerScreenCurrent[0] = s.powerScreenCurrent[1] = 0.002;
    s.powerPlateVoltage[0] = s.powerPlateVoltage[1] = 400.0;
    s.powerScreenVoltage[0] = s.powerScreenVoltage[1] = 380.0;
    return s;
}
} // namespace

TEST(ChannelCircuitState, IsPlainDoublesOnly)
{
    // Being trivially copyable is what gives the memset and memcmp above a defined meaning for
    // this record, and it is checked at compile time.
    static_assert(std::is_trivially_copyable<ChannelCircuitState>::value, "");
    // 2 stages x 11, 4 couplings x 4, the core's 4 and 47 further doubles: nothing else fits.
    EXPECT_EQ(sizeof(PreampStageState), 11 * sizeof(double));
    EXPECT_EQ(sizeof(CouplingState), 4 * sizeof(double));
    // 89 = 2 x 11 + 4 x 4 + 4 + 47. A non-double member or any padding would change this count.
    EXPECT_EQ(sizeof(ChannelCircuitState), 89 * sizeof(double));
}

TEST(ChannelCircuitState, FieldsAreInRecordOrder)
{
    // The entries must follow the declaration order, because the loop below only accepts strictly
    // increasing offsets.
    const std::size_t offsets[] = {
        offsetof(ChannelCircuitState, stages),
        offsetof(ChannelCircuitState, couplings),
        offsetof(ChannelCircuitState, inputFlux),
        offsetof(ChannelCircuitState, inputNodeVoltage),
        offsetof(ChannelCircuitState, inputInductorCurrent),
        offsetof(ChannelCircuitState, inputFluxMemory),
        offsetof(ChannelCircuitState, inverterPlateVoltage),
        offsetof(ChannelCircuitState, inverterTailVoltage),
        offsetof(ChannelCircuitState, inverterPlateCurrent),
        offsetof(ChannelCircuitState, inverterPreviousPlateCurrent),
        offsetof(ChannelCircuitState, inverterInputCapacitance),
        offsetof(ChannelCircuitState, coreFlux),
        offsetof(ChannelCircuitState, primaryVoltage),
        offsetof(ChannelCircuitState, secondaryCurrent),
        offsetof(ChannelCircuitState, previousPrimaryVoltage),
        offsetof(ChannelCircuitState, windingCapCurrent),
        offsetof(ChannelCircuitState, voiceCoilShuntVoltage),
        offsetof(ChannelCircuitState, inputCapCurrent),
        offsetof(ChannelCircuitState, inputInductorHistory),
        offsetof(ChannelCircuitState, inverterPlateCapCurrent),
        offsetof(ChannelCircuitState, toneHistory),
        offsetof(ChannelCircuitState, core),
        offsetof(ChannelCircuitState, coneVelocity),
        offsetof(ChannelCircuitState, coneDisplacement),
        offsetof(ChannelCircuitState, outputNodeVoltage),
        offsetof(ChannelCircuitState, voiceCoilShuntInductorCurrent),
        offsetof(ChannelCircuitState, powerPlateCurrent),
        offsetof(ChannelCircuitState, powerPlateConductance),
        offsetof(ChannelCircuitState, powerTransconductance),
        offsetof(ChannelCircuitState, powerScreenCurrent),
        offsetof(ChannelCircuitState, powerPlateVoltage),
        offsetof(ChannelCircuitState, powerScreenVoltage),
        offsetof(ChannelCircuitState, biasDrift),
        offsetof(ChannelCircuitState, toneOutput),
        offsetof(ChannelCircuitState, presenceState),
        offsetof(ChannelCircuitState, dcBlockerState),
        offsetof(ChannelCircuitState, heldOutput),
    };
    for (std::size_t i = 1; i < sizeof offsets / sizeof offsets[0]; ++i)
        EXPECT_LT(offsets[i - 1], offsets[i]) << "field " << i;
    // Nothing may follow heldOutput: its offset plus one double must equal the record's size.
    EXPECT_EQ(offsetof(ChannelCircuitState, heldOutput), sizeof(ChannelCircuitState) - sizeof(double));
}

TEST(ChannelCircuitState, ResetWritesTheColdOperatingPointIntoEveryField)
{
    // Starting from garbage forces the reset to write every byte, not merely to leave an
    // already-zeroed record alone.
    ChannelCircuitState s = garbageRecord();
    vantor::resetChannelState(s);
    EXPECT_TRUE(sameBits(s, expectedDefaults()));

    // Spot checks in physical terms.
    EXPECT_EQ(s.stages[0].plateVoltage, 170.0);
    EXPECT_EQ(s.stages[1].cathodeVoltage, 1.3);
    EXPECT_EQ(s.stages[1].gridCapCurrent, 0.0);
    EXPECT_EQ(s.couplings[3].capacitorVoltage, 170.0);
    EXPECT_EQ(s.inverterTailVoltage, 1.0);
    EXPECT_EQ(s.powerPlateCurrent[1], 0.025);
    EXPECT_EQ(s.powerScreenVoltage[0], 380.0);
    EXPECT_EQ(s.core.irreversibleMagnetisation, 0.0);
    EXPECT_EQ(s.heldOutput, 0.0);
}

TEST(ChannelCircuitState, BothInitialisersGiveBitIdenticalRecords)
{
    ChannelCircuitState single = garbageRecord();
    vantor::resetChannelState(single);

    ChannelCircuitState several[3] = { garbageRecord(), garbageRecord(), garbageRecord() };
    // initChannelStates over an array must produce the same bits as resetChannelState on a single
    // record.
    vantor::initChannelStates(several, 3);
    for (const ChannelCircuitState& s : several)
        EXPECT_TRUE(sameBits(s, single));

    // A value-initialised record is the same cold point as well.
    EXPECT_TRUE(sameBits(ChannelCircuitState {}, single));
}

TEST(ChannelCircuitState, InitialiserWritesExactlyCountRecords)
{
    ChannelCircuitState records[3] = { garbageRecord(), garbageRecord(), garbageRecord() };
    // A count of 0 writes nothing, so every record keeps the garbage pattern.
    vantor::initChannelStates(records, 0);
    for (const ChannelCircuitState& s : records)
        EXPECT_TRUE(sameBits(s, garbageRecord()));

    vantor::initChannelStates(records, 2);
    EXPECT_TRUE(sameBits(records[0], expectedDefaults()));
    EXPECT_TRUE(sameBits(records[1], expectedDefaults()));
    // Only the first count records are written; the third one keeps its garbage.
    EXPECT_TRUE(sameBits(records[2], garbageRecord()));
}
