/*
 * Exercises the preset selector on a full PluginEditor. Its text follows the parameter values: a
 * program shows plain when the values match it, with a trailing " *" when they differ, and
 * "Default settings" when no program matches. Programs can be chosen through choose, menu result
 * handlers or keys, and each path is compared with the host's setCurrentProgram on a twin
 * processor. Changes made directly on the processor reach the selector only after poll, and a
 * restored state or parameter writes decide which program a later edit marks. Further tests cover
 * the menu's contents and options, keyboard focus, accessibility, and how the plate is drawn
 * beside the harmonic selector; tests that need a display skip themselves without one.
 */
#include "ui/controls/PresetSelect.h"
#include "dsp/parameters/FactoryPresets.h"
#include "plugin/ParameterIDs.h"
#include "plugin/PluginProcessor.h"
#include "support/MessagePump.h"
#include "support/TemporaryHome.h"
#include "ui/ControlTestSupport.h"
#include "ui/PluginEditor.h"
#include "ui/controls/MetalSelect.h"

#include <gtest/gtest.h>

#include <optional>

#include <cstdlib>
#include <memory>
#include <vector>

// The factory presets on the panel: what the selector shows, what choosing does, the keyboard,
// and how it looks next to the harmonic-mode selector.

namespace squalion::test
{
namespace
{
    using ui::PresetSelect;

    // Display names in program index order. choose, setCurrentProgram and the menu all use this
    // order, with menu ids offset by one.
    const char* const programNames[] = { "Natural Sustain", "Classic Rock Feedback", "Octave Squeal", "Harmonic Chaos", "Ambient Drone" };

    // Plain parameter values in ids::all order, converted from the normalised value, so two
    // processors can be compared element by element.
    std::vector<float> valuesOf (plugin::PluginProcessor& processor)
    {
        std::vector<float> values;
        for (auto* identifier : plugin::ids::all)
        {
            auto* parameter = processor.parameters.getParameter (identifier);
            values.push_back (parameter->convertFrom0to1 (parameter->getValue()));
        }
        return values;
    }

    // The value is given in the parameter's own range and normalised before setValueNotifyingHost,
    // so the parameter's listeners are notified.
    void setValue (plugin::PluginProcessor& processor, const char* identifier, float value)
    {
        auto* parameter = processor.parameters.getParameter (identifier);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    /** An editor in its own empty home folder (no settings file), its selector polled as the
        editor's timer does. */
    class PresetSelectTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            home.emplace();
            ASSERT_TRUE (home->isReady());
            // Built only after home exists, so the editor reads its settings from the empty
            // folder.
            editor = std::make_unique<ui::PluginEditor> (processor);
        }

        void TearDown() override
        {
            // Destroys the editor before home, so it goes before the folder it may have written
            // to.
            editor.reset();
            home.reset();
        }

        PresetSelect& select() { return editor->getPresetSelect(); }
        void poll() { editor->pollEngineState(); }

        // Builds a key press with no text character and returns whether the selector consumed it.
        bool press (int keyCode, juce::ModifierKeys modifiers = {})
        {
            return select().keyPressed (juce::KeyPress (keyCode, modifiers, 0));
        }

        std::optional<test::TemporaryHome> home;
        plugin::PluginProcessor processor;
        std::unique_ptr<ui::PluginEditor> editor;
    };

    // One menu entry as seen by the tests; separators appear with item id 0, as the menu test
    // asserts.
    struct MenuItemSeen
    {
        int itemID;
        juce::String text;
        bool isTicked;
    };

    // Walks the top-level items in order, separators included.
    std::vector<MenuItemSeen> itemsOf (const juce::PopupMenu& menu)
    {
        std::vector<MenuItemSeen> items;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            items.push_back ({ it.getItem().itemID, it.getItem().text, it.getItem().isTicked });
        return items;
    }
} // namespace

TEST_F (PresetSelectTest, AFreshInstanceSaysDefaultSettingsAndAnEditMarksThem)
{
    EXPECT_EQ (select().getText(), "Default settings") << "the defaults are none of the programs";
    EXPECT_EQ (select().getShown().program, -1);
    // The host's program number stays 0 while the selector reports program -1, so the shown
    // program is not taken from getCurrentProgram.
    EXPECT_EQ (processor.getCurrentProgram(), 0) << "while the host's program number stays 0";

    setValue (processor, "growl", 0.5f);
    poll();
    EXPECT_EQ (select().getText(), "Default settings *");
    // The mark must go at 0.35, so growl's default is expected to be 0.35: the text compares
    // values, not an edit flag.
    setValue (processor, "growl", 0.35f);
    poll();
    EXPECT_EQ (select().getText(), "Default settings") << "back at the defaults";
}

