#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace squalion::ui
{

/** The small dark bubble that shows a knob's value just above the dial while it is adjusted.
    It stays up while held (during a drag) and otherwise hides 700 ms after the last update.
    It never takes mouse clicks, so it cannot block the controls under it. */
class ValueTooltip : public juce::Component,
                     private juce::Timer
{
public:
    ValueTooltip();
    ~ValueTooltip() override;

    /** Shows `newText` centred above `area` (in the parent's coordinates). With `hold` the bubble
        stays until a later call without it; otherwise it hides 700 ms after this call. */
    void show (const juce::String& newText, juce::Rectangle<float> area, bool hold);

    const juce::String& getText() const noexcept { return text; }

    /** The pending hide delay in milliseconds, 0 while held or hidden. */
    int getPendingHideMilliseconds() const noexcept;

    void paint (juce::Graphics& g) override;

    /** Hides the bubble; the countdown started by `show` ends here. Public so that a test can
        let the time pass without waiting for it. */
    void timerCallback() override;

private:
    juce::String text;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueTooltip)
};

} // namespace squalion::ui
