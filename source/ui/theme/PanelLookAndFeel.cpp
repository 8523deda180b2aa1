/*
 * Sets the framework-drawn parts of the panel, popup menus and hover tooltips, to dark colours.
 * The menu text uses the panel font.
 */
#include "PanelLookAndFeel.h"

#include "PanelFont.h"

namespace squalion::ui::theme
{

PanelLookAndFeel::PanelLookAndFeel()
{
    // Dark menus and tooltips that sit with the metal panel; every other colour stays the base's.
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff2b2a26));
    setColour (juce::PopupMenu::textColourId, juce::Colour (0xffe8e8e4));
    setColour (juce::PopupMenu::headerTextColourId, juce::Colour (0xffe8e8e4));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff4a4a44));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xfff4f4f0));
    setColour (juce::TooltipWindow::backgroundColourId, juce::Colour (0xff141412));
    setColour (juce::TooltipWindow::textColourId, juce::Colour (0xffececea));
    setColour (juce::TooltipWindow::outlineColourId, juce::Colour (0xff5a5a54));
}

// The arguments match selectPlateFont's, so the menu text looks the same as the selector's own
// text.
juce::Font PanelLookAndFeel::getPopupMenuFont()
{
    return panelFont (11.0f, PanelFontWeight::regular, 0.14f);
}

} // namespace squalion::ui::theme
