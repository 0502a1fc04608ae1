// Draws the faceplate pictures procedurally and writes them as 8-bit RGBA PNG files.
//
//   vantor_make_assets <output-folder> [--preview <file.png>]
//
// Every picture is ray-cast per pixel with supersampling: each part is described by its outline, its
// surface normal and its material, and lit by one studio environment (a soft key light above left,
// a strip light on the right, a bright ceiling and a dark floor), so that all six pictures share the
// same light. Colours are computed in linear light and encoded as sRGB. The output is deterministic.
// The drawing vocabulary is in AssetDrawing.h, each picture in a file of its own.

#include "tools/AssetRendering.h"
#include "tools/Pictures.h"

#include <iostream>
#include <utility>

int main(int argc, char* argv[])
{
    using namespace assets;

    if (argc < 2)
    {
        std::cerr << "usage: vantor_make_assets <output-folder> [--preview <file.png>]\n";
        return 2;
    }

    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    folder.createDirectory();

    juce::File previewFile;
    for (int i = 2; i + 1 < argc; ++i)
        if (juce::String(argv[i]) == "--preview")
            previewFile = juce::File::getCurrentWorkingDirectory().getChildFile(argv[i + 1]);

    const auto fascia = drawFascia();
    const auto knob = drawKnob();
    const auto toggleOn = drawToggle(true);
    const auto toggleOff = drawToggle(false);
    const auto pilotAmber = drawPilotLamp(PilotColour::amber);
    const auto pilotRed = drawPilotLamp(PilotColour::red);

    const std::pair<const char*, const juce::Image*> outputs[] = {
        { "fascia.png", &fascia },          { "knob.png", &knob },
        { "toggle_on.png", &toggleOn },     { "toggle_off.png", &toggleOff },
        { "pilot_amber.png", &pilotAmber }, { "pilot_red.png", &pilotRed },
    };

    bool ok = true;
    for (const auto& [name, image] : outputs)
    {
        const auto file = folder.getChildFile(name);
        const bool written = writePng(*image, file);
        std::cout << (written ? "wrote " : "FAILED ") << file.getFullPathName() << " (" << file.getSize()
                  << " bytes)\n";
        ok = ok && written;
    }

    if (previewFile != juce::File())
    {
        for (float scale : { 1.0f, 2.0f })
        {
            const auto f = scale == 1.0f
                               ? previewFile
                               : previewFile.getSiblingFile(previewFile.getFileNameWithoutExtension() + "@2x.png");
            const bool written =
                writePng(makePreview(fascia, knob, toggleOn, toggleOff, pilotAmber, pilotRed, scale), f);
            std::cout << (written ? "wrote " : "FAILED ") << f.getFullPathName() << "\n";
            ok = ok && written;
        }
    }

    return ok ? 0 : 1;
}
