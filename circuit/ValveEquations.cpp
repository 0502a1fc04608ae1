#include "circuit/ValveEquations.h"

#include "circuit/Lanes.h"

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

namespace
{
// L valves of one type side by side, each lane exactly as the one-valve law gives it: the
// scalar form is the one-lane case, the pair form the two-lane one. A lane that needs no
// transcendental function is worked through it with a harmless stand-in argument while another
// lane does need it, so the lanes' calls follow each other without branches between them; a
// function no lane needs is skipped.
template <int L>
inline void triodeCurrentLanes(const double (&vpk)[L], const double (&vgk)[L], const TriodeSpec& row,
                               TriodeCurrents* const (&out)[L])
{
    bool live[L];
    bool anyLive = false;
    double v[L];
    VANTOR_UNROLL_LANES
    for (int c = 0; c < L; ++c)
    {
        live[c] = !(vpk[c] <= 0.0);
        anyLive = anyLive || live[c];
        v[c] = live[c] ? vpk[c] : 1.0;
    }
    if (!anyLive)
    {
        VANTOR_UNROLL_LANES
        for (int c = 0; c < L; ++c)
            *out[c] = { 0.0, 0.0, 0.0 };
        return;
    }

    const TriodeConstants k = triodeConstants(row);
    double inverseS[L], x[L], e1[L], p[L];
    SoftplusResult sp[L];
    bool conducts[L];
    bool anyConducts = false;
    VANTOR_UNROLL_LANES
    for (int c = 0; c < L; ++c)
    {
        inverseS[c] = 1.0 / std::sqrt(row.kvb + v[c] * v[c]);
        x[c] = row.kp * (k.inverseMu + vgk[c] * inverseS[c]);
    }
    VANTOR_UNROLL_LANES
    for (int c = 0; c < L; ++c)
    {
        sp[c] = softplusWith(x[c], std::exp(-std::fabs(x[c])));
        e1[c] = v[c] * sp[c].value * k.inverseKp;
        conducts[c] = live[c] && !(e1[c] < 1e-30);
        anyConducts = anyConducts || conducts[c];
    }
    if (!anyConducts)
    {
        VANTOR_UNROLL_LANES
        for (int c = 0; c < L; ++c)
            *out[c] = { 0.0, 0.0, 0.0 };
        return;
    }
    // One power serves both the current and its slope: E1^ex = E1 * E1^(ex - 1).
    VANTOR_UNROLL_LANES
    for (int c = 0; c < L; ++c)
        p[c] = positivePower(conducts[c] ? e1[c] : 1.0, k.exMinusOne);

    VANTOR_UNROLL_LANES
    for (int c = 0; c < L; ++c)
    {
        if (!conducts[c])
        {
            *out[c] = { 0.0, 0.0, 0.0 };
            continue;
        }
        const double g = k.twoExOverKg1 * p[c];
        const double slopePerS = sp[c].slope * inverseS[c];
        out[c]->plateCurrent = e1[c] * p[c] * k.twoOverKg1;
        out[c]->plateConductance =
            g * (sp[c].value * k.inverseKp - v[c] * v[c] * vgk[c] * slopePerS * inverseS[c] * inverseS[c]);
        out[c]->transconductance = g * v[c] * slopePerS;
    }
}
} // namespace

TriodeCurrents triodeCurrent(double vpk, double vgk, const TriodeSpec& row)
{
    TriodeCurrents result;
    triodeCurrentLanes<1>({ vpk }, { vgk }, row, { &result });
    return result;
}

void triodeCurrentPair(double vpkA, double vgkA, double vpkB, double vgkB, const TriodeSpec& row, TriodeCurrents& a,
                       TriodeCurrents& b)
{
    triodeCurrentLanes<2>({ vpkA, vpkB }, { vgkA, vgkB }, row, { &a, &b });
}

namespace
{
// Everything of the pentode law after its transcendental functions: s = sqrt(1 + vg2^2) as its
// reciprocal, the softplus and the power p = E1^(ex - 1) (0 when E1 <= 1e-30).
inline void pentodeFinish(double vg1, double vg2, const PentodeSpec& row, const PentodeConstants& k, double inverseS,
                          const SoftplusResult& sp, double e1, double p, PentodeCurrents& result)
{
    const double slopePerS = sp.slope * inverseS;
    const double e1PerScreenVolt = sp.value * k.inverseKp - vg2 * vg2 * vg1 * slopePerS * inverseS * inverseS;
    const double e1PerGridVolt = vg2 * slopePerS;
    const double drive = vg1 + vg2 * k.inverseMu;
    const double x = drive > 0.0 ? drive : 0.0;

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
}

constexpr PentodeCurrents deadPentode = { 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0 };

// L pentodes of one type side by side, in the way of triodeCurrentLanes: a cut-off screen is
// worked through with a stand-in voltage, a lane without space current with a stand-in power.
template <int L>
inline void pentodeCurrentLanes(const double (&vg1)[L], const double (&vg2)[L], const PentodeSpec& row,
                                PentodeCurrents* const (&out)[L])
{
    bool live[L];
    bool anyLive = false;
    double screen[L];
    VANTOR_UNROLL_LANES
    for (int c = 0; c < L; ++c)
    {
        live[c] = !(vg2[c] < 1e-9);
        anyLive = anyLive || live[c];
        screen[c] = live[c] ? vg2[c] : 1.0;
    }
    if (!anyLive)
    {
        VANTOR_UNROLL_LANES
        for (int c = 0; c < L; ++c)
            *out[c] = deadPentode;
        return;
    }

    const PentodeConstants k = pentodeConstants(row);
    double inverseS[L], x[L], e1[L], p[L];
    SoftplusResult sp[L];
    bool powered[L];
    bool anyPowered = false;
    VANTOR_UNROLL_LANES
    for (int c = 0; c < L; ++c)
    {
        inverseS[c] = 1.0 / std::sqrt(1.0 + screen[c] * screen[c]);
        x[c] = row.kp * (k.inverseMu + vg1[c] * inverseS[c]);
    }
    VANTOR_UNROLL_LANES
    for (int c = 0; c < L; ++c)
    {
        sp[c] = softplusWith(x[c], std::exp(-std::fabs(x[c])));
        e1[c] = screen[c] * sp[c].value * k.inverseKp;
        powered[c] = e1[c] > 1e-30;
        anyPowered = anyPowered || powered[c];
    }
    VANTOR_UNROLL_LANES
    for (int c = 0; c < L; ++c)
        p[c] = anyPowered ? positivePower(powered[c] ? e1[c] : 1.0, k.exMinusOne) : 1.0;

    VANTOR_UNROLL_LANES
    for (int c = 0; c < L; ++c)
    {
        if (live[c])
            pentodeFinish(vg1[c], screen[c], row, k, inverseS[c], sp[c], e1[c], powered[c] ? p[c] : 0.0, *out[c]);
        else
            *out[c] = deadPentode;
    }
}
} // namespace

PentodeCurrents pentodeCurrent(double vg1, double vg2, const PentodeSpec& row)
{
    PentodeCurrents result;
    pentodeCurrentLanes<1>({ vg1 }, { vg2 }, row, { &result });
    return result;
}

void pentodeCurrentPair(double vg1A, double vg2A, double vg1B, double vg2B, const PentodeSpec& row, PentodeCurrents& a,
                        PentodeCurrents& b)
{
    pentodeCurrentLanes<2>({ vg1A, vg1B }, { vg2A, vg2B }, row, { &a, &b });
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
