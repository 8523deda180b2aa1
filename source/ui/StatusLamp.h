#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace squalion::ui
{

/** One appearance of the status lamp. */
struct LampStyle
{
    juce::uint32 colour; // ARGB of the dot, and of its halo when lit
    bool lit;
    const char* text; // the word beside the dot
};

/** The indicator under the feedback knob: an 8-pixel round lamp followed by a word, IDLE
    (unlit grey), LISTEN (amber), SUSTAIN (green) or PEAK (red), centred together in the
    component. The editor hands it the engine state every 50 ms; it repaints only when the
    state changes. */
class StatusLamp : public juce::Component
{
public:
    StatusLamp();
    ~StatusLamp() override;

    /** Shows an engine state (0 Idle … 5 Decay); any other value shows IDLE. Repaints only
        when the value differs from the one held. */
    void setState (int newState);

    int getState() const noexcept { return state; }

    /** The style an engine state is shown with: Listen and Lock share LISTEN, Bloom and
        Sustain share SUSTAIN, Decay shows PEAK, everything else IDLE. */
    static const LampStyle& styleFor (int engineState) noexcept;

    /** The dot's square for the current state and size, in local coordinates. Its left edge
        goes negative when the component is narrower than the dot and word together. */
    juce::Rectangle<float> getDotArea() const;

    void paint (juce::Graphics& g) override;

    static constexpr float dotSize = 8.0f;
    static constexpr float textOffset = 17.0f; // dot (8) plus gap (9) before the word

private:
    int state = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatusLamp)
};

} // namespace squalion::ui
