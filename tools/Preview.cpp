/*
 * Composes one picture of the editor from the six rendered images, drawing in fixed 1020 by 640
 * editor units that the context's scale transform maps to the output size. It paints back to
 * front: the body and header, the stretched fascia with guide lines and legend bars, six dials,
 * two pilot lamps with glows, then two toggle buttons. Each later fill covers the earlier ones, so
 * reordering the steps changes what shows.
 */
#include "tools/Pictures.h"

#include "tools/AssetDrawing.h"

#include <algorithm>
#include <cmath>

namespace assets
{
// A rough stand-in for the editor, to look at the pictures in place: the body, the fascia at half
// size, six knobs with their shadows, ticks and pointers, the pilot lamps and two toggles.
juce::Image makePreview(const juce::Image& fascia, const juce::Image& knob, const juce::Image& on,
                        const juce::Image& off, const juce::Image& amber, const juce::Image& red, float scale)
{
    // At a scale of 2 the image is 2040 by 1280 pixels, yet every coordinate below stays in
    // unscaled units because of the transform.
    const int w = juce::roundToInt(1020 * scale), h = juce::roundToInt(640 * scale);
    juce::Image img(juce::Image::ARGB, w, h, true);
    juce::Graphics g(img);
    g.addTransform(juce::AffineTransform::scale(scale));
    g.fillAll(juce::Colour(0xff101414));
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff373d36), 0, 0, juce::Colour(0xff1b211c), 0, 640, false));
    g.fillRoundedRectangle(12, 12, 996, 616, 12);
    g.setColour(juce::Colour(0xff090c0a));
    g.fillRoundedRectangle(30, 30, 960, 146, 8);

    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
    g.drawImage(fascia, { 30, 195, 960, 286 }, juce::RectanglePlacement::stretchToFit);
    g.setColour(juce::Colour(0xff6d725b));
    g.drawHorizontalLine(241, 61, 959);
    g.drawVerticalLine(818, 258, 453);
    g.setColour(juce::Colour(0xffa9a292));
    g.fillRect(60.0f, 216.0f, 120.0f, 7.0f); // stand-ins for the legends
    g.fillRect(839.0f, 216.0f, 120.0f, 7.0f);

    const juce::Colour amberC(0xffeda54a), sage(0xff80b9ad), cream(0xffe5d6b8), warmGrey(0xffa9a292);
    for (int i = 0; i < 6; ++i)
    {
        // Dial (55 + 154 i, 258, 140, 202): title 24, caption 22, value box 24 below the knob.
        const float x = 55.0f + 154.0f * (float)i, y = 282.0f, width = 140.0f, height = 132.0f;
        const float wp = width - 26.0f, hp = height - 26.0f;
        // For the fixed 140 by 132 dial, wp is 114 and hp 106, so R is 0.43 × 106 ≈ 45.6 and the
        // knob centre sits at x + 70, 348.
        const float R = 0.43f * std::min(wp, hp);
        const float kcx = x + 13.0f + wp / 2.0f, kcy = y + 13.0f + hp / 2.0f;
        const float left = kcx - R, top = kcy - R, D = 2.0f * R;
        // The six dials show settings 0.10, 0.26, 0.42, 0.58, 0.74 and 0.90 of their travel.
        const float pos = 0.1f + 0.16f * (float)i;
        // Angles run clockwise from straight up, since x uses sin and y uses minus cos; 1.2π to
        // 2.8π sweeps 288° through the top, leaving a gap at the bottom.
        const float start = 1.2f * pi, end = 2.8f * pi;
        for (int t = 0; t <= 10; ++t)
        {
            const float tt = (float)t / 10.0f, a = start + tt * (end - start);
            // Ticks 0, 5 and 10 start 2.5 units further in, so they are longer.
            const float r0 = (t % 5 == 0) ? R + 5.0f : R + 7.5f, r1 = R + 11.0f;
            g.setColour(pos >= tt ? cream : warmGrey.withAlpha(0.45f));
            g.drawLine(kcx + r0 * std::sin(a), kcy - r0 * std::cos(a), kcx + r1 * std::sin(a), kcy - r1 * std::cos(a),
                       1.2f);
        }
        g.setColour(juce::Colours::black.withAlpha(0.52f));
        // The shadow disc is 8 units wider than the knob and its centre sits 5 units lower.
        g.fillEllipse(left - 4.0f, top + 1.0f, D + 8.0f, D + 8.0f);
        // drawImage uses the current opacity, which the translucent shadow colour changed, so it
        // is reset before the opaque picture.
        g.setOpacity(1.0f);
        // The 2.4R square is centred on the knob centre; its disc fills about 323/384 of it,
        // roughly 2R across.
        g.drawImage(knob, { left - 0.2f * R, top - 0.2f * R, 2.4f * R, 2.4f * R },
                    juce::RectanglePlacement::stretchToFit);
        const auto accent = i == 5 ? sage : amberC;
        const float th = start + pos * (end - start);
        // The pointer runs from 0.38R to 0.8R along the setting's angle; drawing it wide and
        // faint, then thin and solid, gives it a glow.
        auto line = [&](float thick) {
            g.drawLine(kcx + 0.38f * R * std::sin(th), kcy - 0.38f * R * std::cos(th), kcx + 0.8f * R * std::sin(th),
                       kcy - 0.8f * R * std::cos(th), thick);
        };
        g.setColour(accent.withAlpha(0.18f));
        line(6.0f);
        g.setColour(accent);
        line(2.5f);
        g.setColour(cream);
        g.fillRect(x + 50.0f, 270.0f, 40.0f, 6.0f);
        g.fillRect(x + 55.0f, 420.0f, 30.0f, 6.0f);
        g.setColour(warmGrey);
        g.fillRect(x + 35.0f, 447.0f, 70.0f, 5.0f);
    }

    // Pilot lamps: amber as drawn at (929, 70, 34, 34), red beside it for comparison.
    auto lampAt = [&](const juce::Image& pic, juce::Colour colour, float x, float y) {
        // Two translucent discs centred on the 34-unit square build a halo that is brighter
        // towards the middle.
        g.setColour(colour.withAlpha(0.13f));
        g.fillEllipse(x + 2, y + 2, 30, 30);
        g.setColour(colour.withAlpha(0.3f));
        g.fillEllipse(x + 8, y + 8, 18, 18);
        g.setOpacity(1.0f);
        g.drawImage(pic, { x, y, 34, 34 }, juce::RectanglePlacement::stretchToFit);
    };
    lampAt(amber, amberC, 929, 70);
    lampAt(red, juce::Colour(0xfff55737), 880, 70);

    // Details button (744, 548, 215, 37), off; and an "on" one below it for comparison.
    auto buttonAt = [&](const juce::Image& pic, float x, float y, juce::Colour face) {
        g.setColour(face);
        g.fillRoundedRectangle(x, y, 215, 37, 6);
        g.setOpacity(1.0f);
        g.drawImage(pic, { x + 3, y + 2, 33, 33 }, juce::RectanglePlacement::stretchToFit);
        g.setColour(cream);
        g.fillRect(x + 80.0f, y + 16.0f, 90.0f, 6.0f);
    };
    buttonAt(off, 744, 548, juce::Colour(0xff262c2b));
    buttonAt(on, 744, 592, juce::Colour(0xff51432d));
    return img;
}
} // namespace assets
