/*
 * Tests the valve equations of the circuit: a softplus with its slope, an inline log1p, the triode
 * plate current with its two conductances, and the pentode space and screen currents with the knee
 * split that shares the space current between plate and screen. Values are compared with reference
 * tables computed independently, analytic slopes with central differences through expectSlope, and
 * edge cases such as no plate or screen voltage, cut-off, branch joins and NaN input with exact
 * zeros or exact library values. pentodeKneeSplit takes the PentodeCurrents returned by
 * pentodeCurrent, so the tests always call pentodeCurrent first.
 */
#include "circuit/ValveEquations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace vantor;

namespace
{
// Central difference of f at x with step h.
double centralDifference(const std::function<double(double)>& f, double x, double h)
{
    // Symmetric difference: its truncation error shrinks with h squared, so small steps give a
    // tight reference.
    return (f(x + h) - f(x - h)) / (2.0 * h);
}

// Analytic slope against the central difference, relative 1e-6.
void expectSlope(double analytic, const std::function<double(double)>& f, double x, double h, const char* what, int row)
{
    const double numeric = centralDifference(f, x, h);
    // The scale is the larger of the two magnitudes, so a zero analytic slope against a nonzero
    // numeric one fails; when both are zero the check passes.
    const double scale = std::max(std::fabs(analytic), std::fabs(numeric));
    EXPECT_LE(std::fabs(analytic - numeric), 1e-6 * scale)
        << what << " row " << row << " at " << x << ": analytic " << analytic << ", numeric " << numeric;
}

void expectRelative(double actual, double expected, double tolerance, const char* what)
{
    // A zero reference gets an exact check; the pentode table holds exact zeros, for example in
    // the knee slope columns.
    if (expected == 0.0)
        EXPECT_EQ(actual, 0.0) << what;
    else
        EXPECT_LE(std::fabs(actual - expected), tolerance * std::fabs(expected))
            << what << ": " << actual << " vs " << expected;
}

double screenDrive(double vg1, double vg2, const PentodeSpec& row)
{
    // For large screen voltages sqrt(1 + vg2²) is close to vg2, so at 300 V the softplus argument
    // is about kp·(1/mu + vg1/300).
    const double s = std::sqrt(1.0 + vg2 * vg2);
    // Rebuilt independently here so ScreenLawPerCurvature can check pentodeCurrent against it.
    return vg2 * softplus(row.kp * (1.0 / row.mu + vg1 / s)).value / row.kp;
}
} // namespace

TEST(Softplus, SpotValues)
{
    const SoftplusResult zero = softplus(0.0);
    // At zero softplus is ln 2 with slope one half.
    EXPECT_EQ(zero.value, 0.6931471805599453);
    EXPECT_EQ(zero.slope, 0.5);

    const SoftplusResult high = softplus(40.0);
    // Past the upper branch edge the result is exactly x with slope 1.
    EXPECT_EQ(high.value, 40.0);
    EXPECT_EQ(high.slope, 1.0);

    const double e = std::exp(-40.0);
    const SoftplusResult low = softplus(-40.0);
    // Past the lower branch edge the result is exactly exp(x), with the slope computed from that
    // same exponential.
    EXPECT_EQ(low.value, e);
    EXPECT_EQ(low.slope, e / (1.0 + e));
}

TEST(Softplus, MatchesTheExactFunctionAndItsSlope)
{
    // Steps of 0.0173 give about 4035 points, all between the branch edges at ±35.
    for (double x = -34.9; x <= 34.9; x += 0.0173)
    {
        const SoftplusResult r = softplus(x);
        // The reference splits by sign so exp never gets a large positive argument.
        const double exact = x > 0.0 ? x + std::log1p(std::exp(-x)) : std::log1p(std::exp(x));
        EXPECT_LE(std::fabs(r.value - exact), 5e-14 * exact) << x;
        // The slope must match the logistic function within 1e-15 absolute.
        EXPECT_NEAR(r.slope, 1.0 / (1.0 + std::exp(-x)), 1e-15) << x;
        expectSlope(
            r.slope, [](double v) { return softplus(v).value; }, x, 1e-5 * std::max(1.0, std::fabs(x)), "softplus", 0);
    }
}

