/*
 * Draws a text label centred in its bounds and calls onClick when a mouse press is released inside
 * it. getIdealWidth tells the owner what width to give it.
 */
#include "VersionButton.h"

#include "compat/JuceCompat.h"
#include "ui/theme/Palette.h"
#include "ui/theme/PanelFont.h"

namespace squalion::ui
{

namespace
{
    juce::Font labelFont() { return theme::panelFont (10.0f, theme::PanelFontWeight::regular, 0.1f); }
} // namespace

VersionButton::VersionButton (juce::String textToShow) : text (std::move (textToShow))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

VersionButton::~VersionButton() = default;

float VersionButton::getIdealWidth() const
{
    // Measured with the same font paint uses, so the label fits the width returned.
    return compat::stringWidth (labelFont(), text) + 8.0f;
}

void VersionButton::paint (juce::Graphics& g)
{
    theme::drawPanelText (g, text.toRawUTF8(), labelFont(), theme::ink, getLocalBounds().toFloat(), juce::Justification::centred);
}

void VersionButton::mouseUp (const juce::MouseEvent& event)
{
    // The position is converted into this component's coordinates before the bounds test.
    if (onClick != nullptr && getLocalBounds().toFloat().contains (event.getEventRelativeTo (this).position))
        onClick();
}

} // namespace squalion::ui
