// knob.png: black fluted knob head-on: flat grey-green cap, serrated skirt, thin bright metal rim.
#include "tools/Pictures.h"

#include "tools/AssetRendering.h"

#include <algorithm>
#include <cmath>

namespace assets
{
namespace
{
constexpr int knobSize = 384;

Px shadeKnob(float px, float py)
{
    const float cx = knobSize * 0.5f, cy = knobSize * 0.5f;
    const float dx = px - cx, dy = py - cy;
    const float r = std::hypot(dx, dy);

    const float rOuter = 161.5f; // disc 323 pixels across
    const float rimInner = 150.5f;
    const float skirtTop = 121.0f;
    const float shoulderIn = 115.5f;
    const float capRadius = 113.5f;

    if (r >= rOuter)
        return {};

    const float ux = r > 0.0f ? dx / r : 0.0f, uy = r > 0.0f ? dy / r : 0.0f; // radial direction
    const float tx = -uy, ty = ux;                                            // tangential direction
    const float phi = std::atan2(dy, dx);

    const Rgb plasticBlack = hexColour(0x0d0f0e);

    if (r >= rimInner)
    {
        // Metal skirt ring: a rounded bead, bright nickel with fine lathe marks.
        const float s = (r - rimInner) / (rOuter - rimInner);
        const Vec3 n = tilted(ux, uy, lerp(-0.55f, 1.30f, s));
        Rgb c = metal(n, Rgb { 0.78f, 0.78f, 0.75f }, 0.12f);
        c = c * (0.92f + 0.08f * valueNoise(r * 4.0f, 3.0f, 21u));
        c = c * lerp(0.35f, 1.0f, smoothstep(rimInner, rimInner + 2.2f, r));
        return solid(c);
    }

    if (r >= shoulderIn)
    {
        // Fluted skirt, tapering outwards; the flutes are concave scallops between rounded crests.
        const int flutes = 32;
        float u = phi * (float)flutes / twoPi;
        u -= std::floor(u);
        const float t = 2.0f * u - 1.0f; // -1..1 across a flute, groove bottom at 0
        const float steep = 0.95f;       // wall angle of the scallop, radians at its edge
        const float crest = 0.16f;
        float slope = -t * steep;
        if (std::abs(t) > 1.0f - crest)
            slope = -(t > 0.0f ? 1.0f : -1.0f) * steep * (1.0f - crest) * (1.0f - std::abs(t)) / crest;

        // The skirt rounds over into the top between skirtTop and shoulderIn.
        const float over = smoothstep(shoulderIn, skirtTop + 4.0f, r); // 0 on the top, 1 on the skirt
        const float taper = lerp(0.0f, 0.62f, over);
        slope *= smoothstep(shoulderIn, skirtTop + 2.0f, r);

        const Vec3 n = normalise(Vec3 { ux, uy, 0.0f } * std::sin(taper) + Vec3 { tx, ty, 0.0f } * std::sin(slope)
                                 + Vec3 { 0.0f, 0.0f, std::cos(taper) * std::cos(slope) });
        Rgb c = dielectric(n, plasticBlack, 0.55f, 45.0f, 1.0f);

        // Occlusion: groove bottoms, the foot of the skirt against the rim.
        const float ao = (0.80f + 0.20f * std::abs(t)) * (1.0f - 0.55f * smoothstep(rimInner - 9.0f, rimInner, r));
        c = c * ao;
        return solid(c);
    }

    if (r >= capRadius)
    {
        // Narrow dark groove where the cap insert sits in the knob body.
        const float s = (r - capRadius) / (shoulderIn - capRadius);
        const Vec3 n = tilted(ux, uy, lerp(0.6f, -0.6f, s));
        return solid(dielectric(n, plasticBlack, 0.2f, 30.0f, 0.5f) * 0.35f);
    }

    // Cap: flat dark grey-green, satin, with concentric machining that shows as a soft bow-tie of
    // light along the key light's azimuth.
    const Vec3 n = tilted(ux, uy, 0.07f * r / capRadius);
    Rgb c = dielectric(n, hexColour(0x29312a), 0.10f, 12.0f, 0.5f);

    const float lightAzimuth = std::atan2(keyLight.y, keyLight.x);
    float da = std::fmod(std::abs(phi - lightAzimuth), pi);
    da = std::min(da, pi - da);
    const float rings = 0.80f + 0.20f * valueNoise(r * 1.3f, 7.0f, 31u);
    const float sheen = std::exp(-(da * da) / (2.0f * 0.16f * 0.16f)) * rings * smoothstep(4.0f, 40.0f, r);
    c = c + Rgb { 0.85f, 0.95f, 0.88f } * (0.026f * sheen);

    // Slightly darker towards the edge of the cap, where the groove shadows it.
    c = c * lerp(1.0f, 0.75f, smoothstep(capRadius - 6.0f, capRadius, r));
    return solid(c);
}
} // namespace

juce::Image drawKnob()
{
    return render(knobSize, knobSize, 6, shadeKnob, 2u, true);
}
} // namespace assets
