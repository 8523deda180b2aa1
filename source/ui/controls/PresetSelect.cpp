#include "PresetSelect.h"

#include "SelectPlate.h"
#include "plugin/PluginProcessor.h"
#include "ui/theme/Palette.h"

namespace squalion::ui
{

namespace
{
    const char* const defaultSettingsName = "Default settings";
    const char* const editedMark = " *";
    const char* const editedWords = ", edited";
} // namespace

PresetSelect::PresetSelect (plugin::PluginProcessor& processorToShow)
    : processor (processorToShow),
      shown (describeProcessor())
{
    setTitle ("Preset");
    setWantsKeyboardFocus (true);
    // A click opens the menu without taking the keyboard: in a host, the arrow keys stay the
    // host's until the player tabs to the selector.
    setMouseClickGrabsKeyboardFocus (false);
}

PresetSelect::~PresetSelect() = default;

PresetSelect::Shown PresetSelect::describeProcessor() const
{
    const int matching = processor.findProgramMatchingParameters();
    if (matching >= 0)
    {
        // The controls may reach a program without a program change (a host's undo, its
        // automation): an edit from here is an edit of this one.
        processor.noteProgramHeld (matching);
        return { matching, false };
    }
    // The controls left the program they came from, or never came from one: a fresh instance
    // holds the defaults, which are none of the programs.
    if (const int origin = processor.getOriginProgram(); origin >= 0)
        return { origin, true };
    return { -1, ! processor.parametersHoldDefaults() };
}

void PresetSelect::refresh()
{
    const auto now = describeProcessor();
    if (now == shown)
        return;

    shown = now;
    repaint();
    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
}

juce::String PresetSelect::nameOf (int program) const
{
    return program >= 0 ? processor.getProgramName (program) : juce::String (defaultSettingsName);
}

juce::String PresetSelect::getText() const
{
    return nameOf (shown.program) + (shown.edited ? editedMark : "");
}

juce::String PresetSelect::getAccessibleValue() const
{
    return nameOf (shown.program) + (shown.edited ? editedWords : "");
}

float PresetSelect::getIdealWidth() const
{
    juce::StringArray texts { juce::String (defaultSettingsName).toUpperCase() + editedMark };
    for (int program = 0; program < processor.getNumPrograms(); ++program)
        texts.add (processor.getProgramName (program).toUpperCase() + editedMark);
    return selectPlateIdealWidth (texts);
}

juce::PopupMenu PresetSelect::createMenu() const
{
    juce::PopupMenu menu;
    // A menu is a window of its own: it takes the panel's colours and font only when told.
    menu.setLookAndFeel (&getLookAndFeel());
    for (int program = 0; program < processor.getNumPrograms(); ++program)
        menu.addItem (program + 1, processor.getProgramName (program).toUpperCase(), true, program == shown.program);
    return menu;
}

juce::PopupMenu::Options PresetSelect::menuOptions()
{
    return juce::PopupMenu::Options()
        .withTargetComponent (this)
        .withMinimumWidth (getWidth())
        .withStandardItemHeight (menuItemHeight);
}

std::function<void (int)> PresetSelect::createMenuResultHandler()
{
    return [safeThis = juce::Component::SafePointer<PresetSelect> (this)] (int resultId)
    {
        // 0: the menu was dismissed.
        if (auto* select = safeThis.getComponent(); select != nullptr && resultId > 0)
            select->choose (resultId - 1);
    };
}

void PresetSelect::showMenu()
{
    createMenu().showMenuAsync (menuOptions(), createMenuResultHandler());
}

void PresetSelect::choose (int program)
{
    if (! juce::isPositiveAndBelow (program, processor.getNumPrograms()))
        return;

    processor.selectProgramFromEditor (program);
    refresh();
}

void PresetSelect::mouseDown (const juce::MouseEvent&)
{
    showMenu();
}

bool PresetSelect::keyPressed (const juce::KeyPress& key)
{
    const int numPrograms = processor.getNumPrograms();
    const auto modifiers = key.getModifiers();
    const int code = key.getKeyCode();

    if (code == juce::KeyPress::returnKey || code == juce::KeyPress::spaceKey
        || (code == juce::KeyPress::downKey && modifiers.isAltDown()))
    {
        showMenu();
        return true;
    }

    if (modifiers.isAnyModifierKeyDown() || numPrograms <= 0)
        return false;

    if (code == juce::KeyPress::escapeKey)
    {
        giveAwayKeyboardFocus();
        return true;
    }

    // From the default settings, Down starts at the first program and Up at the last.
    const int current = shown.program;
    int target = current;
    if (code == juce::KeyPress::downKey)
        target = current < 0 ? 0 : std::min (current + 1, numPrograms - 1);
    else if (code == juce::KeyPress::upKey)
        target = current < 0 ? numPrograms - 1 : std::max (current - 1, 0);
    else if (code == juce::KeyPress::homeKey)
        target = 0;
    else if (code == juce::KeyPress::endKey)
        target = numPrograms - 1;
    else
        return false;

    // A key that stays on the program shown (Down at the end of the list) moves nothing: choosing
    // it again would throw its edits away. Choosing it from the menu still does that.
    if (target != current)
        choose (target);
    return true;
}

void PresetSelect::focusGained (FocusChangeType) { repaint(); }
void PresetSelect::focusLost (FocusChangeType) { repaint(); }

void PresetSelect::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    paintSelectPlate (g, bounds, getText().toUpperCase());

    if (hasKeyboardFocus (false))
    {
        // Engraved ring just inside the plate's edge: the keyboard is here.
        g.setColour (theme::selectInk.withAlpha (0.6f));
        g.drawRoundedRectangle (bounds.reduced (1.0f), 3.0f, 1.2f);
    }
}

std::unique_ptr<juce::AccessibilityHandler> PresetSelect::createAccessibilityHandler()
{
    struct PresetValue final : juce::AccessibilityTextValueInterface
    {
        explicit PresetValue (PresetSelect& s) : select (s) {}

        bool isReadOnly() const override { return true; }
        juce::String getCurrentValueAsString() const override { return select.getAccessibleValue(); }
        void setValueAsString (const juce::String&) override {}

        PresetSelect& select;
    };

    auto actions = juce::AccessibilityActions()
                       .addAction (juce::AccessibilityActionType::press, [this]
                                   { showMenu(); })
                       .addAction (juce::AccessibilityActionType::showMenu, [this]
                                   { showMenu(); });
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::comboBox, std::move (actions),
                                                         juce::AccessibilityHandler::Interfaces { std::make_unique<PresetValue> (*this) });
}

} // namespace squalion::ui
