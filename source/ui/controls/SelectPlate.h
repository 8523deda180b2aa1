#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace squalion::ui
{

/** The selectors' face: a bevelled metal plate, sunk into the panel, with a line of text in the
    selector ink and a down arrow at its right end. The text sits between 14 pixels on the left
    and 28 on the right, where the arrow is. */
void paintSelectPlate (juce::Graphics& g, juce::Rectangle<float> bounds, const juce::String& text);

/** The selectors' text font. */
juce::Font selectPlateFont();

inline constexpr float selectPlateMinimumWidth = 150.0f;

/** The plate width that fits the widest of the texts between the insets, rounded up to a whole
    pixel; never below selectPlateMinimumWidth. */
float selectPlateIdealWidth (const juce::StringArray& texts);

} // namespace squalion::ui