TEST_F (PresetSelectTest, ChoosingEachProgramSetsAllElevenValuesAsTheHostsProgramChangeDoes)
{
    for (int program = 0; program < 5; ++program)
    {
        plugin::PluginProcessor twin;
        // A twin processor moved by the host's program change defines the expected values, so
        // choose must set exactly the same values.
        twin.setCurrentProgram (program);

        select().choose (program);
        EXPECT_EQ (valuesOf (processor), valuesOf (twin)) << programNames[program];
        EXPECT_EQ (processor.getCurrentProgram(), program) << programNames[program];
        // The text updates inside choose, without waiting for a poll.
        EXPECT_EQ (select().getText(), programNames[program]) << "shown at once, before the next poll";
    }
}

TEST_F (PresetSelectTest, TheEditedMarkAppearsAfterAnEditAndGoesWhenTheProgramIsChosenAgain)
{
    select().choose (2);
    EXPECT_EQ (select().getText(), "Octave Squeal");

    // 0.9 differs from the program's value, so after the poll both the text and the accessible
    // value must report an edit.
    setValue (processor, "feedback_amount", 0.9f);
    poll();
    EXPECT_EQ (select().getText(), "Octave Squeal *");
    EXPECT_EQ (select().getAccessibleValue(), "Octave Squeal, edited");

    // Choosing the shown program again restores its values, bringing the first value back to 0.7.
    select().choose (2);
    EXPECT_EQ (select().getText(), "Octave Squeal") << "choosing it again undoes the edit";
    EXPECT_NEAR (valuesOf (processor)[0], 0.7f, 1e-6f);

    // Moving the control back to the program's value is no edit either.
    setValue (processor, "feedback_amount", 0.9f);
    setValue (processor, "feedback_amount", 0.7f);
    poll();
    EXPECT_EQ (select().getText(), "Octave Squeal");
}

TEST_F (PresetSelectTest, AHostProgramChangeReachesTheSelectorOnTheNextPoll)
{
    // Changing the processor's program does not update the selector's text until the next poll.
    processor.setCurrentProgram (3);
    EXPECT_EQ (select().getText(), "Default settings") << "nothing repaints before the poll";
    poll();
    EXPECT_EQ (select().getText(), "Harmonic Chaos");
    EXPECT_EQ (select().getShown().program, 3);

    setValue (processor, "mix", 0.1f);
    poll();
    EXPECT_EQ (select().getText(), "Harmonic Chaos *");

    // A saved state of another program, restored by the host: its values name it.
    plugin::PluginProcessor other;
    other.setCurrentProgram (4);
    juce::MemoryBlock state;
    other.getStateInformation (state);
    // A state saved from another processor set to program 4 is loaded here; after the poll the
    // selector names program 4 from its values.
    processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    poll();
    EXPECT_EQ (select().getText(), "Ambient Drone");
}