TEST(Softplus, ContinuousWhereTheBranchesMeet)
{
    for (double edge : { 35.0, -35.0 })
    {
        const double below = std::nextafter(edge, 0.0);
        const double above = std::nextafter(edge, edge * 2.0);
        const SoftplusResult a = softplus(below);
        const SoftplusResult b = softplus(above);
        // The 1e-15·|edge| term allows for the value being close to 35 at the upper edge, about
        // 7e-14 absolute in all.
        EXPECT_NEAR(a.value, b.value, 1e-15 * std::fabs(a.value) + 1e-15 * std::fabs(edge)) << edge;
        EXPECT_NEAR(a.slope, b.slope, 1e-15) << edge;
    }
}

TEST(Log1pInline, AgreesWithTheLibraryOverZeroToOne)
{
    double worst = 0.0;
    // 200001 evenly spaced points across [0, 1].
    for (int i = 0; i <= 200000; ++i)
    {
        const double e = i / 200000.0;
        const double exact = std::log1p(e);
        // Skips e = 0, where the exact value is 0 and the relative error would divide by zero.
        if (exact > 0.0)
            worst = std::max(worst, std::fabs(log1pInline(e) - exact) / exact);
    }
    // Adds a point and the next double above it, so both sides of that value are covered, plus
    // tiny and near-one arguments.
    for (double e : { 0.41421356237309503, std::nextafter(0.41421356237309503, 1.0), 1e-16, 1e-15, 1e-10, 0.999999 })
        worst = std::max(worst, std::fabs(log1pInline(e) - std::log1p(e)) / std::log1p(e));
    // The worst relative error over all points must stay below 4e-14.
    EXPECT_LT(worst, 4e-14);
    EXPECT_EQ(log1pInline(1.0), 0.6931471805599453);
    EXPECT_EQ(log1pInline(0.0), 0.0);
}

TEST(Log1pInline, TinyAndOutOfRangeArguments)
{
    // Tiny arguments come back unchanged, down to the smallest subnormal.
    EXPECT_EQ(log1pInline(9e-17), 9e-17);
    EXPECT_EQ(log1pInline(5e-324), 5e-324);
    // Outside [0, 1], negatives included, the result must equal std::log1p bit for bit.
    for (double e : { 1.0000001, 2.0, 1e300, -0.5, -1e-20 })
        EXPECT_EQ(log1pInline(e), std::log1p(e)) << e;
    // NaN in gives NaN out.
    EXPECT_TRUE(std::isnan(log1pInline(std::numeric_limits<double>::quiet_NaN())));
}

