// Draws the faceplate pictures procedurally and writes them as 8-bit RGBA PNG files.
//
//   vantor_make_assets <output-folder> [--preview <file.png>]
//
// Every picture is ray-cast per pixel with supersampling: each part is described by its outline, its
// surface normal and its material, and lit by one studio environment (a soft key light above left,
// a strip light on the right, a bright ceiling and a dark floor), so that all six pictures share the
// same light. Colours are computed in linear light and encoded as sRGB. The output is deterministic.

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iostream>
#include <thread>
#include <vector>

namespace
{
constexpr float pi = 3.14159265358979f;
constexpr float twoPi = 2.0f * pi;

//==============================================================================
// Small maths

float clamp01 (float v) { return std::min (1.0f, std::max (0.0f, v)); }
float lerp (float a, float b, float t) { return a + (b - a) * t; }

float smoothstep (float e0, float e1, float x)
{
    const float t = clamp01 ((x - e0) / (e1 - e0));
    return t * t * (3.0f - 2.0f * t);
}

struct Vec3
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

Vec3 operator+ (Vec3 a, Vec3 b) { return { a.x + b.x, a.y + b.y, a.z + b.z }; }
Vec3 operator- (Vec3 a, Vec3 b) { return { a.x - b.x, a.y - b.y, a.z - b.z }; }
Vec3 operator* (Vec3 a, float s) { return { a.x * s, a.y * s, a.z * s }; }
float dot (Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vec3 normalise (Vec3 v)
{
    const float l = std::sqrt (dot (v, v));
    return l > 0.0f ? v * (1.0f / l) : Vec3 { 0.0f, 0.0f, 1.0f };
}

// Tilts the straight-out normal towards a direction in the picture plane (dx, dy unit length)
// by an angle in radians.
Vec3 tilted (float dx, float dy, float angle)
{
    const float s = std::sin (angle);
    return { dx * s, dy * s, std::cos (angle) };
}

struct Rgb
{
    float r = 0.0f, g = 0.0f, b = 0.0f;
};

Rgb operator+ (Rgb a, Rgb b) { return { a.r + b.r, a.g + b.g, a.b + b.b }; }
Rgb operator* (Rgb a, float s) { return { a.r * s, a.g * s, a.b * s }; }
Rgb operator* (Rgb a, Rgb b) { return { a.r * b.r, a.g * b.g, a.b * b.b }; }
Rgb grey (float v) { return { v, v, v }; }
Rgb mix (Rgb a, Rgb b, float t) { return a * (1.0f - t) + b * t; }

float srgbToLinear (float v)
{
    return v <= 0.04045f ? v / 12.92f : std::pow ((v + 0.055f) / 1.055f, 2.4f);
}

float linearToSrgb (float v)
{
    v = clamp01 (v);
    return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow (v, 1.0f / 2.4f) - 0.055f;
}

// An sRGB colour written as 0xrrggbb, in linear light.
Rgb hexColour (uint32_t rgb)
{
    return { srgbToLinear ((float) ((rgb >> 16) & 0xff) / 255.0f),
             srgbToLinear ((float) ((rgb >> 8) & 0xff) / 255.0f),
             srgbToLinear ((float) (rgb & 0xff) / 255.0f) };
}

// Soft shoulder above 0.8 so that bright highlights roll off instead of clipping hard.
float shoulder (float v)
{
    if (v <= 0.8f)
        return v;
    return 0.8f + 0.2f * (1.0f - std::exp (-(v - 0.8f) / 0.2f));
}

Rgb toneMap (Rgb c) { return { shoulder (c.r), shoulder (c.g), shoulder (c.b) }; }

//==============================================================================
// Hashing and value noise (integer hashes, so the output is the same on every machine)

uint32_t hash3 (int x, int y, uint32_t seed)
{
    uint32_t h = (uint32_t) x * 0x8da6b343u ^ (uint32_t) y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    h *= 0x27d4eb2du;
    h ^= h >> 16;
    return h;
}

float hash01 (int x, int y, uint32_t seed)
{
    return (float) (hash3 (x, y, seed) & 0xffffffu) / 16777216.0f;
}

float fade (float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }

// Value noise in -1..1 with a lattice spacing of one unit.
float valueNoise (float x, float y, uint32_t seed)
{
    const float fx = std::floor (x), fy = std::floor (y);
    const int ix = (int) fx, iy = (int) fy;
    const float tx = fade (x - fx), ty = fade (y - fy);
    const float a = hash01 (ix, iy, seed), b = hash01 (ix + 1, iy, seed);
    const float c = hash01 (ix, iy + 1, seed), d = hash01 (ix + 1, iy + 1, seed);
    return 2.0f * lerp (lerp (a, b, tx), lerp (c, d, tx), ty) - 1.0f;
}

//==============================================================================
// Light and materials. Picture coordinates: x to the right, y down, z out of the picture towards
// the viewer, who looks straight down -z.

const Vec3 keyLight = normalise ({ -0.40f, -0.68f, 0.62f });
const Vec3 stripLight = normalise ({ 0.80f, -0.15f, 0.58f });
const Vec3 bounceCard = normalise ({ -0.25f, 0.62f, 0.74f });
const Vec3 viewer { 0.0f, 0.0f, 1.0f };

Vec3 reflectView (Vec3 n)
{
    const float ndv = std::max (n.z, 0.0f);
    return n * (2.0f * ndv) - viewer;
}

// The studio seen in a mirror direction.
Rgb environment (Vec3 r)
{
    const float up = -r.y;
    const float room = 0.035f + 0.30f * smoothstep (-0.55f, 0.95f, up);
    const float key = smoothstep (0.80f, 0.94f, dot (r, keyLight)) * 2.4f
                    + smoothstep (0.50f, 0.90f, dot (r, keyLight)) * 0.25f;
    const float strip = smoothstep (0.93f, 0.985f, dot (r, stripLight)) * 0.7f;
    const float bounce = smoothstep (0.82f, 0.97f, dot (r, bounceCard)) * 0.45f;
    return grey (room) + Rgb { 1.0f, 0.97f, 0.92f } * key + Rgb { 0.85f, 0.92f, 1.0f } * strip
         + Rgb { 0.95f, 0.92f, 0.86f } * bounce;
}

// Polished or satin metal: the tinted reflection of the studio, blurred towards a diffuse look by
// the satin share.
Rgb metal (Vec3 n, Rgb tint, float satin)
{
    const Rgb mirror = environment (reflectView (n));
    const float diffuse = std::max (dot (n, keyLight), 0.0f);
    const Rgb matte = grey (0.10f + 0.55f * diffuse + 0.08f * std::max (-n.y, 0.0f));
    return tint * mix (mirror, matte, satin);
}

// Paint, plastic or glass: diffuse colour under the key light and the room, a glossy highlight
// and a Fresnel-weighted reflection of the studio.
Rgb dielectric (Vec3 n, Rgb albedo, float gloss, float shininess, float reflectivity)
{
    const float diffuse = std::max (dot (n, keyLight), 0.0f);
    const float ambient = 0.22f + 0.10f * (-n.y);
    const Vec3 h = normalise (keyLight + viewer);
    const float spec = std::pow (std::max (dot (n, h), 0.0f), shininess) * gloss;
    const float ndv = std::max (n.z, 0.0f);
    const float fresnel = 0.04f + 0.96f * std::pow (1.0f - ndv, 5.0f);
    const Rgb refl = environment (reflectView (n)) * (fresnel * reflectivity);
    return albedo * (0.95f * diffuse + ambient) + grey (spec) + refl;
}

//==============================================================================
// Premultiplied linear colour with coverage, and compositing

struct Px
{
    Rgb c;       // premultiplied
    float a = 0; // coverage
};

Px solid (Rgb c, float a = 1.0f) { return { c * a, a }; }
Px over (Px top, Px bottom) { return { top.c + bottom.c * (1.0f - top.a), top.a + bottom.a * (1.0f - top.a) }; }

// Darkens what is below by a shadow of the given strength (0..1).
Px shadowed (Px p, float strength) { return { p.c * (1.0f - strength), p.a }; }

// A shadow cast on the transparent surroundings: black with the given opacity.
Px shadowOnly (float opacity) { return { grey (0.0f), clamp01 (opacity) }; }

//==============================================================================
// Rendering

using Shader = std::function<Px (float, float)>;

// Averages samples x samples evaluations of the shader per pixel (pixel (x, y) covers x..x+1,
// y..y+1) and converts to an 8-bit ARGB image. A small hashed dither hides banding in the dark
// gradients.
juce::Image render (int width, int height, int samples, const Shader& shade, uint32_t seed, bool dither)
{
    std::vector<float> rgba ((size_t) width * (size_t) height * 4);

    auto renderRows = [&] (int first, int step)
    {
        for (int y = first; y < height; y += step)
        {
            for (int x = 0; x < width; ++x)
            {
                Rgb sum;
                float alpha = 0.0f;

                for (int j = 0; j < samples; ++j)
                    for (int i = 0; i < samples; ++i)
                    {
                        const Px p = shade ((float) x + ((float) i + 0.5f) / (float) samples,
                                            (float) y + ((float) j + 0.5f) / (float) samples);
                        sum = sum + p.c;
                        alpha += p.a;
                    }

                const float n = (float) (samples * samples);
                float* out = &rgba[((size_t) y * (size_t) width + (size_t) x) * 4];
                alpha /= n;
                const Rgb c = alpha > 0.0f ? toneMap (sum * (1.0f / (n * alpha))) : Rgb {};
                out[0] = c.r;
                out[1] = c.g;
                out[2] = c.b;
                out[3] = alpha;
            }
        }
    };

    const int threads = 4;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back (renderRows, t, threads);
    for (auto& t : pool)
        t.join();

    juce::Image image (juce::Image::ARGB, width, height, true);
    {
        juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const float* in = &rgba[((size_t) y * (size_t) width + (size_t) x) * 4];
                const float d = dither ? hash01 (x, y, seed) - 0.5f : 0.0f;
                auto to8 = [d] (float v) { return (juce::uint8) std::lround (std::min (255.0f, std::max (0.0f, linearToSrgb (v) * 255.0f + d))); };
                const auto a = (juce::uint8) std::lround (clamp01 (in[3]) * 255.0f);
                data.setPixelColour (x, y, juce::Colour (to8 (in[0]), to8 (in[1]), to8 (in[2]), a));
            }
    }
    return image;
}

//==============================================================================
// Signed distances (negative inside)

float roundedBoxDistance (float px, float py, float cx, float cy, float halfW, float halfH, float radius)
{
    const float qx = std::abs (px - cx) - (halfW - radius);
    const float qy = std::abs (py - cy) - (halfH - radius);
    return std::hypot (std::max (qx, 0.0f), std::max (qy, 0.0f)) + std::min (std::max (qx, qy), 0.0f) - radius;
}

// Hexagon with flats at top and bottom; apothem = half the width across the flats.
float hexagonDistance (float px, float py, float apothem)
{
    const float kx = -0.866025404f, ky = 0.5f, kz = 0.577350269f;
    px = std::abs (px);
    py = std::abs (py);
    const float d = 2.0f * std::min (kx * px + ky * py, 0.0f);
    px -= d * kx;
    py -= d * ky;
    px -= std::min (std::max (px, -kz * apothem), kz * apothem);
    py -= apothem;
    return std::hypot (px, py) * (py < 0.0f ? -1.0f : 1.0f);
}

float segmentDistance (float px, float py, float ax, float ay, float bx, float by, float* along = nullptr)
{
    const float vx = bx - ax, vy = by - ay;
    const float t = clamp01 (((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy));
    if (along != nullptr)
        *along = t;
    return std::hypot (px - (ax + vx * t), py - (ay + vy * t));
}

// Outward direction of a distance field, by central differences.
template <typename Field>
void fieldGradient (const Field& f, float px, float py, float& gx, float& gy)
{
    const float e = 0.25f;
    gx = f (px + e, py) - f (px - e, py);
    gy = f (px, py + e) - f (px, py - e);
    const float l = std::hypot (gx, gy);
    if (l > 0.0f)
    {
        gx /= l;
        gy /= l;
    }
}

//==============================================================================
// Slotted screw head, shared by the fascia. Returns the screw over the given background.

struct Screw
{
    float cx, cy, radius, slotAngle;
};

Px drawScrew (const Screw& s, float px, float py, Px below)
{
    const float dx = px - s.cx, dy = py - s.cy;
    const float r = std::hypot (dx, dy);

    // Soft shadow on the panel, cast down and a little to the right, and the dark counterbore ring.
    const float sr = std::hypot (px - s.cx - 0.8f, py - s.cy - 1.6f);
    const float shade = 0.75f * (1.0f - smoothstep (s.radius - 1.0f, s.radius + 3.2f, sr));
    Px p = shadowed (below, shade);

    if (r >= s.radius)
        return p;

    // Domed pan head.
    const float u = r / s.radius;
    const float dirx = r > 0.0f ? dx / r : 0.0f, diry = r > 0.0f ? dy / r : 0.0f;
    Vec3 n = tilted (dirx, diry, 1.15f * std::pow (u, 1.6f));

    // The slot: a groove through the centre, its walls facing each other.
    const float ax = std::cos (s.slotAngle), ay = std::sin (s.slotAngle);
    const float across = -dx * ay + dy * ax; // signed distance from the slot's centre line
    const float halfSlot = 0.16f * s.radius;
    const bool inSlot = std::abs (across) < halfSlot;

    Rgb c = metal (n, Rgb { 0.70f, 0.71f, 0.70f }, 0.35f);

    // Fine turning marks on the head.
    c = c * (0.93f + 0.07f * valueNoise (r * 3.0f, 0.5f, 71u));

    if (inSlot)
    {
        const float w = across / halfSlot; // -1..1
        const Vec3 wall = tilted (-ay * (w < 0 ? 1.0f : -1.0f), ax * (w < 0 ? 1.0f : -1.0f), 1.2f);
        c = metal (wall, Rgb { 0.70f, 0.71f, 0.70f }, 0.5f) * (0.08f + 0.25f * std::abs (w));
    }
    else
    {
        // The slot's edges catch a thin line of light on the side facing the key light.
        const float edge = 1.0f - smoothstep (0.0f, 0.09f * s.radius, std::abs (across) - halfSlot);
        c = c * (1.0f - 0.35f * edge);
    }

    // Edge of the head rounds into shadow.
    c = c * (1.0f - 0.45f * smoothstep (0.82f, 1.0f, u));
    return over (solid (c), p);
}

//==============================================================================
// fascia.png: dark brushed-aluminium panel, charcoal with a green cast lightening to blue-grey on
// the right, inside a thin dark bevelled frame, with four slotted screws.

constexpr int fasciaW = 1920, fasciaH = 572;

float brushing (float x, float y)
{
    // Long horizontal streaks: noise stretched along x, a pixel or two tall.
    return 0.50f * valueNoise (x / 260.0f, y / 1.4f, 11u)
         + 0.22f * valueNoise (x / 18.0f, y / 0.8f, 15u)
         + 0.30f * valueNoise (x / 64.0f, y / 1.1f, 12u)
         + 0.35f * valueNoise (x / 900.0f, y / 7.0f, 13u)
         + 0.20f * valueNoise (x / 2000.0f, y / 40.0f, 14u);
}

Px shadeFascia (float px, float py)
{
    const float cx = fasciaW * 0.5f, cy = fasciaH * 0.5f;
    const float inset = 9.0f;
    auto field = [&] (float x, float y)
    { return roundedBoxDistance (x, y, cx, cy, cx - inset, cy - inset, 7.0f); };

    const float d = field (px, py);
    Rgb c;

    if (d < 0.0f)
    {
        // Brushed field.
        const float t = smoothstep (0.05f, 1.0f, px / (float) fasciaW);
        const Rgb left = hexColour (0x29322b), right = hexColour (0x363e44);
        Rgb base = mix (left, right, t);

        const float v = py / (float) fasciaH;
        base = base * lerp (1.10f, 0.86f, v);

        const float b = brushing (px, py);
        base = base * (1.0f + 0.085f * b);

        // Anisotropic sheen of the brushing: a broad soft band of light, streaked.
        const float band = std::exp (-std::pow ((px - 700.0f) / 520.0f, 2.0f)) * lerp (1.0f, 0.55f, v);
        const float band2 = 0.6f * std::exp (-std::pow ((px - 1650.0f) / 260.0f, 2.0f)) * lerp (0.9f, 0.6f, v);
        const float sheen = (band + band2) * 0.0075f * (1.0f + 1.6f * b);
        base = base + Rgb { 0.95f, 1.0f, 1.0f } * std::max (sheen, 0.0f);

        // Shadow of the frame along the field's edges, deeper under the top edge.
        const float edgeShade = 1.0f - 0.45f * (1.0f - smoothstep (0.0f, 7.0f, -d))
                              - 0.20f * (1.0f - smoothstep (inset, inset + 14.0f, py));
        c = base * edgeShade;
    }
    else if (d < 1.3f)
    {
        c = grey (0.004f); // the seam between field and frame
    }
    else if (d < 6.5f)
    {
        // Raised rounded lip of the frame.
        float gx, gy;
        fieldGradient (field, px, py, gx, gy);
        const float s = (d - 1.3f) / 5.2f;
        const Vec3 n = tilted (gx, gy, lerp (-0.95f, 1.0f, s));
        c = dielectric (n, hexColour (0x1c211e), 0.25f, 30.0f, 0.6f);
    }
    else
    {
        // Outer border, dark and flat, rounding off at the very edge.
        const float edge = std::min ({ px, py, (float) fasciaW - px, (float) fasciaH - py });
        c = dielectric (viewer, hexColour (0x101412), 0.05f, 20.0f, 0.3f) * lerp (0.55f, 1.0f, smoothstep (0.0f, 1.5f, edge));
    }

    Px p = solid (c);

    static const Screw screws[] = {
        { 30.0f, 32.0f, 9.5f, -0.80f },
        { 1890.0f, 32.0f, 9.5f, 0.35f },
        { 30.0f, 540.0f, 9.5f, 1.20f },
        { 1890.0f, 540.0f, 9.5f, -0.25f },
    };

    for (const auto& s : screws)
        if (std::abs (px - s.cx) < 16.0f && std::abs (py - s.cy) < 16.0f)
            p = drawScrew (s, px, py, p);

    return p;
}

//==============================================================================
// knob.png: black fluted knob head-on: flat grey-green cap, serrated skirt, thin bright metal rim.

constexpr int knobSize = 384;

Px shadeKnob (float px, float py)
{
    const float cx = knobSize * 0.5f, cy = knobSize * 0.5f;
    const float dx = px - cx, dy = py - cy;
    const float r = std::hypot (dx, dy);

    const float rOuter = 161.5f; // disc 323 pixels across
    const float rimInner = 150.5f;
    const float skirtTop = 121.0f;
    const float shoulderIn = 115.5f;
    const float capRadius = 113.5f;

    if (r >= rOuter)
        return {};

    const float ux = r > 0.0f ? dx / r : 0.0f, uy = r > 0.0f ? dy / r : 0.0f; // radial direction
    const float tx = -uy, ty = ux;                                            // tangential direction
    const float phi = std::atan2 (dy, dx);

    const Rgb plasticBlack = hexColour (0x0d0f0e);

    if (r >= rimInner)
    {
        // Metal skirt ring: a rounded bead, bright nickel with fine lathe marks.
        const float s = (r - rimInner) / (rOuter - rimInner);
        const Vec3 n = tilted (ux, uy, lerp (-0.55f, 1.30f, s));
        Rgb c = metal (n, Rgb { 0.78f, 0.78f, 0.75f }, 0.12f);
        c = c * (0.92f + 0.08f * valueNoise (r * 4.0f, 3.0f, 21u));
        c = c * lerp (0.35f, 1.0f, smoothstep (rimInner, rimInner + 2.2f, r));
        return solid (c);
    }

    if (r >= shoulderIn)
    {
        // Fluted skirt, tapering outwards; the flutes are concave scallops between rounded crests.
        const int flutes = 32;
        float u = phi * (float) flutes / twoPi;
        u -= std::floor (u);
        const float t = 2.0f * u - 1.0f; // -1..1 across a flute, groove bottom at 0
        const float steep = 0.95f;       // wall angle of the scallop, radians at its edge
        const float crest = 0.16f;
        float slope = -t * steep;
        if (std::abs (t) > 1.0f - crest)
            slope = -(t > 0.0f ? 1.0f : -1.0f) * steep * (1.0f - crest) * (1.0f - std::abs (t)) / crest;

        // The skirt rounds over into the top between skirtTop and shoulderIn.
        const float over = smoothstep (shoulderIn, skirtTop + 4.0f, r); // 0 on the top, 1 on the skirt
        const float taper = lerp (0.0f, 0.62f, over);
        slope *= smoothstep (shoulderIn, skirtTop + 2.0f, r);

        const Vec3 n = normalise (Vec3 { ux, uy, 0.0f } * std::sin (taper) + Vec3 { tx, ty, 0.0f } * std::sin (slope)
                                  + Vec3 { 0.0f, 0.0f, std::cos (taper) * std::cos (slope) });
        Rgb c = dielectric (n, plasticBlack, 0.55f, 45.0f, 1.0f);

        // Occlusion: groove bottoms, the foot of the skirt against the rim.
        const float ao = (0.80f + 0.20f * std::abs (t)) * (1.0f - 0.55f * smoothstep (rimInner - 9.0f, rimInner, r));
        c = c * ao;
        return solid (c);
    }

    if (r >= capRadius)
    {
        // Narrow dark groove where the cap insert sits in the knob body.
        const float s = (r - capRadius) / (shoulderIn - capRadius);
        const Vec3 n = tilted (ux, uy, lerp (0.6f, -0.6f, s));
        return solid (dielectric (n, plasticBlack, 0.2f, 30.0f, 0.5f) * 0.35f);
    }

    // Cap: flat dark grey-green, satin, with concentric machining that shows as a soft bow-tie of
    // light along the key light's azimuth.
    const Vec3 n = tilted (ux, uy, 0.07f * r / capRadius);
    Rgb c = dielectric (n, hexColour (0x29312a), 0.10f, 12.0f, 0.5f);

    const float lightAzimuth = std::atan2 (keyLight.y, keyLight.x);
    float da = std::fmod (std::abs (phi - lightAzimuth), pi);
    da = std::min (da, pi - da);
    const float rings = 0.80f + 0.20f * valueNoise (r * 1.3f, 7.0f, 31u);
    const float sheen = std::exp (-(da * da) / (2.0f * 0.16f * 0.16f)) * rings * smoothstep (4.0f, 40.0f, r);
    c = c + Rgb { 0.85f, 0.95f, 0.88f } * (0.026f * sheen);

    // Slightly darker towards the edge of the cap, where the groove shadows it.
    c = c * lerp (1.0f, 0.75f, smoothstep (capRadius - 6.0f, capRadius, r));
    return solid (c);
}

//==============================================================================
// toggle_on.png / toggle_off.png: miniature chrome toggle, hexagonal nut, dark square plate.

constexpr int toggleSize = 160;

Px shadeToggle (float px, float py, bool leverUp)
{
    const float cx = toggleSize * 0.5f, cy = toggleSize * 0.5f;
    const float plateHalfW = 56.0f, plateHalfH = 68.0f, plateCorner = 8.0f;

    auto plate = [&] (float x, float y) { return roundedBoxDistance (x, y, cx, cy, plateHalfW, plateHalfH, plateCorner); };

    // Soft shadow of the plate on whatever is behind it.
    const float shadowD = roundedBoxDistance (px, py, cx + 1.0f, cy + 3.0f, plateHalfW, plateHalfH, plateCorner);
    Px p = shadowOnly (0.45f * (1.0f - smoothstep (-2.0f, 7.0f, shadowD)));

    const float dPlate = plate (px, py);
    if (dPlate >= 0.0f)
        return p;

    // Plate: dark, finely textured powder coat with a bevelled edge and an engraved border line.
    float gx, gy;
    fieldGradient (plate, px, py, gx, gy);
    const float bevel = clamp01 ((dPlate + 4.0f) / 4.0f);
    Vec3 n = tilted (gx, gy, bevel * 0.85f);
    const float grain = valueNoise (px / 1.3f, py / 1.3f, 41u) * 0.5f + valueNoise (px / 5.0f, py / 5.0f, 42u) * 0.5f;
    Rgb c = dielectric (n, hexColour (0x1b201f) * (1.0f + 0.10f * grain), 0.12f, 18.0f, 0.5f);

    // Engraved border line: a fine groove, dark on the side facing the light, lit on the other.
    const float g = dPlate + 9.0f;
    if (std::abs (g) < 1.0f)
    {
        const Vec3 wall = tilted (gx * (g < 0 ? 1.0f : -1.0f), gy * (g < 0 ? 1.0f : -1.0f), 0.9f);
        c = dielectric (wall, hexColour (0x1b201f), 0.1f, 10.0f, 0.5f) * 0.75f;
    }
    Px out = solid (c);

    // Shadow of the nut on the plate.
    const float apothem = 26.0f;
    const float nutShadow = hexagonDistance (px - cx - 2.0f, py - cy - 4.0f, apothem);
    out = shadowed (out, 0.65f * (1.0f - smoothstep (-3.0f, 7.0f, nutShadow)));

    // Hexagonal nut, chrome, with a chamfered top face.
    const float dNut = hexagonDistance (px - cx, py - cy, apothem);
    const float dx = px - cx, dy = py - cy;
    const float r = std::hypot (dx, dy);
    const float ux = r > 0.0f ? dx / r : 0.0f, uy = r > 0.0f ? dy / r : 0.0f;
    const Rgb chrome { 0.80f, 0.81f, 0.82f };

    if (dNut < 0.0f)
    {
        Vec3 nn;
        if (r < apothem * 0.93f)
            nn = tilted (ux, uy, 0.10f + 0.12f * r / apothem); // nearly flat, slightly crowned face
        else
            nn = tilted (ux, uy, 0.75f); // the chamfer that rounds off the corners

        // The flanks' edges.
        if (dNut > -1.6f)
        {
            float hx, hy;
            auto hex = [&] (float x, float y) { return hexagonDistance (x - cx, y - cy, apothem); };
            fieldGradient (hex, px, py, hx, hy);
            nn = tilted (hx, hy, 1.0f);
        }

        Rgb nc = metal (nn, chrome, 0.10f);
        nc = nc * (0.94f + 0.06f * valueNoise (r * 2.5f, 1.0f, 43u));
        out = solid (nc);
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
            f -= std::floor (f);
            const Vec3 nb = tilted (ux, uy, (f < 0.5f ? 0.9f : -0.7f) * 0.8f);
            bc = metal (nb, Rgb { 0.72f, 0.72f, 0.70f }, 0.25f) * (0.55f + 0.45f * smoothstep (bushing, bushing - 3.0f, r));
        }
        else
        {
            bc = grey (0.006f);
        }
        // Occlusion where the bushing meets the nut.
        bc = bc * lerp (1.0f, 0.5f, smoothstep (bushing - 1.5f, bushing, r));
        out = solid (bc);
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
        const float ds = segmentDistance (px, py, sx0, sy0, sx1, sy1, &t);
        const float width = lerp (6.0f, 9.5f, t);
        const float strength = 0.55f * (1.0f - smoothstep (width - 3.0f, width + 4.0f, ds));
        out = shadowed (out, strength);
    }

    float along = (py - cy) * dir / length; // 0 at the root, 1 at the tip
    const float halfWidth = lerp (6.0f, 7.5f, clamp01 (along));
    const float ax = px - cx;
    if (along >= 0.0f && along <= 1.0f && std::abs (ax) < halfWidth)
    {
        const float u = ax / halfWidth;
        const float w = std::sqrt (std::max (0.0f, 1.0f - u * u));
        // Round across its width; along its length the surface leans towards the light a little more
        // when the lever points down, so that it reads brighter in that position.
        const Vec3 nl = normalise ({ u, (leverUp ? -0.12f : -0.45f) * w, w });
        Rgb lc = metal (nl, chrome, 0.06f);
        lc = lc * lerp (0.55f, 1.0f, smoothstep (0.0f, 0.25f, along)); // darker at its root
        out = solid (lc);
    }

    const float bx = px - tipX, by = py - tipY;
    const float rb = std::hypot (bx, by);
    if (rb < ballRadius)
    {
        const float q = rb / ballRadius;
        const Vec3 ns = normalise ({ bx / ballRadius, by / ballRadius - dir * 0.25f, std::sqrt (std::max (0.0f, 1.0f - q * q)) });
        Rgb sc = metal (ns, chrome, 0.06f);
        sc = sc * (1.0f - 0.35f * smoothstep (0.85f, 1.0f, q));
        out = solid (sc);
    }

    return over (out, p);
}

//==============================================================================
// pilot_amber.png / pilot_red.png: faceted jewel lens, lit, in a brass bezel.

constexpr int pilotSize = 128;

struct LampColours
{
    Rgb deep, hot;
};

Px shadePilot (float px, float py, const LampColours& lamp)
{
    const float cx = pilotSize * 0.5f, cy = pilotSize * 0.5f;
    const float dx = px - cx, dy = py - cy;
    const float r = std::hypot (dx, dy);
    const float rOuter = 50.0f, flangeIn = 46.5f, bezelIn = 35.5f, lensR = 33.5f;

    if (r >= rOuter)
        return {};

    const float ux = r > 0.0f ? dx / r : 0.0f, uy = r > 0.0f ? dy / r : 0.0f;
    const float phi = std::atan2 (dy, dx);
    const Rgb brass { 0.92f, 0.66f, 0.30f };

    auto lampGlow = [&] (float e)
    {
        const Rgb c = mix (lamp.deep, lamp.hot, smoothstep (0.8f, 2.6f, e)) * e;
        return Rgb { 1.0f - std::exp (-c.r * 1.2f), 1.0f - std::exp (-c.g * 1.2f), 1.0f - std::exp (-c.b * 1.2f) };
    };

    if (r >= flangeIn)
    {
        // Outer flange: a narrow flat ring that rounds down to the panel.
        const float s = (r - flangeIn) / (rOuter - flangeIn);
        const Vec3 n = tilted (ux, uy, lerp (0.15f, 1.25f, s * s));
        Rgb c = metal (n, brass, 0.30f);
        c = c * (0.90f + 0.10f * valueNoise (r * 3.0f, phi * 4.0f, 51u));
        return solid (c * lerp (1.0f, 0.6f, smoothstep (0.7f, 1.0f, s)));
    }

    if (r >= bezelIn)
    {
        // Domed bezel ring; its inner slope catches the lamp's light.
        const float s = (r - bezelIn) / (flangeIn - bezelIn);
        const Vec3 n = tilted (ux, uy, lerp (-1.0f, 1.05f, s));
        Rgb c = metal (n, brass, 0.22f);
        c = c * (0.92f + 0.08f * valueNoise (r * 2.0f, phi * 6.0f, 52u));
        c = c * lerp (1.0f, 0.55f, smoothstep (0.85f, 1.0f, s)); // the step down to the flange
        c = c + lampGlow (1.0f) * (0.55f * std::pow (1.0f - s, 3.0f));
        return solid (c);
    }

    if (r >= lensR)
    {
        // Seat between bezel and lens: dark, lit faintly from inside.
        return solid (grey (0.01f) + lampGlow (0.6f) * 0.25f);
    }

    // The jewel: rings of flat facets on a shallow dome.
    static const float ringEdges[] = { 0.0f, 9.0f, 18.0f, 26.5f, 33.5f };
    static const int sectors[] = { 1, 8, 16, 16 };
    static const float offsets[] = { 0.0f, 0.0f, 0.5f, 0.0f };

    int ring = 0;
    while (ring < 3 && r >= ringEdges[ring + 1])
        ++ring;

    const int count = sectors[ring];
    const float sectorAngle = twoPi / (float) count;
    float a = phi / sectorAngle - offsets[ring];
    const float k = std::floor (a);
    const float within = a - k; // 0..1 across the facet
    const int facet = ((int) k % count + count) % count;

    const float rIn = ringEdges[ring], rOut = ringEdges[ring + 1];
    const float rc = ring == 0 ? 0.0f : 0.5f * (rIn + rOut);
    const float ac = ((float) facet + 0.5f + offsets[ring]) * sectorAngle;
    const float domeRadius = 40.0f;
    const float tilt = std::asin (std::min (0.95f, rc / domeRadius)) * 1.25f;
    Vec3 nf = tilted (std::cos (ac), std::sin (ac), tilt);

    // Every facet outside the flat table is cut as a low four-sided pyramid.
    if (ring > 0)
    {
        const float v = (r - rIn) / (rOut - rIn) - 0.5f;
        const float w = within - 0.5f;
        const float tx = -std::sin (ac), ty = std::cos (ac), rx = std::cos (ac), ry = std::sin (ac);
        const float side = 0.28f;
        if (std::abs (w) * (rOut - rIn) > std::abs (v) * r * sectorAngle)
            nf = normalise (nf + Vec3 { tx, ty, 0.0f } * (w > 0 ? side : -side));
        else
            nf = normalise (nf + Vec3 { rx, ry, 0.0f } * (v > 0 ? side : -side));
    }

    // Light from the bulb inside, refracted differently by every face.
    const float core = std::exp (-(r * r) / (2.0f * 14.0f * 14.0f));
    const float bulbFacing = std::max (0.0f, dot (nf, normalise ({ 0.20f, 0.30f, 1.0f })));
    const float jitter = hash01 (ring, facet, 61u) - 0.5f;
    float e = (0.60f + 1.9f * core) * (0.45f + 0.30f * jitter + 0.55f * std::pow (bulbFacing, 6.0f));

    // Facet edges: thin darker lines where the light is refracted away.
    float edge = 1e9f;
    if (ring > 0)
        edge = std::min (edge, r - rIn);
    if (ring < 3)
        edge = std::min (edge, rOut - r);
    if (count > 1)
        edge = std::min (edge, r * sectorAngle * std::min (within, 1.0f - within));
    e *= lerp (0.5f, 1.0f, smoothstep (0.0f, 0.9f, edge));

    // Darker at the rim of the lens, where the bezel hides the bulb.
    e *= lerp (1.0f, 0.6f, smoothstep (lensR - 7.0f, lensR, r));

    Rgb c = lampGlow (e);

    // Reflections on the glass: the studio in each facet, and a sharp glint where a facet faces the key light.
    const Vec3 rf = reflectView (nf);
    const float fresnel = 0.03f + 0.4f * std::pow (1.0f - nf.z, 3.0f);
    c = c + environment (rf) * (fresnel * 0.5f);
    const float glint = std::pow (std::max (0.0f, dot (rf, keyLight)), 120.0f);
    c = c + grey (1.5f * glint);

    // A soft window reflection on the smooth dome as a whole.
    const Vec3 smoothN = tilted (ux, uy, std::asin (std::min (0.95f, r / domeRadius)));
    const float window = std::pow (std::max (0.0f, dot (reflectView (smoothN), keyLight)), 12.0f);
    c = c + grey (0.12f * window);

    return solid (c);
}

//==============================================================================

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (! out.openedOk())
        return false;
    juce::PNGImageFormat png;
    return png.writeImageToStream (image, out);
}

