/*
 * Keeps a choice parameter and its on-screen plate in step through a parameter attachment. The
 * attachment's callback turns each parameter value into a choice index, stores it and repaints,
 * and paint draws that choice in capitals on the shared select plate. A click, or the
 * accessibility press action, builds a fresh menu from the choices and shows it without waiting.
 * The chosen item comes back through a safe-pointer callback and is set as one complete gesture.
 * The shown index changes only when the parameter reports back, never straight from the menu.
 */
#include "MetalSelect.h"

#include "SelectPlate.h"

#include <algorithm>

namespace squalion::ui
{

MetalSelect::MetalSelect (juce::AudioParameterChoice& parameterToControl, juce::UndoManager* undoManager)
    : parameter (parameterToControl),
      attachment (
          parameterToControl, [this] (float value)
          { parameterChanged (value); },
          undoManager)
{
    setTitle (parameterToControl.getName (64));
    // Runs the callback once with the current value, so selectedIndex matches the parameter before
    // the first paint.
    attachment.sendInitialUpdate();
}

std::unique_ptr<juce::AccessibilityHandler> MetalSelect::createAccessibilityHandler()
{
    struct ChoiceValue final : juce::AccessibilityTextValueInterface
    {
        explicit ChoiceValue (MetalSelect& s) : select (s) {}

        bool isReadOnly() const override { return true; }
        // Read-only text: the value can be changed only through the press action's menu.
        juce::String getCurrentValueAsString() const override { return select.parameter.choices[select.selectedIndex]; }
        void setValueAsString (const juce::String&) override {}

        MetalSelect& select;
    };

    // Screen-reader users reach the same menu, with the same result handling, as a mouse click.
    auto actions = juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press, [this]
                                                           { createMenu().showMenuAsync (menuOptions(), createMenuResultHandler()); });
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::comboBox, std::move (actions),
                                                         juce::AccessibilityHandler::Interfaces { std::make_unique<ChoiceValue> (*this) });
}

MetalSelect::~MetalSelect() = default;

int MetalSelect::choiceIndexForValue (float valueInParameterUnits, int numChoices) noexcept
{
    // Worked numbers: 2.6 with three choices rounds to 3 and is limited to index 2; -0.7 rounds to
    // -1 and gives 0.
    const auto index = juce::roundToInt (valueInParameterUnits);
    if (index < 0)
        return 0;
    return std::min (index, numChoices - 1);
}

void MetalSelect::parameterChanged (float valueInParameterUnits)
{
    selectedIndex = choiceIndexForValue (valueInParameterUnits, parameter.choices.size());
    repaint();
}

juce::PopupMenu MetalSelect::createMenu() const
{
    juce::PopupMenu menu;
    // A menu is a window of its own: it takes the panel's colours and font only when told.
    menu.setLookAndFeel (&getLookAndFeel());
    // Result IDs start at 1 because the menu reports 0 when it is dismissed; menuResultChosen
    // undoes the offset.
    for (int i = 0; i < parameter.choices.size(); ++i)
        menu.addItem (i + 1, parameter.choices[i].toUpperCase(), true, i == selectedIndex);
    return menu;
}

juce::PopupMenu::Options MetalSelect::menuOptions()
{
    return juce::PopupMenu::Options()
        .withTargetComponent (this)
        .withMinimumWidth (getWidth())
        .withStandardItemHeight (menuItemHeight);
}

std::function<void (int)> MetalSelect::createMenuResultHandler()
{
    return [safeThis = juce::Component::SafePointer<MetalSelect> (this)] (int resultId)
    {
        if (auto* select = safeThis.getComponent())
            select->menuResultChosen (resultId);
    };
}

void MetalSelect::menuResultChosen (int resultId)
{
    // 0 means the menu was dismissed. The display follows the parameter's callback only, so
    // a value the host or the attachment rejects is never shown.
    if (resultId > 0)
        attachment.setValueAsCompleteGesture (static_cast<float> (resultId - 1));
}

void MetalSelect::mouseDown (const juce::MouseEvent&)
{
    // A new menu each time, so it always lists the parameter's choices and ticks the one now
    // shown.
    createMenu().showMenuAsync (menuOptions(), createMenuResultHandler());
}

// Measured on capitals because paint draws the choice in capitals.
float MetalSelect::getIdealWidth() const
{
    juce::StringArray texts;
    for (const auto& choice : parameter.choices)
        texts.add (choice.toUpperCase());
    return selectPlateIdealWidth (texts);
}

void MetalSelect::paint (juce::Graphics& g)
{
    // An index outside the list draws empty text.
    const auto text = juce::isPositiveAndBelow (selectedIndex, parameter.choices.size())
                          ? parameter.choices[selectedIndex].toUpperCase()
                          : juce::String();
    paintSelectPlate (g, getLocalBounds().toFloat(), text);
}

} // namespace squalion::ui
