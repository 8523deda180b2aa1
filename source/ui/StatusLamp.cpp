#include "StatusLamp.h"

#include "compat/JuceCompat.h"
#include "ui/theme/Palette.h"
#include "ui/theme/PanelFont.h"

namespace squalion::ui
{

namespace
{
    juce::Font lampFont() { return theme::panelFont (10.0f, theme::PanelFontWeight::bold, 0.18f); }

    /** Left edge of the dot when dot and word are centred together in `width`. */
    float dotLeft (float width, const char* text)
    {
        const auto textWidth = compat::stringWidth (lampFont(), juce::String::fromUTF8 (text));
        return (width - (textWidth + StatusLamp::textOffset)) * 0.5f;
    }
} // namespace

StatusLamp::StatusLamp() = default;
StatusLamp::~StatusLamp() = default;

void StatusLamp::setState (int newState)
{
    // The editor polls at 20 Hz; an unchanged state must cost nothing but this comparison.
    const auto changed = newState != state;
    state = newState;
    if (changed)
        repaint();
}

const LampStyle& StatusLamp::styleFor (int engineState) noexcept
{
    static const LampStyle idle { 0xff888888, false, "IDLE" };
    static const LampStyle listen { 0xffd8a040, true, "LISTEN" };
    static const LampStyle sustain { 0xff3aa860, true, "SUSTAIN" };
    static const LampStyle peak { 0xffc84030, true, "PEAK" };

    switch (engineState)
    {
        case 1: // Listen
        case 2: // Lock
            return listen;
        case 3: // Bloom
        case 4: // Sustain
            return sustain;
        case 5: // Decay
            return peak;
        default: // Idle, and any value the engine does not define
            return idle;
    }
}

juce::Rectangle<float> StatusLamp::getDotArea() const
{
    const auto dx = dotLeft (static_cast<float> (getWidth()), styleFor (state).text);
    const auto cy = static_cast<float> (getHeight()) * 0.5f;
    return { dx, cy - dotSize * 0.5f, dotSize, dotSize };
}

void StatusLamp::paint (juce::Graphics& g)
{
    const auto& style = styleFor (state);
    const auto width = static_cast<float> (getWidth());
    const auto height = static_cast<float> (getHeight());
    const juce::Colour colour { style.colour };

    const auto dot = getDotArea();
    const auto dx = dot.getX();
    const auto dy = dot.getY();
    const auto cy = height * 0.5f;

    if (style.lit)
    {
        // Radius-10 glow around the dot; taller than the lamp, so the bounds clip it.
        g.setGradientFill (juce::ColourGradient (colour.withAlpha (0.55f), dx + 4.0f, cy, colour.withAlpha (0.0f), dx + 14.0f, cy, true));
        g.fillEllipse (dx - 6.0f, dy - 6.0f, 20.0f, 20.0f);
    }

    g.setColour (colour);
    g.fillEllipse (dot);

    if (style.lit)
    {
        g.setColour (juce::Colours::white.withAlpha (0.4f));
        g.fillEllipse (dx + 1.6f, dy + 0.5f, 4.8f, 2.2f);
    }
    else
    {
        // A shadow under the top rim and a faint bottom highlight: a recessed lamp that is off.
        g.setColour (juce::Colours::black.withAlpha (0.3f));
        g.fillEllipse (dx + 1.4f, dy + 0.4f, 5.2f, 2.4f);
        g.setColour (juce::Colours::white.withAlpha (0.3f));
        g.fillEllipse (dx + 1.8f, dy + 5.6f, 4.4f, 1.6f);
    }

    g.setColour (juce::Colours::black.withAlpha (0.3f));
    g.drawEllipse (dot, 0.5f);

    theme::drawPanelText (g, style.text, lampFont(), theme::ink, { dx + textOffset, 0.0f, width, height }, juce::Justification::centredLeft);
}

} // namespace squalion::ui