// An edit must mark the program whose values the controls last matched, however they came to match
// it.
TEST_F (PresetSelectTest, AnEditMarksTheProgramTheControlsLastHeldNotAnEarlierOne)
{
    const auto stateOf = [] (int program)
    {
        plugin::PluginProcessor other;
        other.setCurrentProgram (program);
        juce::MemoryBlock state;
        other.getStateInformation (state);
        return state;
    };

    // One scenario: an optional earlier choice, and which program's values arrive afterwards. It
    // also says whether they arrive by a restored state or by parameter writes, whether an editor
    // exists when they arrive, and the text expected after a later edit to mix.
    struct Case
    {
        const char* how;
        int chosenFirst; // -1: nothing chosen in this instance
        int heldAfterwards;
        bool restored; // true: a saved state brings the program's values; false: the host sets them one by one
        bool editorOpen;
        const char* shownAfterAnEdit;
    };
    // In the closed-editor row, the editor that sees the edit is built only after it, so "Ambient
    // Drone *" must come from state that outlives the closed editor.
    const Case cases[] = {
        { "a project saved at a program, reopened and edited", -1, 2, true, true, "Octave Squeal *" },
        { "the same with the editor closed until after the edit", -1, 4, true, false, "Ambient Drone *" },
        { "a restored program over one chosen earlier", 1, 3, true, true, "Harmonic Chaos *" },
        { "a host's undo back to another program's values", 1, 3, false, true, "Harmonic Chaos *" },
    };
    for (const auto& c : cases)
    {
        // Each case has its own processor and editor, separate from the fixture's.
        plugin::PluginProcessor fresh;
        auto panel = std::make_unique<ui::PluginEditor> (fresh);
        auto& selector = panel->getPresetSelect();
        if (c.chosenFirst >= 0)
            selector.choose (c.chosenFirst);
        if (! c.editorOpen)
            panel.reset();

        if (c.restored)
        {
            const auto state = stateOf (c.heldAfterwards);
            fresh.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        }
        else
        {
            // Writes every parameter from the factory preset table one at a time, in ids::all
            // order.
            for (size_t p = 0; p < plugin::ids::all.size(); ++p)
                setValue (fresh, plugin::ids::all[p], params::factoryPresets[static_cast<size_t> (c.heldAfterwards)].values[p]);
        }
        // The text check before the edit runs only when an editor is open.
        if (panel != nullptr)
        {
            panel->pollEngineState();
            EXPECT_EQ (panel->getPresetSelect().getText(), juce::String (programNames[c.heldAfterwards])) << c.how << ": the values name it";
        }

        // 0.93 for mix must count as an edit in every row, so it differs from each held program's
        // mix value.
        setValue (fresh, "mix", 0.93f);
        if (panel == nullptr)
            panel = std::make_unique<ui::PluginEditor> (fresh);
        panel->pollEngineState();
        EXPECT_EQ (panel->getPresetSelect().getText(), juce::String (c.shownAfterAnEdit)) << c.how;
    }
}

// The menu holds the five programs, a separator and six actions. The shown program stays ticked
// after an edit, and nothing is ticked at the defaults.
TEST_F (PresetSelectTest, TheMenuListsTheProgramsInCapitalsWithTheShownOneTicked)
{
    const auto check = [this] (int ticked, const char* when)
    {
        // With no presets of the player's: the programs, a separator, the six actions.
        const auto items = itemsOf (select().createMenu());
        // A wrong count returns from this lambda only, so the caller's later checks still run.
        ASSERT_EQ (items.size(), 12u) << when;
        EXPECT_EQ (items[5].itemID, 0) << when << ": a separator after the programs";
        EXPECT_EQ (items[6].text, "SAVE") << when;
        EXPECT_EQ (items[11].text, "SHOW PRESET FOLDER") << when;
        for (int i = 0; i < 5; ++i)
        {
            const auto& item = items[static_cast<size_t> (i)];
            // Item ids are the program index plus one, which leaves 0 free.
            EXPECT_EQ (item.itemID, i + 1) << when;
            EXPECT_EQ (item.text, juce::String (programNames[i]).toUpperCase()) << when;
            EXPECT_EQ (item.isTicked, i == ticked) << when << ": item " << i;
        }
    };
    check (-1, "at the defaults nothing is ticked");
    select().choose (1);
    check (1, "after choosing Classic Rock Feedback");
    setValue (processor, "wander", 0.9f);
    poll();
    check (1, "an edited program stays ticked");

    // The menu takes its minimum width and item height from the selector's current size, so the
    // size is set before reading the options.
    select().setSize (240, 22);
    const auto options = select().menuOptions();
    EXPECT_EQ (options.getTargetComponent(), &select());
    EXPECT_EQ (options.getMinimumWidth(), 240);
    EXPECT_EQ (options.getStandardItemHeight(), 22);
}

