// pilot_amber.png / pilot_red.png: faceted jewel lens, lit, in a brass bezel.
#include "tools/Pictures.h"

#include "tools/AssetRendering.h"

#include <algorithm>
#include <cmath>

namespace assets
{
namespace
{
constexpr int pilotSize = 128;

struct LampColours
{
    Rgb deep, hot;
};

Px shadePilot(float px, float py, const LampColours& lamp)
{
    const float cx = pilotSize * 0.5f, cy = pilotSize * 0.5f;
    const float dx = px - cx, dy = py - cy;
    const float r = std::hypot(dx, dy);
    const float rOuter = 50.0f, flangeIn = 46.5f, bezelIn = 35.5f, lensR = 33.5f;

    if (r >= rOuter)
        return {};

    const float ux = r > 0.0f ? dx / r : 0.0f, uy = r > 0.0f ? dy / r : 0.0f;
    const float phi = std::atan2(dy, dx);
    const Rgb brass { 0.92f, 0.66f, 0.30f };

    auto lampGlow = [&](float e) {
        const Rgb c = mix(lamp.deep, lamp.hot, smoothstep(0.8f, 2.6f, e)) * e;
        return Rgb { 1.0f - std::exp(-c.r * 1.2f), 1.0f - std::exp(-c.g * 1.2f), 1.0f - std::exp(-c.b * 1.2f) };
    };

    if (r >= flangeIn)
    {
        // Outer flange: a narrow flat ring that rounds down to the panel.
        const float s = (r - flangeIn) / (rOuter - flangeIn);
        const Vec3 n = tilted(ux, uy, lerp(0.15f, 1.25f, s * s));
        Rgb c = metal(n, brass, 0.30f);
        c = c * (0.90f + 0.10f * valueNoise(r * 3.0f, phi * 4.0f, 51u));
        return solid(c * lerp(1.0f, 0.6f, smoothstep(0.7f, 1.0f, s)));
    }

    if (r >= bezelIn)
    {
        // Domed bezel ring; its inner slope catches the lamp's light.
        const float s = (r - bezelIn) / (flangeIn - bezelIn);
        const Vec3 n = tilted(ux, uy, lerp(-1.0f, 1.05f, s));
        Rgb c = metal(n, brass, 0.22f);
        c = c * (0.92f + 0.08f * valueNoise(r * 2.0f, phi * 6.0f, 52u));
        c = c * lerp(1.0f, 0.55f, smoothstep(0.85f, 1.0f, s)); // the step down to the flange
        c = c + lampGlow(1.0f) * (0.55f * std::pow(1.0f - s, 3.0f));
        return solid(c);
    }

    if (r >= lensR)
    {
        // Seat between bezel and lens: dark, lit faintly from inside.
        return solid(grey(0.01f) + lampGlow(0.6f) * 0.25f);
    }

    // The jewel: rings of flat facets on a shallow dome.
    static const float ringEdges[] = { 0.0f, 9.0f, 18.0f, 26.5f, 33.5f };
    static const int sectors[] = { 1, 8, 16, 16 };
    static const float offsets[] = { 0.0f, 0.0f, 0.5f, 0.0f };

    int ring = 0;
    while (ring < 3 && r >= ringEdges[ring + 1])
        ++ring;

    const int count = sectors[ring];
    const float sectorAngle = twoPi / (float)count;
    float a = phi / sectorAngle - offsets[ring];
    const float k = std::floor(a);
    const float within = a - k; // 0..1 across the facet
    const int facet = ((int)k % count + count) % count;

    const float rIn = ringEdges[ring], rOut = ringEdges[ring + 1];
    const float rc = ring == 0 ? 0.0f : 0.5f * (rIn + rOut);
    const float ac = ((float)facet + 0.5f + offsets[ring]) * sectorAngle;
    const float domeRadius = 40.0f;
    const float tilt = std::asin(std::min(0.95f, rc / domeRadius)) * 1.25f;
    Vec3 nf = tilted(std::cos(ac), std::sin(ac), tilt);

    // Every facet outside the flat table is cut as a low four-sided pyramid.
    if (ring > 0)
    {
        const float v = (r - rIn) / (rOut - rIn) - 0.5f;
        const float w = within - 0.5f;
        const float tx = -std::sin(ac), ty = std::cos(ac), rx = std::cos(ac), ry = std::sin(ac);
        const float side = 0.28f;
        if (std::abs(w) * (rOut - rIn) > std::abs(v) * r * sectorAngle)
            nf = normalise(nf + Vec3 { tx, ty, 0.0f } * (w > 0 ? side : -side));
        else
            nf = normalise(nf + Vec3 { rx, ry, 0.0f } * (v > 0 ? side : -side));
    }

    // Light from the bulb inside, refracted differently by every face.
    const float core = std::exp(-(r * r) / (2.0f * 14.0f * 14.0f));
    const float bulbFacing = std::max(0.0f, dot(nf, normalise({ 0.20f, 0.30f, 1.0f })));
    const float jitter = hash01(ring, facet, 61u) - 0.5f;
    float e = (0.60f + 1.9f * core) * (0.45f + 0.30f * jitter + 0.55f * std::pow(bulbFacing, 6.0f));

    // Facet edges: thin darker lines where the light is refracted away.
    float edge = 1e9f;
    if (ring > 0)
        edge = std::min(edge, r - rIn);
    if (ring < 3)
        edge = std::min(edge, rOut - r);
    if (count > 1)
        edge = std::min(edge, r * sectorAngle * std::min(within, 1.0f - within));
    e *= lerp(0.5f, 1.0f, smoothstep(0.0f, 0.9f, edge));

    // Darker at the rim of the lens, where the bezel hides the bulb.
    e *= lerp(1.0f, 0.6f, smoothstep(lensR - 7.0f, lensR, r));

    Rgb c = lampGlow(e);

    // Reflections on the glass: the studio in each facet, and a sharp glint where a facet faces the key light.
    const Vec3 rf = reflectView(nf);
    const float fresnel = 0.03f + 0.4f * std::pow(1.0f - nf.z, 3.0f);
    c = c + environment(rf) * (fresnel * 0.5f);
    const float glint = std::pow(std::max(0.0f, dot(rf, keyLight)), 120.0f);
    c = c + grey(1.5f * glint);

    // A soft window reflection on the smooth dome as a whole.
    const Vec3 smoothN = tilted(ux, uy, std::asin(std::min(0.95f, r / domeRadius)));
    const float window = std::pow(std::max(0.0f, dot(reflectView(smoothN), keyLight)), 12.0f);
    c = c + grey(0.12f * window);

    return solid(c);
}
} // namespace

juce::Image drawPilotLamp(PilotColour colour)
{
    const LampColours amber { Rgb { 1.0f, 0.33f, 0.0f }, Rgb { 1.0f, 0.78f, 0.30f } };
    const LampColours red { Rgb { 0.85f, 0.02f, 0.01f }, Rgb { 1.0f, 0.40f, 0.25f } };
    const bool isAmber = colour == PilotColour::amber;
    const LampColours& lamp = isAmber ? amber : red;
    return render(
        pilotSize, pilotSize, 8, [&lamp](float x, float y) { return shadePilot(x, y, lamp); }, isAmber ? 5u : 6u, true);
}
} // namespace assets