// A rough stand-in for the editor, to look at the pictures in place: the body, the fascia at half
// size, six knobs with their shadows, ticks and pointers, the pilot lamps and two toggles.
juce::Image makePreview (const juce::Image& fascia, const juce::Image& knob, const juce::Image& on,
                         const juce::Image& off, const juce::Image& amber, const juce::Image& red, float scale)
{
    const int w = juce::roundToInt (1020 * scale), h = juce::roundToInt (640 * scale);
    juce::Image img (juce::Image::ARGB, w, h, true);
    juce::Graphics g (img);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.fillAll (juce::Colour (0xff101414));
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff373d36), 0, 0, juce::Colour (0xff1b211c), 0, 640, false));
    g.fillRoundedRectangle (12, 12, 996, 616, 12);
    g.setColour (juce::Colour (0xff090c0a));
    g.fillRoundedRectangle (30, 30, 960, 146, 8);

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (fascia, { 30, 195, 960, 286 }, juce::RectanglePlacement::stretchToFit);
    g.setColour (juce::Colour (0xff6d725b));
    g.drawHorizontalLine (241, 61, 959);
    g.drawVerticalLine (818, 258, 453);
    g.setColour (juce::Colour (0xffa9a292));
    g.fillRect (60.0f, 216.0f, 120.0f, 7.0f); // stand-ins for the legends
    g.fillRect (839.0f, 216.0f, 120.0f, 7.0f);

    const juce::Colour amberC (0xffeda54a), sage (0xff80b9ad), cream (0xffe5d6b8), warmGrey (0xffa9a292);
    for (int i = 0; i < 6; ++i)
    {
        // Dial (55 + 154 i, 258, 140, 202): title 24, caption 22, value box 24 below the knob.
        const float x = 55.0f + 154.0f * (float) i, y = 282.0f, width = 140.0f, height = 132.0f;
        const float wp = width - 26.0f, hp = height - 26.0f;
        const float R = 0.43f * std::min (wp, hp);
        const float kcx = x + 13.0f + wp / 2.0f, kcy = y + 13.0f + hp / 2.0f;
        const float left = kcx - R, top = kcy - R, D = 2.0f * R;
        const float pos = 0.1f + 0.16f * (float) i;
        const float start = 1.2f * pi, end = 2.8f * pi;
        for (int t = 0; t <= 10; ++t)
        {
            const float tt = (float) t / 10.0f, a = start + tt * (end - start);
            const float r0 = (t % 5 == 0) ? R + 5.0f : R + 7.5f, r1 = R + 11.0f;
            g.setColour (pos >= tt ? cream : warmGrey.withAlpha (0.45f));
            g.drawLine (kcx + r0 * std::sin (a), kcy - r0 * std::cos (a), kcx + r1 * std::sin (a), kcy - r1 * std::cos (a), 1.2f);
        }
        g.setColour (juce::Colours::black.withAlpha (0.52f));
        g.fillEllipse (left - 4.0f, top + 1.0f, D + 8.0f, D + 8.0f);
        g.setOpacity (1.0f);
        g.drawImage (knob, { left - 0.2f * R, top - 0.2f * R, 2.4f * R, 2.4f * R }, juce::RectanglePlacement::stretchToFit);
        const auto accent = i == 5 ? sage : amberC;
        const float th = start + pos * (end - start);
        auto line = [&] (float thick)
        { g.drawLine (kcx + 0.38f * R * std::sin (th), kcy - 0.38f * R * std::cos (th), kcx + 0.8f * R * std::sin (th), kcy - 0.8f * R * std::cos (th), thick); };
        g.setColour (accent.withAlpha (0.18f));
        line (6.0f);
        g.setColour (accent);
        line (2.5f);
        g.setColour (cream);
        g.fillRect (x + 50.0f, 270.0f, 40.0f, 6.0f);
        g.fillRect (x + 55.0f, 420.0f, 30.0f, 6.0f);
        g.setColour (warmGrey);
        g.fillRect (x + 35.0f, 447.0f, 70.0f, 5.0f);
    }

    // Pilot lamps: amber as drawn at (929, 70, 34, 34), red beside it for comparison.
    auto lampAt = [&] (const juce::Image& pic, juce::Colour colour, float x, float y)
    {
        g.setColour (colour.withAlpha (0.13f));
        g.fillEllipse (x + 2, y + 2, 30, 30);
        g.setColour (colour.withAlpha (0.3f));
        g.fillEllipse (x + 8, y + 8, 18, 18);
        g.setOpacity (1.0f);
        g.drawImage (pic, { x, y, 34, 34 }, juce::RectanglePlacement::stretchToFit);
    };
    lampAt (amber, amberC, 929, 70);
    lampAt (red, juce::Colour (0xfff55737), 880, 70);

    // Details button (744, 548, 215, 37), off; and an "on" one below it for comparison.
    auto buttonAt = [&] (const juce::Image& pic, float x, float y, juce::Colour face)
    {
        g.setColour (face);
        g.fillRoundedRectangle (x, y, 215, 37, 6);
        g.setOpacity (1.0f);
        g.drawImage (pic, { x + 3, y + 2, 33, 33 }, juce::RectanglePlacement::stretchToFit);
        g.setColour (cream);
        g.fillRect (x + 80.0f, y + 16.0f, 90.0f, 6.0f);
    };
    buttonAt (off, 744, 548, juce::Colour (0xff262c2b));
    buttonAt (on, 744, 592, juce::Colour (0xff51432d));
    return img;
}

} // namespace