namespace
{
struct TriodeSpot
{
    // Index into triodeSpecs.
    int row;
    double vpk, vgk;
    // Expected outputs for this row at these plate and grid voltages.
    double plateCurrent, plateConductance, transconductance;
};

// Reference values evaluated independently in 40-digit arithmetic.
const TriodeSpot triodeSpots[] = {
    { 0, 250, -1.5, 2.1561670938560922e-3, 2.0189227744505847e-5, 2.1195368216611583e-3 },
    { 0, 150, -0.5, 2.2503686187036197e-3, 2.0734690425285618e-5, 2.0852875492312365e-3 },
    { 0, 300, -4, 8.3144578381083476e-5, 2.3988772098701443e-6, 1.7370901781934741e-4 },
    { 0, 50, 0.5, 1.6165657884604827e-3, 3.1414066778479326e-5, 1.1545714111996231e-3 },
    { 1, 250, -1.5, 1.3014339355792163e-2, 8.8126519229640398e-5, 5.7648741568721013e-3 },
    { 1, 150, -0.5, 9.9916326972539109e-3, 8.7144379653528022e-5, 5.6441313681317838e-3 },
    { 1, 300, -4, 5.0883613647281174e-3, 6.1759580565607931e-5, 3.4218893085862465e-3 },
    { 1, 50, 0.5, 5.8354551793203905e-3, 1.1062923579305663e-4, 3.783115224426088e-3 },
    { 2, 250, -1.5, 2.7583936906701971e-2, 1.4292815817259865e-4, 2.6847766942163935e-3 },
    { 2, 150, -0.5, 1.6333744573041694e-2, 1.3341966701379762e-4, 2.4947008846003334e-3 },
    { 2, 300, -4, 2.8039186115432802e-2, 1.4288354860499953e-4, 2.6659711220912564e-3 },
    { 2, 50, 0.5, 5.9689377560493706e-3, 1.2052598848983535e-4, 2.0261825239727388e-3 },
};

struct PentodeSpot
{
    int row;
    double vg1, vg2, vp;
    // The nine pentodeCurrent outputs, in the order of the names in SpotValuesForEveryRow.
    double currents[9];
    // The knee split at plate voltage vp: plate current, plate conductance, screen current,
    // transconductance.
    double split[4];
};

// clang-format off
const PentodeSpot pentodeSpots[] = {
    { 0, -30, 400, 300, { 3.8463748172825737e-2, 1.9055054e+1, 5.1700009888071333e-3, 4.0e+2, 4.4703682499537078e-4, 0.0, 8.5838927637771886e-5, 4.6142886530132131e-3, 0.0 }, { 5.7561092902608847e-2, 6.4686634649588572e-5, 5.2677375220801071e-3, 6.9052942173533073e-3 } },
    { 0, -10, 300, 40, { 1.2962224402276106e-1, 2.022085592924638e+1, 2.9325458857407167e-2, 3.0e+2, 8.1984082295222227e-4, 7.697017230821266e-3, 2.6497004545086886e-4, 1.0985011120499715e-2, 1.14330324e-1 }, { 1.2338568247606048e-1, 8.2045624869553219e-4, 3.9809117519127365e-2, 1.0314490979550227e-2 } },
    { 0, -50, 450, 15, { 6.0903692541081595e-3, 1.9055054e+1, 3.7157856843589002e-4, 4.5e+2, 1.0231422588668807e-4, 0.0, 8.9175389629542842e-6, 7.9293419434900102e-4, 0.0 }, { 3.8612219485113545e-3, 1.6520266861611987e-4, 1.2153259142558635e-3, 5.0271088454617333e-4 } },
    { 0, -5, 250, 250, { 1.4502438021558836e-1, 2.0407656687705316e+1, 3.442738821962937e-2, 2.5e+2, 8.4555691756557725e-4, 7.697017230821266e-3, 2.867529309756535e-4, 1.1822915196621835e-2, 1.14330324e-1 }, { 2.0471204733987556e-1, 2.4609414438587848e-4, 3.502981330833264e-2, 1.6681279409717044e-2 } },
    { 1, -30, 400, 300, { 7.4850887519346125e-2, 4.0987809415807092e+1, 3.5009027152429867e-3, 4.0e+2, 5.7447380318466702e-4, 2.089184813951773e-2, 3.8557363084788162e-5, 5.0378972645726966e-3, 2.38763928e-1 }, { 8.4418602939183715e-2, 3.934543772096697e-5, 4.0626693095662532e-3, 5.6728485102625784e-3 } },
    { 1, -10, 300, 40, { 1.351123547857618e-1, 4.3673903161855319e+1, 8.2012402014248055e-3, 3.0e+2, 7.2233957865640856e-4, 2.089184813951773e-2, 6.359610135310416e-5, 7.4726216676871672e-3, 2.38763928e-1 }, { 9.2938856223565516e-2, 1.3056264495841091e-3, 2.0266041843846029e-2, 4.8638305013287007e-3 } },
    { 1, -50, 450, 15, { 2.6948778276452647e-2, 3.9793988e+1, 8.1169554227301367e-4, 4.5e+2, 3.0203588247073082e-4, 0.0, 1.29960442421269e-5, 2.1519763504306974e-3, 0.0 }, { 9.5709829321080902e-3, 5.6306686697600132e-4, 3.6228579282788009e-3, 7.6428432892148348e-4 } },
    { 1, -5, 250, 250, { 1.3695078549190424e-1, 4.3823130394879432e+1, 8.363627094092406e-3, 2.5e+2, 7.3179401268332866e-4, 2.089184813951773e-2, 6.4848599781828378e-5, 7.8081623691329701e-3, 2.38763928e-1 }, { 1.5044067602639983e-1, 8.0126153413070602e-5, 9.9828708872208885e-3, 8.5528448749644366e-3 } },
    { 2, -30, 400, 300, { 2.0402429799460024e-4, 1.2693805e+1, 1.622256582395845e-5, 4.0e+2, 7.3394456816472242e-6, 0.0, 6.3772564334281366e-7, 8.8524730002155325e-5, 0.0 }, { 2.7389061759098512e-4, 2.3512733609481423e-7, 1.6483695619429829e-5, 1.188392422406827e-4 } },
    { 2, -10, 300, 40, { 3.7689095354399388e-2, 1.3063478654007907e+1, 4.8634413267285328e-3, 3.0e+2, 4.7155232600479995e-4, 3.7710065133596904e-3, 6.6495281076264422e-5, 8.973293944473299e-3, 7.616283e-2 }, { 3.7468414325670059e-2, 1.3131826805302727e-4, 6.892210659340288e-3, 8.8996986588886652e-3 } },
    { 2, -50, 450, 15, { 4.1540120178971527e-7, 1.2693805e+1, 1.8587158462199397e-8, 4.5e+2, 1.9395251951628833e-8, 0.0, 9.483609118660804e-10, 1.631541040454386e-7, 0.0 }, { 3.22544352234558e-7, 9.3363822764076016e-9, 7.4011296712689357e-8, 1.266833956594696e-7 } },
    { 2, -5, 250, 250, { 6.2612063869277347e-2, 1.3255742478339923e+1, 8.4691290673042089e-3, 2.5e+2, 5.7032896678395407e-4, 3.7710065133596904e-3, 8.4302242783557968e-5, 1.1327799944914509e-2, 7.616283e-2 }, { 8.0429213752716103e-2, 7.2521868822208919e-5, 8.594461049906024e-3, 1.4549990343122092e-2 } },
    { 3, -30, 400, 300, { 1.5273720839485037e-1, 1.3018525931527619e+1, 8.4504379130266041e-3, 4.0e+2, 1.2475722823983683e-3, 9.879669828819047e-3, 1.4886312784719207e-4, 8.3773744589840667e-3, 6.63414e-2 }, { 2.1969734568281085e-1, 2.2505562861577954e-4, 9.5139120072579698e-3, 1.2047919062305891e-2 } },
    { 3, -10, 300, 40, { 1.9777806796886084e-1, 1.3357386948645714e+1, 1.4755500222558181e-2, 3.0e+2, 1.3775151601635831e-3, 9.879669828819047e-3, 2.2168514997184847e-4, 9.249904643285331e-3, 6.63414e-2 }, { 1.9859430959265681e-1, 7.7308459747590137e-4, 7.1572466674322117e-2, 9.18912433084987e-3 } },
    { 3, -50, 450, 15, { 6.2331185091083702e-2, 1.2185681422968571e+1, 1.2242337736513907e-3, 4.5e+2, 8.8477021240729063e-4, 9.879669828819047e-3, 3.742872462382712e-5, 5.9411865608519941e-3, 6.63414e-2 }, { 4.9442719869223152e-2, 1.3813974490368747e-3, 4.3326027502178763e-2, 4.6056859528119567e-3 } },
    { 3, -5, 250, 250, { 1.7565251637866555e-1, 1.3195110457204762e+1, 1.1423984442956624e-2, 2.5e+2, 1.3162617501594496e-3, 9.879669828819047e-3, 1.846449450409141e-4, 8.8385682764588359e-3, 6.63414e-2 }, { 2.3968889994927046e-1, 2.5978560869626898e-4, 1.322678558992766e-2, 1.205743421345475e-2 } },
};
// clang-format on

constexpr double spotTolerance = 1e-12;
} // namespace

