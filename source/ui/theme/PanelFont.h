#pragma once

#include <juce_graphics/juce_graphics.h>

namespace squalion::ui::theme
{

/** Panel type weights. Any value other than bold or heavy is drawn regular. */
enum class PanelFontWeight : int
{
    regular = 0,
    bold = 1,
    heavy = 2
};

/** A typeface family and a style within it. */
struct PanelFace
{
    juce::String family;
    juce::String style;
};

/** The first of Helvetica Neue, Helvetica and Arial that is installed (exact, case-sensitive
    match), else the given default sans-serif name. Pure, so the choice can be checked against
    any list of installed families. */
juce::String choosePanelFamily (const juce::StringArray& installedFamilies, const juce::String& defaultSans);

/** Arial Black when installed, else the family's Black or Heavy style, else its Bold. */
PanelFace chooseHeavyFace (const juce::StringArray& installedFamilies,
                           const juce::String& family,
                           const juce::StringArray& stylesOfFamily);

/** The panel family, chosen once per process from the installed typefaces. */
const juce::String& panelFamilyName();

/** The heavy face, chosen once per process. */
const PanelFace& heavyFace();

/** The face that a weight is drawn with; unknown weights give the regular face. */
const PanelFace& faceForWeight (PanelFontWeight weight);

/** A panel font. `height` is the framework's font height (not a point size); `tracking` is
    extra letter spacing as a fraction of that height, 0 for none. */
juce::Font panelFont (float height, PanelFontWeight weight, float tracking);

/** Draws one line of UTF-8 text in the given font and colour, without ellipsis. */
void drawPanelText (juce::Graphics& g,
                    const char* utf8Text,
                    const juce::Font& font,
                    juce::Colour colour,
                    juce::Rectangle<float> area,
                    juce::Justification justification);

} // namespace squalion::ui::theme
