// The drawing vocabulary the picture generators share: small maths, linear-light colour, integer
// hashes and value noise, the studio light and the materials lit by it, premultiplied compositing
// and signed distances.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace assets
{
inline constexpr float pi = 3.14159265358979f;
inline constexpr float twoPi = 2.0f * pi;

//==============================================================================
// Small maths

inline float clamp01(float v)
{
    return std::min(1.0f, std::max(0.0f, v));
}
inline float lerp(float a, float b, float t)
{
    return a + (b - a) * t;
}

inline float smoothstep(float e0, float e1, float x)
{
    const float t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3.0f - 2.0f * t);
}

struct Vec3
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

inline Vec3 operator+(Vec3 a, Vec3 b)
{
    return { a.x + b.x, a.y + b.y, a.z + b.z };
}
inline Vec3 operator-(Vec3 a, Vec3 b)
{
    return { a.x - b.x, a.y - b.y, a.z - b.z };
}
inline Vec3 operator*(Vec3 a, float s)
{
    return { a.x * s, a.y * s, a.z * s };
}
inline float dot(Vec3 a, Vec3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

inline Vec3 normalise(Vec3 v)
{
    const float l = std::sqrt(dot(v, v));
    return l > 0.0f ? v * (1.0f / l) : Vec3 { 0.0f, 0.0f, 1.0f };
}

// Tilts the straight-out normal towards a direction in the picture plane (dx, dy unit length)
// by an angle in radians.
inline Vec3 tilted(float dx, float dy, float angle)
{
    const float s = std::sin(angle);
    return { dx * s, dy * s, std::cos(angle) };
}

struct Rgb
{
    float r = 0.0f, g = 0.0f, b = 0.0f;
};

inline Rgb operator+(Rgb a, Rgb b)
{
    return { a.r + b.r, a.g + b.g, a.b + b.b };
}
inline Rgb operator*(Rgb a, float s)
{
    return { a.r * s, a.g * s, a.b * s };
}
inline Rgb operator*(Rgb a, Rgb b)
{
    return { a.r * b.r, a.g * b.g, a.b * b.b };
}
inline Rgb grey(float v)
{
    return { v, v, v };
}
inline Rgb mix(Rgb a, Rgb b, float t)
{
    return a * (1.0f - t) + b * t;
}

inline float srgbToLinear(float v)
{
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

inline float linearToSrgb(float v)
{
    v = clamp01(v);
    return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

// An sRGB colour written as 0xrrggbb, in linear light.
inline Rgb hexColour(uint32_t rgb)
{
    return { srgbToLinear((float)((rgb >> 16) & 0xff) / 255.0f), srgbToLinear((float)((rgb >> 8) & 0xff) / 255.0f),
             srgbToLinear((float)(rgb & 0xff) / 255.0f) };
}

// Soft shoulder above 0.8 so that bright highlights roll off instead of clipping hard.
inline float shoulder(float v)
{
    if (v <= 0.8f)
        return v;
    return 0.8f + 0.2f * (1.0f - std::exp(-(v - 0.8f) / 0.2f));
}

inline Rgb toneMap(Rgb c)
{
    return { shoulder(c.r), shoulder(c.g), shoulder(c.b) };
}

//==============================================================================
// Hashing and value noise (integer hashes, so the output is the same on every machine)

inline uint32_t hash3(int x, int y, uint32_t seed)
{
    uint32_t h = (uint32_t)x * 0x8da6b343u ^ (uint32_t)y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    h *= 0x27d4eb2du;
    h ^= h >> 16;
    return h;
}

inline float hash01(int x, int y, uint32_t seed)
{
    return (float)(hash3(x, y, seed) & 0xffffffu) / 16777216.0f;
}

inline float fade(float t)
{
    return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f);
}

// Value noise in -1..1 with a lattice spacing of one unit.
inline float valueNoise(float x, float y, uint32_t seed)
{
    const float fx = std::floor(x), fy = std::floor(y);
    const int ix = (int)fx, iy = (int)fy;
    const float tx = fade(x - fx), ty = fade(y - fy);
    const float a = hash01(ix, iy, seed), b = hash01(ix + 1, iy, seed);
    const float c = hash01(ix, iy + 1, seed), d = hash01(ix + 1, iy + 1, seed);
    return 2.0f * lerp(lerp(a, b, tx), lerp(c, d, tx), ty) - 1.0f;
}

//==============================================================================
// Light and materials. Picture coordinates: x to the right, y down, z out of the picture towards
// the viewer, who looks straight down -z.

inline const Vec3 keyLight = normalise({ -0.40f, -0.68f, 0.62f });
inline const Vec3 stripLight = normalise({ 0.80f, -0.15f, 0.58f });
inline const Vec3 bounceCard = normalise({ -0.25f, 0.62f, 0.74f });
inline const Vec3 viewer { 0.0f, 0.0f, 1.0f };

inline Vec3 reflectView(Vec3 n)
{
    const float ndv = std::max(n.z, 0.0f);
    return n * (2.0f * ndv) - viewer;
}

// The studio seen in a mirror direction.
inline Rgb environment(Vec3 r)
{
    const float up = -r.y;
    const float room = 0.035f + 0.30f * smoothstep(-0.55f, 0.95f, up);
    const float key =
        smoothstep(0.80f, 0.94f, dot(r, keyLight)) * 2.4f + smoothstep(0.50f, 0.90f, dot(r, keyLight)) * 0.25f;
    const float strip = smoothstep(0.93f, 0.985f, dot(r, stripLight)) * 0.7f;
    const float bounce = smoothstep(0.82f, 0.97f, dot(r, bounceCard)) * 0.45f;
    return grey(room) + Rgb { 1.0f, 0.97f, 0.92f } * key + Rgb { 0.85f, 0.92f, 1.0f } * strip
           + Rgb { 0.95f, 0.92f, 0.86f } * bounce;
}

// Polished or satin metal: the tinted reflection of the studio, blurred towards a diffuse look by
// the satin share.
inline Rgb metal(Vec3 n, Rgb tint, float satin)
{
    const Rgb mirror = environment(reflectView(n));
    const float diffuse = std::max(dot(n, keyLight), 0.0f);
    const Rgb matte = grey(0.10f + 0.55f * diffuse + 0.08f * std::max(-n.y, 0.0f));
    return tint * mix(mirror, matte, satin);
}

// Paint, plastic or glass: diffuse colour under the key light and the room, a glossy highlight
// and a Fresnel-weighted reflection of the studio.
inline Rgb dielectric(Vec3 n, Rgb albedo, float gloss, float shininess, float reflectivity)
{
    const float diffuse = std::max(dot(n, keyLight), 0.0f);
    const float ambient = 0.22f + 0.10f * (-n.y);
    const Vec3 h = normalise(keyLight + viewer);
    const float spec = std::pow(std::max(dot(n, h), 0.0f), shininess) * gloss;
    const float ndv = std::max(n.z, 0.0f);
    const float fresnel = 0.04f + 0.96f * std::pow(1.0f - ndv, 5.0f);
    const Rgb refl = environment(reflectView(n)) * (fresnel * reflectivity);
    return albedo * (0.95f * diffuse + ambient) + grey(spec) + refl;
}

//==============================================================================
// Premultiplied linear colour with coverage, and compositing

struct Px
{
    Rgb c;       // premultiplied
    float a = 0; // coverage
};

inline Px solid(Rgb c, float a = 1.0f)
{
    return { c * a, a };
}
inline Px over(Px top, Px bottom)
{
    return { top.c + bottom.c * (1.0f - top.a), top.a + bottom.a * (1.0f - top.a) };
}

// Darkens what is below by a shadow of the given strength (0..1).
inline Px shadowed(Px p, float strength)
{
    return { p.c * (1.0f - strength), p.a };
}

// A shadow cast on the transparent surroundings: black with the given opacity.
inline Px shadowOnly(float opacity)
{
    return { grey(0.0f), clamp01(opacity) };
}

//==============================================================================
// Signed distances (negative inside)

inline float roundedBoxDistance(float px, float py, float cx, float cy, float halfW, float halfH, float radius)
{
    const float qx = std::abs(px - cx) - (halfW - radius);
    const float qy = std::abs(py - cy) - (halfH - radius);
    return std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - radius;
}

// Hexagon with flats at top and bottom; apothem = half the width across the flats.
inline float hexagonDistance(float px, float py, float apothem)
{
    const float kx = -0.866025404f, ky = 0.5f, kz = 0.577350269f;
    px = std::abs(px);
    py = std::abs(py);
    const float d = 2.0f * std::min(kx * px + ky * py, 0.0f);
    px -= d * kx;
    py -= d * ky;
    px -= std::min(std::max(px, -kz * apothem), kz * apothem);
    py -= apothem;
    return std::hypot(px, py) * (py < 0.0f ? -1.0f : 1.0f);
}

inline float segmentDistance(float px, float py, float ax, float ay, float bx, float by, float* along = nullptr)
{
    const float vx = bx - ax, vy = by - ay;
    const float t = clamp01(((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy));
    if (along != nullptr)
        *along = t;
    return std::hypot(px - (ax + vx * t), py - (ay + vy * t));
}

// Outward direction of a distance field, by central differences.
template <typename Field>
void fieldGradient(const Field& f, float px, float py, float& gx, float& gy)
{
    const float e = 0.25f;
    gx = f(px + e, py) - f(px - e, py);
    gy = f(px, py + e) - f(px, py - e);
    const float l = std::hypot(gx, gy);
    if (l > 0.0f)
    {
        gx /= l;
        gy /= l;
    }
}

} // namespace assets
