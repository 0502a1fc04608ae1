#include "circuit/ValveEquations.h"

#include <cmath>
#include <cstdint>

namespace vantor
{
namespace
{
// Per-row constants of the valve laws, so an evaluation multiplies instead of dividing.
struct TriodeConstants
{
    double inverseMu;
    double inverseKp;
    double exMinusOne;
    double twoOverKg1;
    double twoExOverKg1;
};

constexpr TriodeConstants triodeConstantsOf(const TriodeSpec& row)
{
    return { 1.0 / row.mu, 1.0 / row.kp, row.ex - 1.0, 2.0 / row.kg1, 2.0 * row.ex / row.kg1 };
}

constexpr TriodeConstants triodeConstantTable[triodeTypeCount] = {
    triodeConstantsOf(triodeSpecs[0]),
    triodeConstantsOf(triodeSpecs[1]),
    triodeConstantsOf(triodeSpecs[2]),
};

struct PentodeConstants
{
    double inverseMu;
    double inverseKp;
    double exMinusOne;
    double twoOverKg1;
    double twoExOverKg1;
    double inverseKg2;
};

constexpr PentodeConstants pentodeConstantsOf(const PentodeSpec& row)
{
    return { 1.0 / row.mu, 1.0 / row.kp, row.ex - 1.0, 2.0 / row.kg1, 2.0 * row.ex / row.kg1, 1.0 / row.kg2 };
}

constexpr PentodeConstants pentodeConstantTable[pentodeTypeCount] = {
    pentodeConstantsOf(pentodeSpecs[0]),
    pentodeConstantsOf(pentodeSpecs[1]),
    pentodeConstantsOf(pentodeSpecs[2]),
    pentodeConstantsOf(pentodeSpecs[3]),
};

// x^y for the positive arguments of the valve laws (x > 1e-30, 0 < y < 1), through the library's
// logarithm and exponential: about twice as fast as pow, with an error of a few units in the last
// place (the exponent y ln x stays below 70 in magnitude).
inline double positivePower(double x, double y)
{
    return std::exp(y * std::log(x));
}

// The table entry of a row of the component tables; any other row is worked out on the spot.
inline TriodeConstants triodeConstants(const TriodeSpec& row)
{
    const auto offset = reinterpret_cast<std::uintptr_t>(&row) - reinterpret_cast<std::uintptr_t>(triodeSpecs);
    const std::uintptr_t index = offset / sizeof(TriodeSpec);
    if (index < static_cast<std::uintptr_t>(triodeTypeCount) && offset % sizeof(TriodeSpec) == 0)
        return triodeConstantTable[index];
    return triodeConstantsOf(row);
}

inline PentodeConstants pentodeConstants(const PentodeSpec& row)
{
    const auto offset = reinterpret_cast<std::uintptr_t>(&row) - reinterpret_cast<std::uintptr_t>(pentodeSpecs);
    const std::uintptr_t index = offset / sizeof(PentodeSpec);
    if (index < static_cast<std::uintptr_t>(pentodeTypeCount) && offset % sizeof(PentodeSpec) == 0)
        return pentodeConstantTable[index];
    return pentodeConstantsOf(row);
}
} // namespace

double log1pInline(double e)
{
    if (!(e >= 0.0 && e <= 1.0))
        return std::log1p(e);

    if (e < 1e-16)
        return e;

    double t;
    double offset;
    if (e <= 0.41421356237309503) // sqrt(2) - 1
    {
        t = e / (e + 2.0);
        offset = 0.0;
    }
    else
    {
        t = (e - 1.0) / (e + 3.0);
        offset = 0.6931471805599453; // ln 2
    }

    // ln((1 + t)/(1 - t)) = 2t (1 + z/3 + z^2/5 + ... + z^7/15), z = t^2, the polynomial in
    // pairs (Estrin) so its terms are computed side by side rather than one after the other.
    const double z = t * t;
    const double z2 = z * z;
    const double z4 = z2 * z2;
    const double low = (1.0 + z * (1.0 / 3.0)) + z2 * (1.0 / 5.0 + z * (1.0 / 7.0));
    const double high = (1.0 / 9.0 + z * (1.0 / 11.0)) + z2 * (1.0 / 13.0 + z * (1.0 / 15.0));
    const double series = low + z4 * high;
    return offset + 2.0 * t * series;
}

namespace
{
// softplus(x) given e = exp(-|x|) (not used above 35).
inline SoftplusResult softplusWith(double x, double e)
{
    if (x > 35.0)
        return { x, 1.0 };
    if (x < -35.0)
        return { e, e / (1.0 + e) };

    const double value = (x > 0.0 ? x : 0.0) + log1pInline(e);
    const double slope = x >= 0.0 ? 1.0 / (1.0 + e) : e / (1.0 + e);
    return { value, slope };
}
} // namespace

SoftplusResult softplus(double x)
{
    if (x > 35.0)
        return { x, 1.0 };
    return softplusWith(x, std::exp(-std::fabs(x)));
}

TriodeCurrents triodeCurrent(double vpk, double vgk, const TriodeSpec& row)
{
    if (vpk <= 0.0)
        return { 0.0, 0.0, 0.0 };

    const TriodeConstants k = triodeConstants(row);
    const double s = std::sqrt(row.kvb + vpk * vpk);
    const double inverseS = 1.0 / s;
    const SoftplusResult sp = softplus(row.kp * (k.inverseMu + vgk * inverseS));
    const double e1 = vpk * sp.value * k.inverseKp;
    if (e1 < 1e-30)
        return { 0.0, 0.0, 0.0 };

    TriodeCurrents result;
    // One power serves both the current and its slope: E1^ex = E1 * E1^(ex - 1).
    const double p = positivePower(e1, k.exMinusOne);
    result.plateCurrent = e1 * p * k.twoOverKg1;
    const double g = k.twoExOverKg1 * p;
    const double slopePerS = sp.slope * inverseS;
    result.plateConductance = g * (sp.value * k.inverseKp - vpk * vpk * vgk * slopePerS * inverseS * inverseS);
    result.transconductance = g * vpk * slopePerS;
    return result;
}

void triodeCurrentPair(double vpkA, double vgkA, double vpkB, double vgkB, const TriodeSpec& row, TriodeCurrents& a,
                       TriodeCurrents& b)
{
    // Each valve's arithmetic is exactly triodeCurrent's; the two are only written side by side
    // so that the processor works on both at once. A valve that triodeCurrent would leave dead
    // is worked through with a harmless stand-in voltage and set to zero at the end.
    const bool liveA = !(vpkA <= 0.0);
    const bool liveB = !(vpkB <= 0.0);
    const double va = liveA ? vpkA : 1.0;
    const double vb = liveB ? vpkB : 1.0;

    const TriodeConstants k = triodeConstants(row);
    const double sA = std::sqrt(row.kvb + va * va);
    const double sB = std::sqrt(row.kvb + vb * vb);
    const double inverseSA = 1.0 / sA;
    const double inverseSB = 1.0 / sB;
    const double xA = row.kp * (k.inverseMu + vgkA * inverseSA);
    const double xB = row.kp * (k.inverseMu + vgkB * inverseSB);
    const double expA = std::exp(-std::fabs(xA));
    const double expB = std::exp(-std::fabs(xB));
    const SoftplusResult spA = softplusWith(xA, expA);
    const SoftplusResult spB = softplusWith(xB, expB);
    const double e1A = va * spA.value * k.inverseKp;
    const double e1B = vb * spB.value * k.inverseKp;
    const bool conductsA = liveA && !(e1A < 1e-30);
    const bool conductsB = liveB && !(e1B < 1e-30);
    const double logA = std::log(conductsA ? e1A : 1.0);
    const double logB = std::log(conductsB ? e1B : 1.0);
    const double pA = std::exp(k.exMinusOne * logA);
    const double pB = std::exp(k.exMinusOne * logB);

    if (conductsA)
    {
        const double g = k.twoExOverKg1 * pA;
        const double slopePerS = spA.slope * inverseSA;
        a.plateCurrent = e1A * pA * k.twoOverKg1;
        a.plateConductance = g * (spA.value * k.inverseKp - va * va * vgkA * slopePerS * inverseSA * inverseSA);
        a.transconductance = g * va * slopePerS;
    }
    else
    {
        a = { 0.0, 0.0, 0.0 };
    }
    if (conductsB)
    {
        const double g = k.twoExOverKg1 * pB;
        const double slopePerS = spB.slope * inverseSB;
        b.plateCurrent = e1B * pB * k.twoOverKg1;
        b.plateConductance = g * (spB.value * k.inverseKp - vb * vb * vgkB * slopePerS * inverseSB * inverseSB);
        b.transconductance = g * vb * slopePerS;
    }
    else
    {
        b = { 0.0, 0.0, 0.0 };
    }
}

namespace
{
// Everything of pentodeCurrent after its transcendental functions: s = sqrt(1 + vg2^2) as its
// reciprocal, the softplus and the power p = E1^(ex - 1) (0 when E1 <= 1e-30).
PentodeCurrents pentodeFinish(double vg1, double vg2, const PentodeSpec& row, const PentodeConstants& k,
                              double inverseS, const SoftplusResult& sp, double e1, double p)
{
    const double slopePerS = sp.slope * inverseS;
    const double e1PerScreenVolt = sp.value * k.inverseKp - vg2 * vg2 * vg1 * slopePerS * inverseS * inverseS;
    const double e1PerGridVolt = vg2 * slopePerS;
    const double drive = vg1 + vg2 * k.inverseMu;
    const double x = drive > 0.0 ? drive : 0.0;

    PentodeCurrents result;
    result.spaceCurrent = e1 * p * k.twoOverKg1;
    result.kneeVoltage = row.kneeVoltage * (1.0 + 0.006 * x);
    const double rootE1 = std::sqrt(e1);
    result.screenCurrent = e1 * rootE1 * (1.0 + row.screenCurvature * e1 * e1) * k.inverseKg2;
    result.screenVoltage = vg2;
    const double spaceSlope = k.twoExOverKg1 * p;
    result.spaceCurrentPerScreenVolt = spaceSlope * e1PerScreenVolt;
    result.spaceCurrentPerGridVolt = spaceSlope * e1PerGridVolt;
    if (x > 0.0)
    {
        result.kneePerScreenVolt = 0.006 * row.kneeVoltage / row.mu;
        result.kneePerGridVolt = 0.006 * row.kneeVoltage;
    }
    else
    {
        result.kneePerScreenVolt = 0.0;
        result.kneePerGridVolt = 0.0;
    }
    result.screenCurrentPerScreenVolt =
        rootE1 * (1.5 + 3.5 * row.screenCurvature * e1 * e1) * k.inverseKg2 * e1PerScreenVolt;
    return result;
}

constexpr PentodeCurrents deadPentode = { 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0 };
} // namespace

PentodeCurrents pentodeCurrent(double vg1, double vg2, const PentodeSpec& row)
{
    if (vg2 < 1e-9)
        return deadPentode;

    const PentodeConstants k = pentodeConstants(row);
    const double s = std::sqrt(1.0 + vg2 * vg2);
    const double inverseS = 1.0 / s;
    const SoftplusResult sp = softplus(row.kp * (k.inverseMu + vg1 * inverseS));
    const double e1 = vg2 * sp.value * k.inverseKp;
    const double p = e1 > 1e-30 ? positivePower(e1, k.exMinusOne) : 0.0;
    return pentodeFinish(vg1, vg2, row, k, inverseS, sp, e1, p);
}

void pentodeCurrentPair(double vg1A, double vg2A, double vg1B, double vg2B, const PentodeSpec& row, PentodeCurrents& a,
                        PentodeCurrents& b)
{
    // Each valve exactly as pentodeCurrent; a cut-off screen is worked through with a stand-in.
    const bool liveA = !(vg2A < 1e-9);
    const bool liveB = !(vg2B < 1e-9);
    const double sa = liveA ? vg2A : 1.0;
    const double sb = liveB ? vg2B : 1.0;

    const PentodeConstants k = pentodeConstants(row);
    const double inverseSA = 1.0 / std::sqrt(1.0 + sa * sa);
    const double inverseSB = 1.0 / std::sqrt(1.0 + sb * sb);
    const double xA = row.kp * (k.inverseMu + vg1A * inverseSA);
    const double xB = row.kp * (k.inverseMu + vg1B * inverseSB);
    const double expA = std::exp(-std::fabs(xA));
    const double expB = std::exp(-std::fabs(xB));
    const SoftplusResult spA = softplusWith(xA, expA);
    const SoftplusResult spB = softplusWith(xB, expB);
    const double e1A = sa * spA.value * k.inverseKp;
    const double e1B = sb * spB.value * k.inverseKp;
    const bool powerA = e1A > 1e-30;
    const bool powerB = e1B > 1e-30;
    const double logA = std::log(powerA ? e1A : 1.0);
    const double logB = std::log(powerB ? e1B : 1.0);
    const double pA = std::exp(k.exMinusOne * logA);
    const double pB = std::exp(k.exMinusOne * logB);

    a = liveA ? pentodeFinish(vg1A, sa, row, k, inverseSA, spA, e1A, powerA ? pA : 0.0) : deadPentode;
    b = liveB ? pentodeFinish(vg1B, sb, row, k, inverseSB, spB, e1B, powerB ? pB : 0.0) : deadPentode;
}

namespace
{
struct KneeShape
{
    double vpp;
    double knee;
    double r;
    double f;
    double slopeFactor; // 1 + plateSlope * Vpp
};

KneeShape kneeShape(double vp, const PentodeCurrents& c, const PentodeSpec& row)
{
    KneeShape k;
    k.vpp = vp > 0.0 ? vp : 0.0;
    k.knee = c.kneeVoltage;
    k.r = std::sqrt(k.vpp * k.vpp + k.knee * k.knee);
    k.f = k.vpp / k.r;
    k.slopeFactor = 1.0 + row.plateSlope * k.vpp;
    return k;
}

PentodePlateSplit splitWith(const KneeShape& k, double vp, const PentodeCurrents& c, const PentodeSpec& row)
{
    PentodePlateSplit split;
    split.plateCurrent = c.spaceCurrent * k.f * k.slopeFactor;
    if (vp > 0.0)
    {
        const double r3 = k.r * k.r * k.r;
        split.plateConductance = c.spaceCurrent * (k.knee * k.knee / r3 * k.slopeFactor + row.plateSlope * k.f);
    }
    else
    {
        split.plateConductance = 0.0;
    }
    const double q = k.vpp / (2.0 * k.knee);
    split.screenCurrent = c.screenCurrent + row.screenShare * c.spaceCurrent / (1.0 + q * q);
    split.transconductance = 0.0;
    return split;
}
} // namespace

PentodePlateSplit pentodeKneeSplit(double vp, const PentodeCurrents& c, const PentodeSpec& row)
{
    const KneeShape k = kneeShape(vp, c, row);
    PentodePlateSplit split = splitWith(k, vp, c, row);
    const double r3 = k.r * k.r * k.r;
    const double gm =
        k.slopeFactor
        * (k.vpp * c.spaceCurrentPerGridVolt / k.r - c.spaceCurrent * k.vpp * k.knee * c.kneePerGridVolt / r3);
    split.transconductance = gm > 0.0 ? gm : 0.0; // NaN gives 0 too
    return split;
}

PentodePlateSplit pentodeKneeSplitBasic(double vp, const PentodeCurrents& c, const PentodeSpec& row)
{
    return splitWith(kneeShape(vp, c, row), vp, c, row);
}
} // namespace vantor