TEST_F (PresetSelectTest, AMenuResultChoosesItsProgramAndADismissalOrALateResultChangesNothing)
{
    const auto before = valuesOf (processor);
    // A result of 0 is a dismissal: the values stay put and no origin program is recorded.
    select().createMenuResultHandler() (0);
    EXPECT_EQ (valuesOf (processor), before) << "a dismissed menu";
    EXPECT_EQ (processor.getOriginProgram(), -1);

    // Result 5 is item id 5, which maps to program index 4.
    select().createMenuResultHandler() (5);
    EXPECT_EQ (processor.getCurrentProgram(), 4);
    EXPECT_EQ (select().getText(), "Ambient Drone");

    // A handler made by a selector that is then destroyed must ignore its result, so the processor
    // keeps program 4.
    auto lone = std::make_unique<PresetSelect> (processor);
    const auto late = lone->createMenuResultHandler();
    lone.reset();
    late (1);
    EXPECT_EQ (processor.getCurrentProgram(), 4) << "a result after the selector is gone is dropped";

    // 5 and -1 lie just outside the valid indices 0 to 4.
    select().choose (5);
    select().choose (-1);
    EXPECT_EQ (processor.getCurrentProgram(), 4) << "indices outside the list do nothing";
}

TEST_F (PresetSelectTest, TheKeyboardStepsThroughTheProgramsAndOpensTheMenu)
{
    struct Step
    {
        int keyCode;
        int expectedProgram;
    };
    // From the default settings, Down starts at the first program; the ends do not wrap.
    const Step steps[] = { { juce::KeyPress::downKey, 0 }, { juce::KeyPress::downKey, 1 }, { juce::KeyPress::upKey, 0 }, { juce::KeyPress::upKey, 0 }, { juce::KeyPress::endKey, 4 }, { juce::KeyPress::downKey, 4 }, { juce::KeyPress::homeKey, 0 } };
    // Traced from the defaults: Down gives 0, Down 1, Up 0, Up stays at 0, End 4, Down stays at 4,
    // Home 0.
    for (const auto& step : steps)
    {
        EXPECT_TRUE (press (step.keyCode)) << "key " << step.keyCode;
        EXPECT_EQ (processor.getCurrentProgram(), step.expectedProgram) << "after key " << step.keyCode;
        EXPECT_EQ (select().getText(), programNames[step.expectedProgram]) << "after key " << step.keyCode;
    }

    // Keys the selector does not use go back to the host.
    EXPECT_FALSE (press ('a'));
    // Ctrl+Down is refused, unlike plain Down, and leaves the program at 0.
    EXPECT_FALSE (press (juce::KeyPress::downKey, juce::ModifierKeys::ctrlModifier));
    EXPECT_FALSE (press (juce::KeyPress::leftKey));
    EXPECT_EQ (processor.getCurrentProgram(), 0);

    plugin::PluginProcessor fresh;
    // A separate selector on a fresh processor, with no editor, checks the Up key from the
    // defaults.
    PresetSelect fromDefaults (fresh);
    fromDefaults.keyPressed (juce::KeyPress (juce::KeyPress::upKey));
    EXPECT_EQ (fresh.getCurrentProgram(), 4) << "from the default settings, Up starts at the last program";

    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "the menu needs an X display";
    auto* modal = juce::ModalComponentManager::getInstance();
    // An open menu counts as one extra modal component, so the count before opening is the
    // baseline.
    const auto modalBefore = modal->getNumModalComponents();
    select().setSize (200, 22);
    for (const auto& key : { juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::spaceKey),
                             juce::KeyPress (juce::KeyPress::downKey, juce::ModifierKeys::altModifier, 0) })
    {
        EXPECT_TRUE (select().keyPressed (key)) << key.getTextDescription();
        EXPECT_EQ (modal->getNumModalComponents(), modalBefore + 1) << "the menu is open after " << key.getTextDescription();
        juce::PopupMenu::dismissAllActiveMenus();
        // Messages are pumped so the dismissal is processed before the count is compared with the
        // baseline.
        pumpMessages (300);
        EXPECT_EQ (modal->getNumModalComponents(), modalBefore) << "dismissed after " << key.getTextDescription();
    }
    EXPECT_EQ (processor.getCurrentProgram(), 0) << "opening and dismissing the menu chose nothing";
}

