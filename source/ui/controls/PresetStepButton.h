#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace squalion::ui
{

/** One of the two small metal buttons beside the preset selector: ◀ steps to the previous
    preset, ▶ to the next (the owner's onClick does the stepping). Screen readers hear a button
    named "Previous preset" or "Next preset". */
class PresetStepButton : public juce::Button
{
public:
    /** -1 for ◀ (previous), +1 for ▶ (next). */
    explicit PresetStepButton (int directionToStep);

    int getDirection() const noexcept { return direction; }

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    /** A button named by its title, whose press action clicks it. */
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    static constexpr float width = 18.0f;

private:
    int direction;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetStepButton)
};

} // namespace squalion::ui
