#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace squalion::ui
{

/** The header switch that shows or hides the advanced controls: the caption "ADV" and a
    rounded track whose thumb slides from left (off) to right (on). A click flips it and
    reports the new state through `onChange`. */
class AdvToggle : public juce::Component,
                  public juce::SettableTooltipClient,
                  public juce::Timer
{
public:
    AdvToggle();
    ~AdvToggle() override;

    /** Changes the state. Animated changes slide the thumb and call `onChange`; unanimated
        ones put the thumb at its end at once and stay silent. The current state does nothing. */
    void setOn (bool shouldBeOn, bool animate);

    bool getState() const noexcept { return isOn; }

    /** Thumb position, 0 (off) to 1 (on). */
    float getSlidePosition() const noexcept { return slidePosition; }

    /** A release inside the toggle flips it; there is no reaction to the press, so each
        click of a double-click flips it once. */
    void mouseUp (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;

    /** Screen readers see a toggle button titled "Advanced controls" with its on/off state;
        the toggle action flips it as a click does. */
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    /** One animation tick (60 Hz while sliding). */
    void timerCallback() override;

    /** One unit in the last place below the float nearest 1/9: in float arithmetic a full
        slide then takes nine steps plus a tenth tick that snaps to the end (about 167 ms). */
    static constexpr float slideStep = 0.1111111045f;
    static constexpr int animationHz = 60;

    /** Called with the new state after a click or an animated `setOn`. */
    std::function<void (bool)> onChange;

private:
    bool isOn = false;
    float slidePosition = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AdvToggle)
};

} // namespace squalion::ui