// A key that would land on the shown program is still consumed but does not choose it again, so
// the edit survives and the mark stays.
TEST_F (PresetSelectTest, AKeyThatWouldStayOnTheShownProgramKeepsItsEdits)
{
    struct Case
    {
        int program;
        int keyCode;
    };
    // At the ends of the list, and Home or End on the program already shown.
    const Case cases[] = { { 4, juce::KeyPress::downKey }, { 4, juce::KeyPress::endKey }, { 0, juce::KeyPress::upKey }, { 0, juce::KeyPress::homeKey } };
    for (const auto& c : cases)
    {
        select().choose (c.program);
        // Setting growl to 0.02 is the edit made before each key.
        setValue (processor, "growl", 0.02f);
        poll();
        const auto edited = valuesOf (processor);
        EXPECT_TRUE (press (c.keyCode)) << "the selector still takes key " << c.keyCode;
        poll();
        EXPECT_EQ (valuesOf (processor), edited) << programNames[c.program] << ", key " << c.keyCode;
        EXPECT_EQ (select().getText(), juce::String (programNames[c.program]) + " *") << "key " << c.keyCode;
    }
}

// The selector takes keyboard focus by Tab but not by a click, and the editor itself takes the
// window's focus first.
TEST_F (PresetSelectTest, TabReachesTheSelectorButClicksAndTheWindowDoNot)
{
    EXPECT_TRUE (select().getWantsKeyboardFocus());
    EXPECT_FALSE (select().getMouseClickGrabsKeyboardFocus()) << "a click leaves the keyboard where it was";
    EXPECT_TRUE (editor->getWantsKeyboardFocus()) << "the panel takes the keyboard before any control";

    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "focus needs a window on an X display";

    // Gives the editor a native window, so its peer can deliver focus and key presses.
    editor->addToDesktop (0);
    editor->setVisible (true);
    auto* peer = editor->getPeer();
    ASSERT_NE (peer, nullptr);
    peer->handleFocusGain();
    // The window system may refuse focus; the test then skips rather than fails.
    if (! editor->hasKeyboardFocus (true))
        GTEST_SKIP() << "the window system did not give the test window focus";
    EXPECT_TRUE (editor->hasKeyboardFocus (false)) << "the window's keyboard goes to the panel, not a control";
    EXPECT_FALSE (select().hasKeyboardFocus (false));

    // With the panel focused, Down is not consumed, and neither the program nor the origin program
    // changes.
    EXPECT_FALSE (peer->handleKeyPress (juce::KeyPress (juce::KeyPress::downKey))) << "the panel passes the arrows on";
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getOriginProgram(), -1);

    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::tabKey));
    // Skips when neither the selector has focus nor the window kept it, since then Tab showed
    // nothing.
    if (! select().hasKeyboardFocus (false) && ! peer->isFocused())
        GTEST_SKIP() << "another window took the display's focus meanwhile";
    EXPECT_TRUE (select().hasKeyboardFocus (false)) << "Tab moves on to the preset selector";
    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::downKey));
    EXPECT_EQ (processor.getOriginProgram(), 0) << "now Down chooses";
    EXPECT_EQ (select().getText(), "Natural Sustain");

    // Renders the selector with and without focus; more than twice its width in differing pixels
    // counts as a drawn focus ring.
    const auto focused = renderComponent (select());
    select().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_FALSE (select().hasKeyboardFocus (false)) << "Escape gives the keyboard back";
    const auto unfocused = renderComponent (select());
    int differing = 0;
    for (int y = 0; y < focused.getHeight(); ++y)
        for (int x = 0; x < focused.getWidth(); ++x)
            differing += focused.getPixelAt (x, y) != unfocused.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (differing, 2 * focused.getWidth()) << "a ring around the plate shows where the keyboard is";
    // Removes the native window before the fixture destroys the editor.
    editor->removeFromDesktop();
}

TEST_F (PresetSelectTest, ScreenReadersHearAComboBoxNamedPresetWithItsValue)
{
    // The selector must be reported as a read-only combo box named Preset. Its value string
    // follows the shown text, with ", edited" in place of the mark.
    auto handler = select().createAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::comboBox);
    EXPECT_EQ (handler->getTitle(), "Preset");
    ASSERT_NE (handler->getValueInterface(), nullptr);
    EXPECT_TRUE (handler->getValueInterface()->isReadOnly());
    EXPECT_EQ (handler->getValueInterface()->getCurrentValueAsString(), "Default settings");

    // Setting attack to 3.0 is an edit away from the defaults.
    setValue (processor, "attack", 3.0f);
    poll();
    EXPECT_EQ (handler->getValueInterface()->getCurrentValueAsString(), "Default settings, edited");
    select().choose (1);
    EXPECT_EQ (handler->getValueInterface()->getCurrentValueAsString(), "Classic Rock Feedback");
    EXPECT_TRUE (handler->getActions().contains (juce::AccessibilityActionType::press)) << "pressing opens the menu";
    EXPECT_TRUE (handler->getActions().contains (juce::AccessibilityActionType::showMenu));
}

