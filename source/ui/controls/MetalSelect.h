#pragma once

#include "SelectPlate.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace squalion::ui
{

/** A bevelled metal plate showing the current choice of a choice parameter in capitals, with
    a down arrow at its right end. A click opens a popup menu of all choices; picking one
    sets the parameter through its attachment (one host gesture, one undo transaction). */
class MetalSelect : public juce::Component
{
public:
    MetalSelect (juce::AudioParameterChoice& parameterToControl, juce::UndoManager* undoManager);
    ~MetalSelect() override;

    /** Opens the menu of choices, for any button and any click count. */
    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;

    /** Screen readers see a combo box titled "Harmonic Mode" whose value is the current choice
        and whose press action opens the menu. */
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    /** The width that fits the longest choice in capitals, plus room for the arrow; never
        below 150 pixels. */
    float getIdealWidth() const;

    /** The index of the choice shown. */
    int getSelectedIndex() const noexcept { return selectedIndex; }

    /** The menu: one item per choice in capitals, result ID = index + 1, current one ticked. */
    juce::PopupMenu createMenu() const;

    /** Attached to this selector, at least as wide as it, with 22-pixel items. */
    juce::PopupMenu::Options menuOptions();

    /** The menu's result callback. It holds only a safe pointer to this selector, so a result
        that arrives after the selector was destroyed is dropped. */
    std::function<void (int)> createMenuResultHandler();

    /** The choice index shown for a value in parameter units: rounded, then limited to the
        list; -1 when there are no choices (draws nothing). */
    static int choiceIndexForValue (float valueInParameterUnits, int numChoices) noexcept;

    static constexpr int menuItemHeight = 22;
    static constexpr float minimumIdealWidth = selectPlateMinimumWidth;

private:
    void parameterChanged (float valueInParameterUnits);
    void menuResultChosen (int resultId);

    juce::AudioParameterChoice& parameter;
    juce::ParameterAttachment attachment;
    int selectedIndex = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetalSelect)
};

} // namespace squalion::ui
