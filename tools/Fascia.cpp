// fascia.png: dark brushed-aluminium panel, charcoal with a green cast lightening to blue-grey on
// the right, inside a thin dark bevelled frame, with four slotted screws.
#include "tools/Pictures.h"

#include "tools/AssetRendering.h"

#include <algorithm>
#include <cmath>

namespace assets
{
namespace
{
constexpr int fasciaW = 1920, fasciaH = 572;

// A slotted screw head. drawScrew returns the screw over the given background.
struct Screw
{
    float cx, cy, radius, slotAngle;
};

Px drawScrew(const Screw& s, float px, float py, Px below)
{
    const float dx = px - s.cx, dy = py - s.cy;
    const float r = std::hypot(dx, dy);

    // Soft shadow on the panel, cast down and a little to the right, and the dark counterbore ring.
    const float sr = std::hypot(px - s.cx - 0.8f, py - s.cy - 1.6f);
    const float shade = 0.75f * (1.0f - smoothstep(s.radius - 1.0f, s.radius + 3.2f, sr));
    Px p = shadowed(below, shade);

    if (r >= s.radius)
        return p;

    // Domed pan head.
    const float u = r / s.radius;
    const float dirx = r > 0.0f ? dx / r : 0.0f, diry = r > 0.0f ? dy / r : 0.0f;
    Vec3 n = tilted(dirx, diry, 1.15f * std::pow(u, 1.6f));

    // The slot: a groove through the centre, its walls facing each other.
    const float ax = std::cos(s.slotAngle), ay = std::sin(s.slotAngle);
    const float across = -dx * ay + dy * ax; // signed distance from the slot's centre line
    const float halfSlot = 0.16f * s.radius;
    const bool inSlot = std::abs(across) < halfSlot;

    Rgb c = metal(n, Rgb { 0.70f, 0.71f, 0.70f }, 0.35f);

    // Fine turning marks on the head.
    c = c * (0.93f + 0.07f * valueNoise(r * 3.0f, 0.5f, 71u));

    if (inSlot)
    {
        const float w = across / halfSlot; // -1..1
        const Vec3 wall = tilted(-ay * (w < 0 ? 1.0f : -1.0f), ax * (w < 0 ? 1.0f : -1.0f), 1.2f);
        c = metal(wall, Rgb { 0.70f, 0.71f, 0.70f }, 0.5f) * (0.08f + 0.25f * std::abs(w));
    }
    else
    {
        // The slot's edges catch a thin line of light on the side facing the key light.
        const float edge = 1.0f - smoothstep(0.0f, 0.09f * s.radius, std::abs(across) - halfSlot);
        c = c * (1.0f - 0.35f * edge);
    }

    // Edge of the head rounds into shadow.
    c = c * (1.0f - 0.45f * smoothstep(0.82f, 1.0f, u));
    return over(solid(c), p);
}

float brushing(float x, float y)
{
    // Long horizontal streaks: noise stretched along x, a pixel or two tall.
    return 0.50f * valueNoise(x / 260.0f, y / 1.4f, 11u) + 0.22f * valueNoise(x / 18.0f, y / 0.8f, 15u)
           + 0.30f * valueNoise(x / 64.0f, y / 1.1f, 12u) + 0.35f * valueNoise(x / 900.0f, y / 7.0f, 13u)
           + 0.20f * valueNoise(x / 2000.0f, y / 40.0f, 14u);
}

Px shadeFascia(float px, float py)
{
    const float cx = fasciaW * 0.5f, cy = fasciaH * 0.5f;
    const float inset = 9.0f;
    auto field = [&](float x, float y) { return roundedBoxDistance(x, y, cx, cy, cx - inset, cy - inset, 7.0f); };

    const float d = field(px, py);
    Rgb c;

    if (d < 0.0f)
    {
        // Brushed field.
        const float t = smoothstep(0.05f, 1.0f, px / (float)fasciaW);
        const Rgb left = hexColour(0x29322b), right = hexColour(0x363e44);
        Rgb base = mix(left, right, t);

        const float v = py / (float)fasciaH;
        base = base * lerp(1.10f, 0.86f, v);

        const float b = brushing(px, py);
        base = base * (1.0f + 0.085f * b);

        // Anisotropic sheen of the brushing: a broad soft band of light, streaked.
        const float band = std::exp(-std::pow((px - 700.0f) / 520.0f, 2.0f)) * lerp(1.0f, 0.55f, v);
        const float band2 = 0.6f * std::exp(-std::pow((px - 1650.0f) / 260.0f, 2.0f)) * lerp(0.9f, 0.6f, v);
        const float sheen = (band + band2) * 0.0075f * (1.0f + 1.6f * b);
        base = base + Rgb { 0.95f, 1.0f, 1.0f } * std::max(sheen, 0.0f);

        // Shadow of the frame along the field's edges, deeper under the top edge.
        const float edgeShade =
            1.0f - 0.45f * (1.0f - smoothstep(0.0f, 7.0f, -d)) - 0.20f * (1.0f - smoothstep(inset, inset + 14.0f, py));
        c = base * edgeShade;
    }
    else if (d < 1.3f)
    {
        c = grey(0.004f); // the seam between field and frame
    }
    else if (d < 6.5f)
    {
        // Raised rounded lip of the frame.
        float gx, gy;
        fieldGradient(field, px, py, gx, gy);
        const float s = (d - 1.3f) / 5.2f;
        const Vec3 n = tilted(gx, gy, lerp(-0.95f, 1.0f, s));
        c = dielectric(n, hexColour(0x1c211e), 0.25f, 30.0f, 0.6f);
    }
    else
    {
        // Outer border, dark and flat, rounding off at the very edge.
        const float edge = std::min({ px, py, (float)fasciaW - px, (float)fasciaH - py });
        c = dielectric(viewer, hexColour(0x101412), 0.05f, 20.0f, 0.3f)
            * lerp(0.55f, 1.0f, smoothstep(0.0f, 1.5f, edge));
    }

    Px p = solid(c);

    static const Screw screws[] = {
        { 30.0f, 32.0f, 9.5f, -0.80f },
        { 1890.0f, 32.0f, 9.5f, 0.35f },
        { 30.0f, 540.0f, 9.5f, 1.20f },
        { 1890.0f, 540.0f, 9.5f, -0.25f },
    };

    for (const auto& s : screws)
        if (std::abs(px - s.cx) < 16.0f && std::abs(py - s.cy) < 16.0f)
            p = drawScrew(s, px, py, p);

    return p;
}
} // namespace

juce::Image drawFascia()
{
    return render(fasciaW, fasciaH, 4, shadeFascia, 1u, false);
}
} // namespace assets
