/*
 * Fills the six picture slots from the build's generated resource header when one is present.
 * Otherwise embedded() returns every slot empty and areEmbedded() reports false; both are decided
 * at compile time by the same flag.
 */
#include "editor/Pictures.h"

#if __has_include(<BinaryData.h>)
#include <BinaryData.h>
#define VANTOR_HAS_EMBEDDED_PICTURES 1
#else
#define VANTOR_HAS_EMBEDDED_PICTURES 0
#endif

AmpPictures AmpPictures::embedded()
{
    AmpPictures p;
#if VANTOR_HAS_EMBEDDED_PICTURES
    p.fascia = { BinaryData::fascia_png, BinaryData::fascia_pngSize };
    p.knob = { BinaryData::knob_png, BinaryData::knob_pngSize };
    p.toggleOn = { BinaryData::toggle_on_png, BinaryData::toggle_on_pngSize };
    p.toggleOff = { BinaryData::toggle_off_png, BinaryData::toggle_off_pngSize };
    p.pilotAmber = { BinaryData::pilot_amber_png, BinaryData::pilot_amber_pngSize };
    p.pilotRed = { BinaryData::pilot_red_png, BinaryData::pilot_red_pngSize };
#endif
    return p;
}

bool AmpPictures::areEmbedded()
{
    return VANTOR_HAS_EMBEDDED_PICTURES != 0;
}