TEST(TriodeCurrent, SpotValuesForEveryRow)
{
    for (const TriodeSpot& s : triodeSpots)
    {
        const TriodeCurrents c = triodeCurrent(s.vpk, s.vgk, triodeSpecs[s.row]);
        // Labels every failure in the loop with the valve name and voltages.
        SCOPED_TRACE(testing::Message() << triodeSpecs[s.row].name << " " << s.vpk << " V, " << s.vgk << " V");
        expectRelative(c.plateCurrent, s.plateCurrent, spotTolerance, "plateCurrent");
        expectRelative(c.plateConductance, s.plateConductance, spotTolerance, "plateConductance");
        expectRelative(c.transconductance, s.transconductance, spotTolerance, "transconductance");
    }
}

TEST(TriodeCurrent, SlopesMatchFiniteDifferencesForEveryRow)
{
    for (int row = 0; row < triodeTypeCount; ++row)
    {
        const TriodeSpec& spec = triodeSpecs[row];
        for (double vpk : { 20.0, 80.0, 160.0, 250.0, 400.0 })
            for (double vgk : { -5.0, -2.5, -1.0, -0.3, 0.4, 1.5 })
            {
                const TriodeCurrents c = triodeCurrent(vpk, vgk, spec);
                // Points at or near cut-off are skipped, since a central difference there can
                // straddle the point where the current stops.
                if (c.plateCurrent < 1e-12)
                    continue; // below cut-off
                // Plate step 1e-3 V and grid step 1e-4 V, each small against the voltage it
                // varies.
                expectSlope(
                    c.plateConductance, [&](double v) { return triodeCurrent(v, vgk, spec).plateCurrent; }, vpk, 1e-3,
                    "plateConductance", row);
                expectSlope(
                    c.transconductance, [&](double v) { return triodeCurrent(vpk, v, spec).plateCurrent; }, vgk, 1e-4,
                    "transconductance", row);
            }
    }
}

