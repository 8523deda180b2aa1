/*
 * Draws and drives a sliding on/off switch, with an "ADV" caption at its left and a track near its
 * right edge. setOn changes isOn at once, while slidePosition, the thumb's place from 0 to 1,
 * catches up step by step in timerCallback. paint reads both values, so the track colour switches
 * immediately and the thumb follows. Clicks and the accessibility toggle action both go through
 * setOn with animation.
 */
#include "AdvToggle.h"

#include "compat/JuceCompat.h"
#include "ui/theme/Palette.h"
#include "ui/theme/PanelFont.h"

#include <cmath>

namespace squalion::ui
{

namespace
{
    constexpr float trackWidth = 28.0f;
    constexpr float trackHeight = 14.0f;
    constexpr float trackCorner = 7.0f;
    // With a 28 px track, this leaves 4 px between the track and the right edge.
    constexpr float trackRightMargin = 32.0f; // track starts this far left of the right edge
    constexpr float thumbDiameter = 11.0f;
    constexpr float thumbInset = 1.5f;
    // 28 − 11 − 2 × 1.5 = 14: at slidePosition 1, the thumb's right edge sits 1.5 px inside the
    // track's end, matching the left side.
    constexpr float thumbTravel = trackWidth - thumbDiameter - 2.0f * thumbInset; // 14 px
} // namespace

AdvToggle::AdvToggle()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTitle ("Advanced controls");
}

std::unique_ptr<juce::AccessibilityHandler> AdvToggle::createAccessibilityHandler()
{
    struct ToggleHandler final : juce::AccessibilityHandler
    {
        explicit ToggleHandler (AdvToggle& t)
            : AccessibilityHandler (t, juce::AccessibilityRole::toggleButton,
                                    juce::AccessibilityActions().addAction (juce::AccessibilityActionType::toggle, [&t]
                                                                            { t.setOn (! t.getState(), true); })),
              toggle (t)
        {
        }

        juce::AccessibleState getCurrentState() const override
        {
            // Always reported as checkable; checked follows getState.
            auto state = AccessibilityHandler::getCurrentState().withCheckable();
            return toggle.getState() ? state.withChecked() : state;
        }

        AdvToggle& toggle;
    };

    return std::make_unique<ToggleHandler> (*this);
}

AdvToggle::~AdvToggle() = default;

void AdvToggle::setOn (bool shouldBeOn, bool animate)
{
    // Setting the current value does nothing, so no timer starts and no callback fires.
    if (shouldBeOn == isOn)
        return;

    isOn = shouldBeOn;

    if (! animate)
    {
        // Without animation, the thumb jumps to its end and any slide in progress stops.
        slidePosition = isOn ? 1.0f : 0.0f;
        stopTimer();
        repaint();
        return;
    }

    // A slide already running continues from where the thumb is, towards the new end.
    startTimerHz (animationHz);
    if (onChange)
        onChange (isOn);
}

void AdvToggle::mouseUp (const juce::MouseEvent& event)
{
    // Pressing here and releasing elsewhere is how a user cancels a click.
    if (getLocalBounds().toFloat().contains (event.getEventRelativeTo (this).position))
        setOn (! isOn, true);
}

void AdvToggle::timerCallback()
{
    const auto target = isOn ? 1.0f : 0.0f;
    // The thumb moves one slideStep per tick. Once it is within one step of the end, it lands
    // exactly on the end and the timer stops, so the value never overshoots.
    if (std::abs (target - slidePosition) > slideStep)
    {
        slidePosition += target > slidePosition ? slideStep : -slideStep;
    }
    else
    {
        slidePosition = target;
        stopTimer();
    }
    repaint();
}

void AdvToggle::paint (juce::Graphics& g)
{
    const auto width = static_cast<float> (getWidth());
    const auto height = static_cast<float> (getHeight());

    const auto captionFont = theme::panelFont (10.0f, theme::PanelFontWeight::bold, 0.16f);
    const auto captionWidth = compat::stringWidth (captionFont, "ADV") + 1.0f;
    // The caption dims to 65% while the switch is off.
    theme::drawPanelText (g, "ADV", captionFont, theme::ink.withAlpha (isOn ? 1.0f : 0.65f), { 4.0f, 3.5f, captionWidth, 11.0f }, juce::Justification::centredLeft);

    const auto tx = width - trackRightMargin;
    const auto ty = (height - trackHeight) * 0.5f;
    const juce::Rectangle<float> track { tx, ty, trackWidth, trackHeight };

    // The track brightens a little when on, at once, while the thumb is still sliding.
    const juce::Colour top { isOn ? 0xff8a8a80 : 0xff7a7a76 };
    const juce::Colour bottom { isOn ? 0xffa8a89e : 0xff94948e };
    g.setGradientFill (juce::ColourGradient (top, tx, ty, bottom, tx, ty + trackHeight, false));
    g.fillRoundedRectangle (track, trackCorner);

    {
        // The clip to the track shape is undone at the end of this block, so the thumb and its
        // shadow, drawn later, are not cut to the track.
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path trackShape;
        trackShape.addRoundedRectangle (track, trackCorner);
        g.reduceClipRegion (trackShape, juce::AffineTransform());

        // Inner shadow under the top edge and a thin highlight along the bottom edge.
        g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.45f), tx, ty, juce::Colour { 0x00000000 }, tx, ty + 5.0f, false));
        g.fillRect (tx, ty, trackWidth, 5.0f);
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.3f), tx, ty + trackHeight, juce::Colour { 0x00ffffff }, tx, ty + trackHeight - 2.0f, false));
        g.fillRect (tx, ty + trackHeight - 2.0f, trackWidth, 2.0f);
    }

    // For example, slidePosition 0.5 puts the thumb's left edge at tx + 7 + 1.5.
    const auto px = slidePosition * thumbTravel + tx + thumbInset;
    const auto py = ty + thumbInset;

    // Three overlapping discs, each a little larger, give a soft shadow one pixel below.
    g.setColour (juce::Colours::black.withAlpha (0.16f));
    // The discs grow by 3, 2 and 1 px, each centred on the thumb and moved 1 px down; overlapping
    // at 16% alpha, they darken towards the middle.
    for (int k = 3; k >= 1; --k)
    {
        const auto grow = static_cast<float> (k);
        g.fillEllipse (px - grow * 0.5f, py - grow * 0.5f + 1.0f, thumbDiameter + grow, thumbDiameter + grow);
    }

    // A radial gradient runs from a light point up and left of the thumb's centre to grey at its
    // lower-right edge.
    g.setGradientFill (juce::ColourGradient (juce::Colour { 0xfff0f0ee }, px + 3.85f, py + 3.3f, juce::Colour { 0xff9a9a96 }, px + thumbDiameter, py + thumbDiameter, true));
    g.fillEllipse (px, py, thumbDiameter, thumbDiameter);
}

} // namespace squalion::ui
