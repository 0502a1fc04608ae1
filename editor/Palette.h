#pragma once

#include <juce_graphics/juce_graphics.h>

// Every colour the editor draws or installs, named for what it colours.
namespace palette
{
// The faceplate's five colours, shared by every editor source.
inline const juce::Colour cream { 0xffe5d6b8 };    // primary text, lit scale ticks, tooltip background
inline const juce::Colour warmGrey { 0xffa9a292 }; // secondary text, unlit scale ticks
inline const juce::Colour amber { 0xffeda54a };    // accent: pointers, headings, pilot lamp
inline const juce::Colour sage { 0xff80b9ad };     // accent of the output knob
inline const juce::Colour ink { 0xff171b1c };      // popup-menu background, tooltip text

// Standard widgets.
inline const juce::Colour comboBoxBackground { 0xff151919 };
inline const juce::Colour comboBoxOutline { 0xff5f6259 };
inline const juce::Colour menuHighlight { 0xff4c4030 };
inline const juce::Colour buttonOff { 0xff262c2b };
inline const juce::Colour buttonOn { 0xff51432d };

// Knobs: every knob's shadow, and the knob drawn when its picture is missing.
inline const juce::Colour knobShadow = juce::Colour (0xff000000).withAlpha (0.52f);
inline const juce::Colour knobRimTop { 0xff7f837c };
inline const juce::Colour knobRimBottom { 0xff272b29 };
inline const juce::Colour knobBodyLit { 0xff383d39 };
inline const juce::Colour knobBodyShaded { 0xff101411 };
inline const juce::Colour knobFlutes = juce::Colour (0xffffffff).withAlpha (0.07f);
inline const juce::Colour knobCapTop { 0xff32382f };
inline const juce::Colour knobCapBottom { 0xff1c211d };

// Faceplate body, top panel and title plate.
inline const juce::Colour faceplateBackground { 0xff101414 };
inline const juce::Colour bodyTop { 0xff373d36 };
inline const juce::Colour bodyBottom { 0xff1b211c };
inline const juce::Colour bodyBrushing = juce::Colour (0xff000000).withAlpha (0.055f);
inline const juce::Colour topPanel { 0xff090c0a };
inline const juce::Colour topPanelOutline { 0xff4b5045 };
inline const juce::Colour grilleDot { 0xff30372d };
inline const juce::Colour titlePlate = juce::Colour (0xff141916).withAlpha (0.94f);

// Output meter.
inline const juce::Colour meterHousing { 0xff090c0b };
inline const juce::Colour meterFaceTop { 0xffe2d2a6 };
inline const juce::Colour meterFaceBottom { 0xffb99e6d };
inline const juce::Colour meterInk { 0xff58452d };     // its name and the scale's ticks
inline const juce::Colour meterRedZone { 0xffac472c }; // the last three ticks
inline const juce::Colour meterNeedle { 0xff803c26 };
inline const juce::Colour meterPivotCap { 0xff8c7651 };

// The clip lamp while clipping (amber otherwise).
inline const juce::Colour lampClipping { 0xfff55737 };

// The panel drawn behind the knob row when its picture is missing, and its screws.
inline const juce::Colour knobPanelTop { 0xff2e3530 };
inline const juce::Colour knobPanelBottom { 0xff1a211c };
inline const juce::Colour knobPanelOutline { 0xff72735c };
inline const juce::Colour knobPanelBrushing = juce::Colour (0xff454d3e).withAlpha (0.4f);
inline const juce::Colour screwShadow = juce::Colour (0xff000000).withAlpha (0.7f);
inline const juce::Colour screwHeadTop { 0xff757975 };
inline const juce::Colour screwHeadBottom { 0xff282b29 };
inline const juce::Colour screwSlot = juce::Colour (0xff000000).withAlpha (0.85f);

// Legends' rules and the circuit-details panel.
inline const juce::Colour legendRule { 0xff6d725b };
inline const juce::Colour detailsPanel { 0xff101611 };
inline const juce::Colour detailsPanelOutline { 0xff59624e };
} // namespace palette