TEST(TriodeCurrent, DeadWithoutPlateVoltageOrBelowCutOff)
{
    for (const TriodeSpec& spec : triodeSpecs)
    {
        // Any plate voltage that is not positive, even -0.0 or -1e-300, must give exactly zero
        // current and slopes for every grid voltage, up to +50 V.
        for (double vpk : { 0.0, -0.0, -1e-300, -5.0, -400.0 })
            for (double vgk : { -100.0, -2.0, 0.0, 3.0, 50.0 })
            {
                const TriodeCurrents c = triodeCurrent(vpk, vgk, spec);
                EXPECT_EQ(c.plateCurrent, 0.0);
                EXPECT_EQ(c.plateConductance, 0.0);
                EXPECT_EQ(c.transconductance, 0.0);
            }
        // With 100 V on the plate, a grid at −2000 V is beyond cut-off.
        const TriodeCurrents cut = triodeCurrent(100.0, -2000.0, spec);
        EXPECT_EQ(cut.plateCurrent, 0.0) << spec.name;
        EXPECT_EQ(cut.plateConductance, 0.0) << spec.name;
        EXPECT_EQ(cut.transconductance, 0.0) << spec.name;
    }
}

TEST(PentodeCurrent, SpotValuesForEveryRow)
{
    // Same order as the fields array below and as the columns of currents in pentodeSpots.
    const char* names[] = { "spaceCurrent",
                            "kneeVoltage",
                            "screenCurrent",
                            "screenVoltage",
                            "spaceCurrentPerScreenVolt",
                            "kneePerScreenVolt",
                            "screenCurrentPerScreenVolt",
                            "spaceCurrentPerGridVolt",
                            "kneePerGridVolt" };
    const char* splitNames[] = { "plateCurrent", "plateConductance", "screenCurrent", "transconductance" };
    for (const PentodeSpot& s : pentodeSpots)
    {
        const PentodeSpec& spec = pentodeSpecs[s.row];
        SCOPED_TRACE(testing::Message() << spec.name << " " << s.vg1 << " V, " << s.vg2 << " V, " << s.vp << " V");
        const PentodeCurrents c = pentodeCurrent(s.vg1, s.vg2, spec);
        const double fields[9] = { c.spaceCurrent,
                                   c.kneeVoltage,
                                   c.screenCurrent,
                                   c.screenVoltage,
                                   c.spaceCurrentPerScreenVolt,
                                   c.kneePerScreenVolt,
                                   c.screenCurrentPerScreenVolt,
                                   c.spaceCurrentPerGridVolt,
                                   c.kneePerGridVolt };
        for (int i = 0; i < 9; ++i)
            expectRelative(fields[i], s.currents[i], spotTolerance, names[i]);

        // Split at the spot's plate voltage, using the currents just computed.
        const PentodePlateSplit p = pentodeKneeSplit(s.vp, c, spec);
        const double splitFields[4] = { p.plateCurrent, p.plateConductance, p.screenCurrent, p.transconductance };
        for (int i = 0; i < 4; ++i)
            expectRelative(splitFields[i], s.split[i], spotTolerance, splitNames[i]);
    }
}

