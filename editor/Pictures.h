#pragma once

#include <cstddef>

// The six faceplate pictures as encoded bytes (PNG), in the order the look-and-feel holds them.
struct PictureBytes
{
    const void* data = nullptr;
    int size = 0;
};

struct AmpPictures
{
    PictureBytes fascia, knob, toggleOn, toggleOff, pilotAmber, pilotRed;

    // The pictures compiled into the program; all empty when the build carries none.
    static AmpPictures embedded();

    // True when the build carries the compiled-in pictures.
    static bool areEmbedded();
};
