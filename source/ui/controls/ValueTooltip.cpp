/*
 * Shows a floating value bubble. show stores the text, sizes the component from the text's width,
 * centres it above the given area, then either stops the hide timer or restarts it. timerCallback
 * hides the bubble, and paint draws the fill, outline and text. Only these two methods change
 * visibility, and a later show replaces the text and position.
 */
#include "ValueTooltip.h"

#include "../theme/PanelFont.h"
#include "compat/JuceCompat.h"

#include <cmath>

namespace squalion::ui
{

namespace
{
    constexpr int hideDelayMilliseconds = 700;
    constexpr float bubbleHeight = 17.0f;
    constexpr float bubbleRise = 23.0f; // from the area's top to the bubble's top: 6 px clear of the dial
    constexpr float horizontalPadding = 16.0f; // 8 px either side of the text
    constexpr float cornerSize = 4.0f;
    constexpr float outlineThickness = 0.5f;
    const juce::Colour fillColour = juce::Colour (0xff141412).withAlpha (0.92f);
    const juce::Colour outlineColour = juce::Colours::white.withAlpha (0.1f);
    const juce::Colour textColour { 0xffececea };

    juce::Font bubbleFont() { return theme::panelFont (10.0f, theme::PanelFontWeight::bold, 0.06f); }
} // namespace

ValueTooltip::ValueTooltip()
{
    setInterceptsMouseClicks (false, false);
    setVisible (false);
}

ValueTooltip::~ValueTooltip() = default;

void ValueTooltip::show (const juce::String& newText, juce::Rectangle<float> area, bool hold)
{
    text = newText;

    // The width is the text width plus padding, rounded up: text 40.3 px wide gives 57.
    const auto width = std::ceil (compat::stringWidth (bubbleFont(), text) + horizontalPadding);
    // The bubble is centred on the area: for x 100 and width 60 the centre is 130, and a width of
    // 56 puts the left edge at 102. Its 17 px height sits 23 px above the area.
    const juce::Rectangle<float> bubble (area.getX() + area.getWidth() * 0.5f - width * 0.5f,
                                         area.getY() - bubbleRise,
                                         width,
                                         bubbleHeight);
    // Rounding outward to whole pixels keeps fractional edges from being clipped.
    setBounds (bubble.getSmallestIntegerContainer());
    setVisible (true);
    repaint();

    // Each non-held show restarts the full 700 ms, so rapid updates keep the bubble up. Holding
    // cancels any countdown.
    if (hold)
        stopTimer();
    else
        startTimer (hideDelayMilliseconds);
}

int ValueTooltip::getPendingHideMilliseconds() const noexcept
{
    // This returns the timer's interval, not the time left, so it reads 700 for the whole
    // countdown.
    return isTimerRunning() ? getTimerInterval() : 0;
}

void ValueTooltip::timerCallback()
{
    // The timer is stopped first so that it fires only once per show.
    stopTimer();
    setVisible (false);
}

void ValueTooltip::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();

    g.setColour (fillColour);
    g.fillRoundedRectangle (bounds, cornerSize);

    g.setColour (outlineColour);
    // The stroke is inset by half its thickness so it stays inside the bounds. The max keeps the
    // size from going negative on an empty component.
    g.drawRoundedRectangle (bounds.getX() + 0.25f,
                            bounds.getY() + 0.25f,
                            std::max (bounds.getWidth() - 0.5f, 0.0f),
                            std::max (bounds.getHeight() - 0.5f, 0.0f),
                            cornerSize,
                            outlineThickness);

    theme::drawPanelText (g, text.toRawUTF8(), bubbleFont(), textColour, bounds, juce::Justification::centred);
}

} // namespace squalion::ui