TEST(PentodeCurrent, SlopesMatchFiniteDifferencesForEveryRow)
{
    for (int row = 0; row < pentodeTypeCount; ++row)
    {
        const PentodeSpec& spec = pentodeSpecs[row];
        for (double vg2 : { 150.0, 260.0, 330.0, 420.0 })
            for (double vg1 : { -60.0, -35.0, -20.0, -8.0, -1.0, 2.0 })
            {
                if (std::fabs(vg1 + vg2 / spec.mu) < 0.01)
                    continue; // the knee stretch has a corner there
                const PentodeCurrents c = pentodeCurrent(vg1, vg2, spec);
                if (c.spaceCurrent < 1e-12)
                    continue;
                // Screen step 1e-3 V, grid step 1e-4 V; the 0.01 V gap kept from the knee corner
                // is far wider than either step.
                const double hs = 1e-3;
                const double hg = 1e-4;
                expectSlope(
                    c.spaceCurrentPerScreenVolt, [&](double v) { return pentodeCurrent(vg1, v, spec).spaceCurrent; },
                    vg2, hs, "spaceCurrentPerScreenVolt", row);
                expectSlope(
                    c.kneePerScreenVolt, [&](double v) { return pentodeCurrent(vg1, v, spec).kneeVoltage; }, vg2, hs,
                    "kneePerScreenVolt", row);
                expectSlope(
                    c.screenCurrentPerScreenVolt, [&](double v) { return pentodeCurrent(vg1, v, spec).screenCurrent; },
                    vg2, hs, "screenCurrentPerScreenVolt", row);
                expectSlope(
                    c.spaceCurrentPerGridVolt, [&](double v) { return pentodeCurrent(v, vg2, spec).spaceCurrent; }, vg1,
                    hg, "spaceCurrentPerGridVolt", row);
                expectSlope(
                    c.kneePerGridVolt, [&](double v) { return pentodeCurrent(v, vg2, spec).kneeVoltage; }, vg1, hg,
                    "kneePerGridVolt", row);

                // Plate voltages from a few volts to well above the knee, so both sides of the
                // split are covered.
                for (double vp : { 3.0, 15.0, 45.0, 120.0, 300.0, 500.0 })
                {
                    const PentodePlateSplit split = pentodeKneeSplit(vp, c, spec);
                    expectSlope(
                        split.plateConductance,
                        [&](double v) { return pentodeKneeSplitBasic(v, c, spec).plateCurrent; }, vp, 1e-3,
                        "plateConductance", row);
                    // Recomputes the currents at each new grid voltage, so space current and knee
                    // both move with it.
                    const auto plateOfGrid = [&](double v) {
                        return pentodeKneeSplitBasic(vp, pentodeCurrent(v, vg2, spec), spec).plateCurrent;
                    };
                    // A zero transconductance means the split clamped it; then the true slope of
                    // the plate current with grid voltage must not be positive.
                    if (split.transconductance > 0.0)
                        expectSlope(split.transconductance, plateOfGrid, vg1, hg, "transconductance", row);
                    else
                        EXPECT_LE(centralDifference(plateOfGrid, vg1, hg), 0.0) << "clamped slope must be negative";
                }
            }
    }
}

