/*
 * Each pixel's shader samples are averaged into a float buffer by four threads, then converted to
 * 8-bit sRGB in a JUCE ARGB image; writePng streams that image out as PNG. The float buffer keeps
 * straight colour plus coverage, so tone mapping and the sRGB curve apply only after averaging.
 */
#include "tools/AssetRendering.h"

#include <thread>
#include <vector>

namespace assets
{
juce::Image render(int width, int height, int samples, const Shader& shade, uint32_t seed, bool dither)
{
    std::vector<float> rgba((size_t)width * (size_t)height * 4);

    // Rows are interleaved: thread t renders rows t, t+4, t+8 and so on, so each pixel is written
    // by one thread only, but the shader is called from four threads at once.
    auto renderRows = [&](int first, int step) {
        for (int y = first; y < height; y += step)
        {
            for (int x = 0; x < width; ++x)
            {
                Rgb sum;
                float alpha = 0.0f;

                for (int j = 0; j < samples; ++j)
                    for (int i = 0; i < samples; ++i)
                    {
                        const Px p = shade((float)x + ((float)i + 0.5f) / (float)samples,
                                           (float)y + ((float)j + 0.5f) / (float)samples);
                        sum = sum + p.c;
                        alpha += p.a;
                    }

                const float n = (float)(samples * samples);
                float* out = &rgba[((size_t)y * (size_t)width + (size_t)x) * 4];
                alpha /= n;
                // Dividing the premultiplied sum by n·alpha gives straight colour: with samples 2,
                // two full samples of 0.8 and two empty ones give sum 1.6 and alpha 0.5, so c =
                // 1.6 / 2 = 0.8; zero coverage gives black.
                const Rgb c = alpha > 0.0f ? toneMap(sum * (1.0f / (n * alpha))) : Rgb {};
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
        pool.emplace_back(renderRows, t, threads);
    for (auto& t : pool)
        t.join();

    juce::Image image(juce::Image::ARGB, width, height, true);
    {
        juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const float* in = &rgba[((size_t)y * (size_t)width + (size_t)x) * 4];
                // The offset lies in -0.5..0.5 of one 8-bit step and depends only on x, y and the
                // seed, so the same seed repeats the same pattern.
                const float d = dither ? hash01(x, y, seed) - 0.5f : 0.0f;
                auto to8 = [d](float v) {
                    return (juce::uint8)std::lround(std::min(255.0f, std::max(0.0f, linearToSrgb(v) * 255.0f + d)));
                };
                const auto a = (juce::uint8)std::lround(clamp01(in[3]) * 255.0f);
                data.setPixelColour(x, y, juce::Colour(to8(in[0]), to8(in[1]), to8(in[2]), a));
            }
    }
    return image;
}

bool writePng(const juce::Image& image, const juce::File& file)
{
    // JUCE's FileOutputStream writes after any existing content, so the old file is removed first.
    file.deleteFile();
    juce::FileOutputStream out(file);
    if (!out.openedOk())
        return false;
    juce::PNGImageFormat png;
    return png.writeImageToStream(image, out);
}
} // namespace assets