int main (int argc, char* argv[])
{
    if (argc < 2)
    {
        std::cerr << "usage: vantor_make_assets <output-folder> [--preview <file.png>]\n";
        return 2;
    }

    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    folder.createDirectory();

    juce::File previewFile;
    for (int i = 2; i + 1 < argc; ++i)
        if (juce::String (argv[i]) == "--preview")
            previewFile = juce::File::getCurrentWorkingDirectory().getChildFile (argv[i + 1]);

    const LampColours amber { Rgb { 1.0f, 0.33f, 0.0f }, Rgb { 1.0f, 0.78f, 0.30f } };
    const LampColours red { Rgb { 0.85f, 0.02f, 0.01f }, Rgb { 1.0f, 0.40f, 0.25f } };

    const auto fascia = render (fasciaW, fasciaH, 4, shadeFascia, 1u, false);
    const auto knob = render (knobSize, knobSize, 6, shadeKnob, 2u, true);
    const auto toggleOn = render (toggleSize, toggleSize, 8, [] (float x, float y) { return shadeToggle (x, y, true); }, 3u, true);
    const auto toggleOff = render (toggleSize, toggleSize, 8, [] (float x, float y) { return shadeToggle (x, y, false); }, 4u, true);
    const auto pilotAmber = render (pilotSize, pilotSize, 8, [&] (float x, float y) { return shadePilot (x, y, amber); }, 5u, true);
    const auto pilotRed = render (pilotSize, pilotSize, 8, [&] (float x, float y) { return shadePilot (x, y, red); }, 6u, true);

    const std::pair<const char*, const juce::Image*> outputs[] = {
        { "fascia.png", &fascia },         { "knob.png", &knob },
        { "toggle_on.png", &toggleOn },     { "toggle_off.png", &toggleOff },
        { "pilot_amber.png", &pilotAmber }, { "pilot_red.png", &pilotRed },
    };

    bool ok = true;
    for (const auto& [name, image] : outputs)
    {
        const auto file = folder.getChildFile (name);
        const bool written = writePng (*image, file);
        std::cout << (written ? "wrote " : "FAILED ") << file.getFullPathName() << " (" << file.getSize() << " bytes)\n";
        ok = ok && written;
    }

    if (previewFile != juce::File())
    {
        for (float scale : { 1.0f, 2.0f })
        {
            const auto f = scale == 1.0f ? previewFile : previewFile.getSiblingFile (previewFile.getFileNameWithoutExtension() + "@2x.png");
            const bool written = writePng (makePreview (fascia, knob, toggleOn, toggleOff, pilotAmber, pilotRed, scale), f);
            std::cout << (written ? "wrote " : "FAILED ") << f.getFullPathName() << "\n";
            ok = ok && written;
        }
    }

    return ok ? 0 : 1;
}