TEST(PentodeCurrent, ScreenOffGivesADeadValveWithAOneVoltKnee)
{
    for (const PentodeSpec& spec : pentodeSpecs)
        for (double vg2 : { 0.0, 5e-10, -1.0, -300.0 })
        {
            const PentodeCurrents c = pentodeCurrent(-10.0, vg2, spec);
            EXPECT_EQ(c.kneeVoltage, 1.0);
            EXPECT_EQ(c.screenVoltage, 0.0);
            EXPECT_EQ(c.spaceCurrent, 0.0);
            EXPECT_EQ(c.screenCurrent, 0.0);
            EXPECT_EQ(c.spaceCurrentPerScreenVolt, 0.0);
            EXPECT_EQ(c.kneePerScreenVolt, 0.0);
            EXPECT_EQ(c.screenCurrentPerScreenVolt, 0.0);
            EXPECT_EQ(c.spaceCurrentPerGridVolt, 0.0);
            EXPECT_EQ(c.kneePerGridVolt, 0.0);

            // With the screen off, the split at 200 V on the plate gives no current and no
            // transconductance.
            const PentodePlateSplit split = pentodeKneeSplit(200.0, c, spec);
            EXPECT_EQ(split.plateCurrent, 0.0);
            EXPECT_EQ(split.screenCurrent, 0.0);
            EXPECT_EQ(split.transconductance, 0.0);
        }
}

TEST(PentodeCurrent, KneeStopsStretchingBelowZeroDrive)
{
    for (const PentodeSpec& spec : pentodeSpecs)
    {
        const double vg2 = 300.0;
        // Grid 5 V below −vg2/mu, where the knee no longer stretches.
        const double vg1 = -vg2 / spec.mu - 5.0;
        const PentodeCurrents c = pentodeCurrent(vg1, vg2, spec);
        EXPECT_EQ(c.kneeVoltage, spec.kneeVoltage) << spec.name;
        EXPECT_EQ(c.kneePerGridVolt, 0.0) << spec.name;
        EXPECT_EQ(c.kneePerScreenVolt, 0.0) << spec.name;

        const PentodeCurrents driven = pentodeCurrent(-vg2 / spec.mu + 10.0, vg2, spec);
        EXPECT_GT(driven.kneeVoltage, spec.kneeVoltage) << spec.name;
        // Above that point the knee stretches linearly with grid voltage, by 0.006·kneeVoltage per
        // volt.
        EXPECT_EQ(driven.kneePerGridVolt, 0.006 * spec.kneeVoltage) << spec.name;
    }
}

TEST(PentodeCurrent, CutOffGridGivesNoSpaceCurrent)
{
    for (const PentodeSpec& spec : pentodeSpecs)
    {
        const PentodeCurrents c = pentodeCurrent(-5000.0, 300.0, spec);
        EXPECT_EQ(c.spaceCurrent, 0.0) << spec.name;
        EXPECT_EQ(c.spaceCurrentPerScreenVolt, 0.0) << spec.name;
        EXPECT_EQ(c.spaceCurrentPerGridVolt, 0.0) << spec.name;
        // Unlike the screen-off case, a cut-off grid still reports the full screen voltage.
        EXPECT_EQ(c.screenVoltage, 300.0) << spec.name;
    }
}

