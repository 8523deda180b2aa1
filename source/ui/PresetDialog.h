#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace squalion::ui
{

/** A question or a message about the user's presets, over the whole panel in its own look: a
    darkened panel, a card with a title, a line or two of text, an optional name field and up to
    three buttons. Nothing waits for it: it answers through `onResult` (a plug-in must never run
    a modal loop inside its host), and the owner removes it afterwards.

    With a name field, the owner checks the name as it is typed (`onNameEdited`) and shows what
    is wrong with it through setProblem, with a corrected name the player can take with one
    click. Return presses the first button, Escape the cancel button. */
class PresetDialog : public juce::Component
{
public:
    /** The button that was pressed, by the result it was added with; 0 is "cancel". */
    std::function<void (int result)> onResult;

    /** Called with the name field's text whenever it changes (and once when it is added). */
    std::function<void (const juce::String& name)> onNameEdited;

    PresetDialog (const juce::String& title, const juce::String& message);
    ~PresetDialog() override;

    /** Adds the name field with a starting text, all of it selected for typing over. */
    void addNameField (const juce::String& initialName);

    /** Adds a button; the first one added answers Return. result 0 is the cancel button, which
        Escape presses. */
    void addButton (const juce::String& text, int result);

    /** What is wrong with the typed name (empty: nothing) and a corrected one offered under it
        (empty: none). While a problem is shown, Return and the first button do nothing. */
    void setProblem (const juce::String& problem, const juce::String& suggestion);

    /** Replaces the text under the title (a failure told after a question). */
    void setMessage (const juce::String& message);

    juce::String getTitleText() const { return title; }
    juce::String getMessage() const { return message; }
    juce::String getProblem() const { return problem; }
    juce::String getSuggestion() const { return suggestion; }
    bool hasNameField() const noexcept { return nameField != nullptr; }
    juce::String getName() const;

    /** Types a name into the field as the player would (for tests and the suggestion button). */
    void setNameText (const juce::String& name);

    /** Presses the button with this result, as a click does; false when there is none, or it is
        the first button while a problem is shown. */
    bool press (int result);

    /** The labels of the buttons, in order. */
    juce::StringArray getButtonTexts() const;

    /** The card, centred in the dialog. */
    juce::Rectangle<int> cardArea() const;

    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void parentHierarchyChanged() override;
    void visibilityChanged() override;

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    struct DialogButton;
    void takeFocusIfShowing();
    void layoutCard();
    juce::StringArray messageLines() const;

    juce::String title, message, problem, suggestion;
    std::unique_ptr<juce::TextEditor> nameField;
    std::unique_ptr<juce::Button> suggestionButton;
    std::vector<std::unique_ptr<DialogButton>> buttons;
    bool answered = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetDialog)
};

} // namespace squalion::ui
