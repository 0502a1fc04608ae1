#include "circuit/ValveEquations.h"

#include <cmath>

namespace vantor
{
double log1pInline(double e)
{
    if (! (e >= 0.0 && e <= 1.0))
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

    // ln((1 + t)/(1 - t)) = 2t (1 + z/3 + z^2/5 + ... + z^7/15), z = t^2
    const double z = t * t;
    double series = 1.0 / 15.0;
    series = series * z + 1.0 / 13.0;
    series = series * z + 1.0 / 11.0;
    series = series * z + 1.0 / 9.0;
    series = series * z + 1.0 / 7.0;
    series = series * z + 1.0 / 5.0;
    series = series * z + 1.0 / 3.0;
    series = series * z + 1.0;
    return offset + 2.0 * t * series;
}

SoftplusResult softplus(double x)
{
    if (x > 35.0)
        return { x, 1.0 };

    const double e = std::exp(-std::fabs(x));
    if (x < -35.0)
        return { e, e / (1.0 + e) };

    const double value = (x > 0.0 ? x : 0.0) + log1pInline(e);
    const double slope = x >= 0.0 ? 1.0 / (1.0 + e) : e / (1.0 + e);
    return { value, slope };
}

TriodeCurrents triodeCurrent(double vpk, double vgk, const TriodeSpec& row)
{
    if (vpk <= 0.0)
        return { 0.0, 0.0, 0.0 };

    const double s = std::sqrt(row.kvb + vpk * vpk);
    const SoftplusResult sp = softplus(row.kp * (1.0 / row.mu + vgk / s));
    const double e1 = vpk * sp.value / row.kp;
    if (e1 < 1e-30)
        return { 0.0, 0.0, 0.0 };

    TriodeCurrents result;
    result.plateCurrent = 2.0 * std::pow(e1, row.ex) / row.kg1;
    const double g = 2.0 * row.ex * std::pow(e1, row.ex - 1.0) / row.kg1;
    const double s3 = s * s * s;
    result.plateConductance = g * (sp.value / row.kp - vpk * vpk * vgk * sp.slope / s3);
    result.transconductance = g * vpk * sp.slope / s;
    return result;
}

PentodeCurrents pentodeCurrent(double vg1, double vg2, const PentodeSpec& row)
{
    if (vg2 < 1e-9)
        return { 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0 };

    const double s = std::sqrt(1.0 + vg2 * vg2);
    const SoftplusResult sp = softplus(row.kp * (1.0 / row.mu + vg1 / s));
    const double e1 = vg2 * sp.value / row.kp;
    const double s3 = s * s * s;
    const double e1PerScreenVolt = sp.value / row.kp - vg2 * vg2 * vg1 * sp.slope / s3;
    const double e1PerGridVolt = vg2 * sp.slope / s;
    const double p = e1 > 1e-30 ? std::pow(e1, row.ex - 1.0) : 0.0;
    const double drive = vg1 + vg2 / row.mu;
    const double x = drive > 0.0 ? drive : 0.0;

    PentodeCurrents result;
    result.spaceCurrent = 2.0 * e1 * p / row.kg1;
    result.kneeVoltage = row.kneeVoltage * (1.0 + 0.006 * x);
    const double rootE1 = std::sqrt(e1);
    result.screenCurrent = e1 * rootE1 * (1.0 + row.screenCurvature * e1 * e1) / row.kg2;
    result.screenVoltage = vg2;
    const double spaceSlope = 2.0 * row.ex * p / row.kg1;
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
        rootE1 * (1.5 + 3.5 * row.screenCurvature * e1 * e1) / row.kg2 * e1PerScreenVolt;
    return result;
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
    const double gm = k.slopeFactor
                      * (k.vpp * c.spaceCurrentPerGridVolt / k.r - c.spaceCurrent * k.vpp * k.knee * c.kneePerGridVolt / r3);
    split.transconductance = gm > 0.0 ? gm : 0.0; // NaN gives 0 too
    return split;
}

PentodePlateSplit pentodeKneeSplitBasic(double vp, const PentodeCurrents& c, const PentodeSpec& row)
{
    return splitWith(kneeShape(vp, c, row), vp, c, row);
}
} // namespace vantor
