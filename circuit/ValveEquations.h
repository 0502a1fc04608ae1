#pragma once

#include "circuit/ComponentTables.h"

namespace vantor
{
// Value and slope of softplus(x) = ln(1 + e^x); the slope is the logistic function.
struct SoftplusResult
{
    double value;
    double slope;
};

// Triode plate current and its partial derivatives.
struct TriodeCurrents
{
    double plateCurrent;     // A
    double plateConductance; // dIp/dVpk, S
    double transconductance; // dIp/dVgk, S
};

// Space and screen current of a pentode as functions of control-grid and screen voltage.
struct PentodeCurrents
{
    double spaceCurrent;               // I0, A
    double kneeVoltage;                // Vk, V
    double screenCurrent;              // A, without the low-plate-voltage share
    double screenVoltage;              // V the result was computed for (0 when cut off)
    double spaceCurrentPerScreenVolt;  // dI0/dVg2
    double kneePerScreenVolt;          // dVk/dVg2
    double screenCurrentPerScreenVolt; // dIscreen/dVg2
    double spaceCurrentPerGridVolt;    // dI0/dVg1
    double kneePerGridVolt;            // dVk/dVg1
};

// Plate/screen split of the space current at a plate voltage.
struct PentodePlateSplit
{
    double plateCurrent;     // A
    double plateConductance; // dIa/dVp, S
    double screenCurrent;    // A, including the low-plate-voltage share
    double transconductance; // dIa/dVg1, S, never negative; 0 from pentodeKneeSplitBasic
};

// ln(1 + e) for 0 <= e <= 1 by an odd series in t = e/(e + 2) (or around ln 2 above sqrt(2) - 1);
// falls back to std::log1p outside 0..1 and for NaN.
double log1pInline(double e);

SoftplusResult softplus(double x);

// Vpk plate-to-cathode, Vgk grid-to-cathode voltage.
TriodeCurrents triodeCurrent(double vpk, double vgk, const TriodeSpec& row);

// Two triodes at once, each exactly as triodeCurrent gives it (same arithmetic, interleaved).
void triodeCurrentPair(double vpkA, double vgkA, double vpkB, double vgkB, const TriodeSpec& row, TriodeCurrents& a,
                       TriodeCurrents& b);

// Vg1 control-grid and Vg2 screen voltage against the cathode.
PentodeCurrents pentodeCurrent(double vg1, double vg2, const PentodeSpec& row);

// Two pentodes at once, each exactly as pentodeCurrent gives it (same arithmetic, interleaved).
void pentodeCurrentPair(double vg1A, double vg2A, double vg1B, double vg2B, const PentodeSpec& row, PentodeCurrents& a,
                        PentodeCurrents& b);

// Knee split with the control-grid transconductance.
PentodePlateSplit pentodeKneeSplit(double vp, const PentodeCurrents& currents, const PentodeSpec& row);

// Knee split without the transconductance (left 0).
PentodePlateSplit pentodeKneeSplitBasic(double vp, const PentodeCurrents& currents, const PentodeSpec& row);
} // namespace vantor
