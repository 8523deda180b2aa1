/*
 * Draws and wires one of the preset step buttons. The constructor turns any negative direction
 * into -1 and anything else, zero included, into +1, and names the button from that. paintButton
 * draws a metal key whose arrow points along the direction. The accessibility handler sends the
 * press action to triggerClick, so a screen reader fires the same onClick as a mouse click.
 */
#include "PresetStepButton.h"

#include "ui/theme/Palette.h"

namespace squalion::ui
{

PresetStepButton::PresetStepButton (int directionToStep)
    : juce::Button (directionToStep < 0 ? "Previous preset" : "Next preset"),
      direction (directionToStep < 0 ? -1 : 1)
{
    // Title and tooltip both reuse the name chosen in the initializer, so the spoken name and the
    // hover text always match.
    setTitle (getName());
    setTooltip (getName());
    // Like the selector: a click leaves the keyboard where it was (with the host).
    setMouseClickGrabsKeyboardFocus (false);
}

void PresetStepButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();

    // A raised metal key in the selector's metal: brighter while the pointer is on it, sunk
    // while pressed.
    const juce::Colour edge { 0xffaea3aa }, face { 0xffd7d5c3 };
    juce::ColourGradient metal (face.brighter (highlighted ? 0.08f : 0.0f), x, y, edge.darker (down ? 0.15f : 0.0f), x, y + h, false);
    g.setGradientFill (metal);
    g.fillRoundedRectangle (bounds.reduced (0.5f), 3.0f);
    g.setColour (juce::Colours::black.withAlpha (down ? 0.45f : 0.3f));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 3.0f, 1.0f);

    // While pressed, the arrow drops half a pixel to follow the sunk face.
    const auto cx = x + w * 0.5f, cy = y + h * 0.5f + (down ? 0.5f : 0.0f);
    constexpr float halfHeight = 3.6f, depth = 3.6f;
    juce::Path arrow;
    // With width 18 and direction +1: cx = 9, tip = 10.8 and back = 7.2, so the triangle points
    // right; -1 swaps them and it points left.
    const float tip = cx + static_cast<float> (direction) * depth * 0.5f;
    const float back = cx - static_cast<float> (direction) * depth * 0.5f;
    arrow.addTriangle (back, cy - halfHeight, back, cy + halfHeight, tip, cy);
    g.setColour (juce::Colours::white.withAlpha (0.25f));
    // A faint white copy one pixel lower gives an engraved highlight, and the ink arrow painted
    // after it covers all but its lower edge.
    g.fillPath (arrow, juce::AffineTransform::translation (0.0f, 1.0f));
    g.setColour (theme::selectInk.withAlpha (isEnabled() ? 1.0f : 0.4f));
    g.fillPath (arrow);

    if (hasKeyboardFocus (false))
    {
        g.setColour (theme::selectInk.withAlpha (0.6f));
        g.drawRoundedRectangle (bounds.reduced (1.5f), 2.5f, 1.0f);
    }
}

std::unique_ptr<juce::AccessibilityHandler> PresetStepButton::createAccessibilityHandler()
{
    auto actions = juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press, [this]
                                                           { triggerClick(); });
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::button, std::move (actions));
}

} // namespace squalion::ui
