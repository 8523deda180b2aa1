#include "SelectPlate.h"

#include "compat/JuceCompat.h"
#include "ui/theme/Palette.h"
#include "ui/theme/PanelFont.h"

#include <algorithm>
#include <cmath>

namespace squalion::ui
{

namespace
{
    // Pixels reserved beside the text: 14 on the left, 28 on the right for the arrow.
    constexpr float textInsetLeft = 14.0f;
    constexpr float textInsetRight = 28.0f;
    // Measured text plus both insets, so the longest text fits between them.
    constexpr float idealWidthPadding = 42.0f;

    // A linear gradient from a colour at the plate's edge to the same colour, fully
    // transparent, a few pixels inward.
    void fillBevelStrip (juce::Graphics& g, juce::Colour edge, juce::Point<float> from, juce::Point<float> to, juce::Rectangle<float> strip)
    {
        g.setGradientFill (juce::ColourGradient (edge, from, edge.withAlpha (0.0f), to, false));
        g.fillRect (strip);
    }
} // namespace

juce::Font selectPlateFont()
{
    return theme::panelFont (11.0f, theme::PanelFontWeight::regular, 0.14f);
}

float selectPlateIdealWidth (const juce::StringArray& texts)
{
    const auto font = selectPlateFont();
    float widest = 0.0f;
    for (const auto& text : texts)
        widest = std::max (widest, compat::stringWidth (font, text));
    return std::max (std::ceil (widest + idealWidthPadding), selectPlateMinimumWidth);
}

void paintSelectPlate (juce::Graphics& g, juce::Rectangle<float> bounds, const juce::String& text)
{
    const auto x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    const auto right = x + w, bottom = y + h;

    juce::Path plate;
    plate.addRoundedRectangle (x, y, w, h, 4.0f);
    {
        // Brushed plate, brightest a little right of centre.
        const juce::Colour edge { 0xffaea3aa };
        juce::ColourGradient metal (edge, x, y, edge, right, y, false);
        metal.addColour (0.63, juce::Colour { 0xffd7d5c3 });
        g.setGradientFill (metal);
        g.fillPath (plate);
    }

    {
        // Sunken bevel: shadow along the top and left, highlight along the bottom and right.
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (plate, juce::AffineTransform());
        const auto black = juce::Colours::black, white = juce::Colours::white;
        fillBevelStrip (g, black.withAlpha (0.42f), { x, y }, { x, y + 6.0f }, { x, y, w, 6.0f });
        fillBevelStrip (g, white.withAlpha (0.34f), { x, bottom }, { x, bottom - 2.0f }, { x, bottom - 2.0f, w, 2.0f });
        fillBevelStrip (g, black.withAlpha (0.18f), { x, y }, { x + 2.0f, y }, { x, y, 2.0f, h });
        fillBevelStrip (g, white.withAlpha (0.16f), { right, y }, { right - 2.0f, y }, { right - 2.0f, y, 2.0f, h });
    }

    const auto textLeft = x + textInsetLeft;
    const auto textWidth = std::max (std::max (right - textLeft, 0.0f) - textInsetRight, 0.0f);
    theme::drawPanelText (g, text.toRawUTF8(), selectPlateFont(), theme::selectInk, { textLeft, y, textWidth, h }, juce::Justification::centred);

    const auto cy = y + h * 0.5f;
    juce::Path arrow;
    arrow.addTriangle (right - 17.5f, cy - 1.4f, right - 10.1f, cy - 1.4f, right - 13.8f, cy + 2.8f);
    g.setColour (juce::Colours::white.withAlpha (0.25f));
    g.fillPath (arrow, juce::AffineTransform::translation (0.0f, 1.0f));
    g.setColour (theme::selectInk);
    g.fillPath (arrow);
}

} // namespace squalion::ui