TEST(PentodeCurrent, ScreenLawPerCurvature)
{
    for (const PentodeSpec& spec : pentodeSpecs)
        for (double vg1 : { -40.0, -15.0, -3.0 })
            for (double vg2 : { 200.0, 400.0 })
            {
                const double e1 = screenDrive(vg1, vg2, spec);
                // Screen law: drive to the power 1.5, times (1 + curvature·drive²), over kg2.
                const double expected = std::pow(e1, 1.5) * (1.0 + spec.screenCurvature * e1 * e1) / spec.kg2;
                expectRelative(pentodeCurrent(vg1, vg2, spec).screenCurrent, expected, 1e-14, spec.name);
            }
    // EL34 and EL84 have no curvature; KT88 has 1.
    const double e1 = screenDrive(-20.0, 350.0, pentodeSpecs[0]);
    // With zero curvature the law reduces to drive^1.5 / kg2.
    expectRelative(pentodeCurrent(-20.0, 350.0, pentodeSpecs[0]).screenCurrent, std::pow(e1, 1.5) / pentodeSpecs[0].kg2,
                   1e-14, "EL34");
    const double k = screenDrive(-20.0, 350.0, pentodeSpecs[3]);
    expectRelative(pentodeCurrent(-20.0, 350.0, pentodeSpecs[3]).screenCurrent,
                   std::pow(k, 1.5) * (1.0 + k * k) / pentodeSpecs[3].kg2, 1e-14, "KT88");
}

TEST(PentodeKneeSplit, NoPlateVoltageSendsTheFullShareToTheScreen)
{
    for (const PentodeSpec& spec : pentodeSpecs)
    {
        const PentodeCurrents c = pentodeCurrent(-15.0, 350.0, spec);
        for (double vp : { 0.0, -1.0, -250.0 })
        {
            const PentodePlateSplit split = pentodeKneeSplit(vp, c, spec);
            EXPECT_EQ(split.plateCurrent, 0.0);
            EXPECT_EQ(split.plateConductance, 0.0);
            // With no plate voltage the plate gets nothing, and the screen takes its own current
            // plus screenShare times the space current.
            EXPECT_EQ(split.screenCurrent, c.screenCurrent + spec.screenShare * c.spaceCurrent) << spec.name;
        }
        // At twice the knee voltage half of that share still goes to the screen.
        const PentodePlateSplit half = pentodeKneeSplit(2.0 * c.kneeVoltage, c, spec);
        EXPECT_NEAR(half.screenCurrent - c.screenCurrent, 0.5 * spec.screenShare * c.spaceCurrent,
                    1e-14 * c.spaceCurrent)
            << spec.name;
    }
}

TEST(PentodeKneeSplit, BasicSplitEqualsTheFullOneWithoutTransconductance)
{
    for (const PentodeSpec& spec : pentodeSpecs)
        for (double vp : { -5.0, 0.0, 7.0, 60.0, 420.0 })
        {
            const PentodeCurrents c = pentodeCurrent(-12.0, 380.0, spec);
            const PentodePlateSplit full = pentodeKneeSplit(vp, c, spec);
            const PentodePlateSplit basic = pentodeKneeSplitBasic(vp, c, spec);
            EXPECT_EQ(basic.plateCurrent, full.plateCurrent);
            EXPECT_EQ(basic.plateConductance, full.plateConductance);
            EXPECT_EQ(basic.screenCurrent, full.screenCurrent);
            // The basic split matches the full one except that it never reports a
            // transconductance.
            EXPECT_EQ(basic.transconductance, 0.0);
        }
}

TEST(PentodeKneeSplit, TransconductanceIsNeverNegative)
{
    for (const PentodeSpec& spec : pentodeSpecs)
        for (double vg1 = -80.0; vg1 <= 10.0; vg1 += 3.7)
            for (double vg2 = 0.0; vg2 <= 500.0; vg2 += 45.5)
                for (double vp = -20.0; vp <= 600.0; vp += 13.3)
                {
                    const double gm = pentodeKneeSplit(vp, pentodeCurrent(vg1, vg2, spec), spec).transconductance;
                    EXPECT_GE(gm, 0.0) << spec.name << " " << vg1 << " " << vg2 << " " << vp;
                }

    PentodeCurrents broken = pentodeCurrent(-10.0, 300.0, pentodeSpecs[0]);
    broken.spaceCurrentPerGridVolt = std::numeric_limits<double>::quiet_NaN();
    // A NaN grid slope must give a transconductance of zero, not NaN.
    EXPECT_EQ(pentodeKneeSplit(100.0, broken, pentodeSpecs[0]).transconductance, 0.0);
}
