#pragma once

#include <juce_graphics/juce_graphics.h>

namespace squalion::ui
{

/** The product mark, a shark's fin cutting through a wave crest with a smaller swell below,
    drawn as if engraved: dark ink with a faint light edge along its lower side. The outlines
    live in a 1207 × 880 design box (y downward) and are parsed once, at construction. */
class LogoMark
{
public:
    LogoMark();

    /** Fills the mark, scaled uniformly to fit `area` and centred in it. */
    void draw (juce::Graphics& g, juce::Rectangle<float> area) const;

    juce::Path outerPath; // fin and crest
    juce::Path innerPath; // the swell beneath
};

} // namespace squalion::ui
