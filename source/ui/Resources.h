#pragma once

#include <juce_graphics/juce_graphics.h>

namespace squalion::ui
{

/** Looks up an embedded resource ("bg_png", "bgadv_png", "knob_png") by name. Returns its
    bytes and sets `size`, or returns nullptr and sets `size` to 0 for a null, empty or
    unknown name. */
const char* findResource (const char* name, int& size);

/** The panel background for the advanced (1800 × 812) or normal (1553 × 672) layout;
    a null image when the resource is missing or cannot be decoded. */
juce::Image backgroundImage (bool advanced);

/** The 1024 × 1024 knob cap with its transparent surround; null when missing. */
juce::Image knobImage();

/** The part of an imageWidth × imageHeight image that, scaled uniformly, just covers
    `area`, centred in the image. */
juce::Rectangle<int> coverSourceRectangle (int imageWidth, int imageHeight, juce::Rectangle<float> area);

/** Draws `image` scaled uniformly to cover `area`, cropping equally from both sides of the
    direction that overflows. Draws nothing for a null image or an empty area. */
void drawImageCover (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> area);

} // namespace squalion::ui
