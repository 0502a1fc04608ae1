// toggle_on.png / toggle_off.png: miniature chrome toggle, hexagonal nut, dark square plate.
#include "tools/Pictures.h"

#include "tools/AssetRendering.h"

#include <algorithm>
#include <cmath>

namespace assets
{
namespace
{
constexpr int toggleSize = 160;

Px shadeToggle(float px, float py, bool leverUp)
{
    const float cx = toggleSize * 0.5f, cy = toggleSize * 0.5f;
    const float plateHalfW = 56.0f, plateHalfH = 68.0f, plateCorner = 8.0f;

    auto plate = [&](float x, float y) {
        return roundedBoxDistance(x, y, cx, cy, plateHalfW, plateHalfH, plateCorner);
    };

    // Soft shadow of the plate on whatever is behind it.
    const float shadowD = roundedBoxDistance(px, py, cx + 1.0f, cy + 3.0f, plateHalfW, plateHalfH, plateCorner);
    Px p = shadowOnly(0.45f * (1.0f - smoothstep(-2.0f, 7.0f, shadowD)));

    const float dPlate = plate(px, py);
    if (dPlate >= 0.0f)
        return p;

    // Plate: dark, finely textured powder coat with a bevelled edge and an engraved border line.
    float gx, gy;
    fieldGradient(plate, px, py, gx, gy);
    const float bevel = clamp01((dPlate + 4.0f) / 4.0f);
    Vec3 n = tilted(gx, gy, bevel * 0.85f);
    const float grain = valueNoise(px / 1.3f, py / 1.3f, 41u) * 0.5f + valueNoise(px / 5.0f, py / 5.0f, 42u) * 0.5f;
    Rgb c = dielectric(n, hexColour(0x1b201f) * (1.0f + 0.10f * grain), 0.12f, 18.0f, 0.5f);

    // Engraved border line: a fine groove, dark on the side facing the light, lit on the other.
    const float g = dPlate + 9.0f;
    if (std::abs(g) < 1.0f)
    {
        const Vec3 wall = tilted(gx * (g < 0 ? 1.0f : -1.0f), gy * (g < 0 ? 1.0f : -1.0f), 0.9f);
        c = dielectric(wall, hexColour(0x1b201f), 0.1f, 10.0f, 0.5f) * 0.75f;
    }
    Px out = solid(c);

    // Shadow of the nut on the plate.
    const float apothem = 26.0f;
    const float nutShadow = hexagonDistance(px - cx - 2.0f, py - cy - 4.0f, apothem);
    out = shadowed(out, 0.65f * (1.0f - smoothstep(-3.0f, 7.0f, nutShadow)));

    // Hexagonal nut, chrome, with a chamfered top face.
    const float dNut = hexagonDistance(px - cx, py - cy, apothem);
    const float dx = px - cx, dy = py - cy;
    const float r = std::hypot(dx, dy);
    const float ux = r > 0.0f ? dx / r : 0.0f, uy = r > 0.0f ? dy / r : 0.0f;
    const Rgb chrome { 0.80f, 0.81f, 0.82f };

    if (dNut < 0.0f)
    {
        Vec3 nn;
        if (r < apothem * 0.93f)
            nn = tilted(ux, uy, 0.10f + 0.12f * r / apothem); // nearly flat, slightly crowned face
        else
            nn = tilted(ux, uy, 0.75f); // the chamfer that rounds off the corners

        // The flanks' edges.
        if (dNut > -1.6f)
        {
            float hx, hy;
            auto hex = [&](float x, float y) { return hexagonDistance(x - cx, y - cy, apothem); };
            fieldGradient(hex, px, py, hx, hy);
            nn = tilted(hx, hy, 1.0f);
        }

        Rgb nc = metal(nn, chrome, 0.10f);
        nc = nc * (0.94f + 0.06f * valueNoise(r * 2.5f, 1.0f, 43u));
        out = solid(nc);
    }

    // Threaded bushing through the nut.
    const float bushing = 17.5f, hole = 10.5f;
    if (r < bushing)
    {
        Rgb bc;
        if (r >= hole)
        {
            const float pitch = 2.1f;
            float f = (r - hole) / pitch;
            f -= std::floor(f);
            const Vec3 nb = tilted(ux, uy, (f < 0.5f ? 0.9f : -0.7f) * 0.8f);
            bc = metal(nb, Rgb { 0.72f, 0.72f, 0.70f }, 0.25f)
                 * (0.55f + 0.45f * smoothstep(bushing, bushing - 3.0f, r));
        }
        else
        {
            bc = grey(0.006f);
        }
        // Occlusion where the bushing meets the nut.
        bc = bc * lerp(1.0f, 0.5f, smoothstep(bushing - 1.5f, bushing, r));
        out = solid(bc);
    }

    // Lever (bat handle), pointing up or down and out of the panel, with a rounded end.
    const float dir = leverUp ? -1.0f : 1.0f;
    const float length = 40.0f;
    const float tipX = cx, tipY = cy + dir * length;
    const float ballRadius = 9.5f;

    // Shadow of the lever, cast down and right, further from the lever's root the higher it stands.
    {
        float t = 0.0f;
        const float sx0 = cx + 1.0f, sy0 = cy + 2.0f, sx1 = tipX + 8.0f, sy1 = tipY + 13.0f;
        const float ds = segmentDistance(px, py, sx0, sy0, sx1, sy1, &t);
        const float width = lerp(6.0f, 9.5f, t);
        const float strength = 0.55f * (1.0f - smoothstep(width - 3.0f, width + 4.0f, ds));
        out = shadowed(out, strength);
    }

    float along = (py - cy) * dir / length; // 0 at the root, 1 at the tip
    const float halfWidth = lerp(6.0f, 7.5f, clamp01(along));
    const float ax = px - cx;
    if (along >= 0.0f && along <= 1.0f && std::abs(ax) < halfWidth)
    {
        const float u = ax / halfWidth;
        const float w = std::sqrt(std::max(0.0f, 1.0f - u * u));
        // Round across its width; along its length the surface leans towards the light a little more
        // when the lever points down, so that it reads brighter in that position.
        const Vec3 nl = normalise({ u, (leverUp ? -0.12f : -0.45f) * w, w });
        Rgb lc = metal(nl, chrome, 0.06f);
        lc = lc * lerp(0.55f, 1.0f, smoothstep(0.0f, 0.25f, along)); // darker at its root
        out = solid(lc);
    }

    const float bx = px - tipX, by = py - tipY;
    const float rb = std::hypot(bx, by);
    if (rb < ballRadius)
    {
        const float q = rb / ballRadius;
        const Vec3 ns =
            normalise({ bx / ballRadius, by / ballRadius - dir * 0.25f, std::sqrt(std::max(0.0f, 1.0f - q * q)) });
        Rgb sc = metal(ns, chrome, 0.06f);
        sc = sc * (1.0f - 0.35f * smoothstep(0.85f, 1.0f, q));
        out = solid(sc);
    }

    return over(out, p);
}
} // namespace

juce::Image drawToggle(bool leverUp)
{
    return render(
        toggleSize, toggleSize, 8, [leverUp](float x, float y) { return shadeToggle(x, y, leverUp); },
        leverUp ? 3u : 4u, true);
}
} // namespace assets