TEST_F (PresetSelectTest, ThePlateIsDrawnAsTheHarmonicSelectorsWithTheNameInCapitals)
{
    auto& harmonic = editor->getHarmonicSelect();
    const int width = juce::roundToInt (select().getIdealWidth());
    // Both selectors get the same size, so pixels at the same coordinates can be compared. The
    // longest name with its mark is the hardest case to fit.
    select().setSize (width, 22);
    harmonic.setSize (width, 22);
    select().choose (1); // the longest name
    setValue (processor, "mix", 0.1f);
    poll();
    ASSERT_EQ (select().getText(), "Classic Rock Feedback *");

    const auto preset = renderComponent (select());
    const auto mode = renderComponent (harmonic);
    // A 4× render is saved for inspection, and saveArtefact must report success.
    EXPECT_TRUE (saveArtefact (renderComponent (select(), 4.0f), "preset-select.png"));

    // Away from the text the two plates are the same pixels: rim, bevels, arrow.
    for (const auto& at : { juce::Point<int> (3, 11), juce::Point<int> (7, 2), juce::Point<int> (width / 2, 20),
                            juce::Point<int> (width - 14, 11), juce::Point<int> (width - 4, 11), juce::Point<int> (0, 0) })
        EXPECT_EQ (preset.getPixelAt (at.x, at.y), mode.getPixelAt (at.x, at.y)) << "at " << at.toString();

    // The whole name fits between the insets: ink in the text area, none under the arrow's left.
    int firstInk = -1, lastInk = -1;
    // For each column left of width - 20, rows 7 to 16 are searched for a pixel darker than 110.
    // The first hit marks the column as inked and ends that column's search.
    for (int x = 0; x < width - 20; ++x)
        for (int y = 7; y <= 16; ++y)
            if (brightness (preset.getPixelAt (x, y)) < 110.0f)
            {
                firstInk = firstInk < 0 ? x : firstInk;
                lastInk = x;
                break;
            }
    // Ink must start at x 14 or later and end before width - 28, so the text stays clear of the
    // arrow on the right.
    EXPECT_GE (firstInk, 14) << "text inside its left inset";
    EXPECT_LT (lastInk, width - 28) << "text ends before the arrow: the longest name with its mark fits";
}

// In both modes the selector stays visible, centred on x 450 (half the 900-pixel width) at y 25,
// and overlaps no other visible control.
TEST_F (PresetSelectTest, SitsInTheHeaderBetweenTitleAndModeSwitchInBothModes)
{
    for (const bool advanced : { false, true })
    {
        // setOn is called with false as its second argument, and onChange is then called by hand
        // when set, so the editor switches modes without a click.
        editor->getAdvToggle().setOn (advanced, false);
        if (editor->getAdvToggle().onChange != nullptr)
            editor->getAdvToggle().onChange (advanced);
        ASSERT_EQ (editor->isAdvancedMode(), advanced);

        const float w = select().getIdealWidth();
        const auto bounds = select().getBounds();
        EXPECT_EQ (bounds, juce::Rectangle<float> (450.0f - w * 0.5f, 25.0f, w, 22.0f).getSmallestIntegerContainer()) << "advanced " << advanced;
        EXPECT_TRUE (select().isVisible());
        EXPECT_LT (bounds.getBottom(), 74) << "above the header groove";
        EXPECT_LT (bounds.getRight(), editor->getAdvToggle().getX()) << "left of the mode switch";
        // The caption must end at or before the plate's left edge and start right of x 150, clear
        // of the product title.
        const auto caption = editor->getPresetCaptionArea();
        EXPECT_LE (caption.getRight(), static_cast<float> (bounds.getX())) << "caption left of the plate";
        EXPECT_GT (caption.getX(), 150.0f) << "caption clear of the product title";
        for (auto* other : editor->getChildren())
        {
            if (other != &select() && other->isVisible() && ! other->isAlwaysOnTop())
            {
                EXPECT_FALSE (other->getBounds().intersects (bounds)) << "overlaps a control in advanced " << advanced;
            }
        }
    }
}

} // namespace squalion::test
