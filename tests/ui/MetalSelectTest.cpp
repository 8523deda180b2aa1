/*
 * Tests the MetalSelect choice selector, mostly against the plugin's harmonic_mode choice
 * parameter. The selector should track the parameter's index, map raw values to indices by
 * rounding and clamping, list the choices upper-cased in a popup menu with the current one ticked,
 * and apply a menu result as a single host gesture only when it changes the value. It should also
 * drop results that arrive after it is destroyed, report a whole-pixel ideal width, and draw its
 * text and arrow where expected. The fixture owns a PluginProcessor and binds its choice
 * parameter, and HostView counts what a host would observe. itemsOf flattens a menu into plain
 * records, and darkColumns scans rendered images for ink.
 */
#include "ui/controls/MetalSelect.h"
#include "compat/JuceCompat.h"
#include "plugin/PluginProcessor.h"
#include "support/MessagePump.h"
#include "ui/ControlTestSupport.h"
#include "ui/theme/PanelFont.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
using squalion::ui::MetalSelect;

// The popup menu is a real window: the menu test needs the display the test script provides
// (and the host-like X error handler that the test main installs).

constexpr int plateHeight = 22;

/** Counts what a host would see of the parameter: gestures and value changes. */
struct HostView final : juce::AudioProcessorParameter::Listener
{
    // The listener registers on construction and unregisters on destruction, so it must be
    // destroyed before the parameter; tests create it as a local after the fixture, which
    // guarantees that order.
    explicit HostView (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~HostView() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override { ++valueChanges; }
    // Starts and ends are counted separately so a test can check that every gesture it saw was
    // also closed.
    void parameterGestureChanged (int, bool starting) override { ++(starting ? gestureStarts : gestureEnds); }

    juce::AudioProcessorParameter& parameter;
    int valueChanges = 0, gestureStarts = 0, gestureEnds = 0;
};

class MetalSelectWithHarmonicMode : public ::testing::Test
{
protected:
    // setValueNotifyingHost takes a normalised value, so the index is converted first; with four
    // choices, index 2 becomes 2/3.
    void setMode (int index) { mode.setValueNotifyingHost (mode.convertTo0to1 (static_cast<float> (index))); }

    squalion::plugin::PluginProcessor processor;
    // Members initialise in declaration order, so the processor already exists when this reference
    // is bound.
    juce::AudioParameterChoice& mode = *dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter ("harmonic_mode"));
};

struct MenuItemSeen
{
    int itemID;
    juce::String text;
    bool isEnabled, isTicked;
};

std::vector<MenuItemSeen> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<MenuItemSeen> items;
    // The iterator's next() returns false once the items run out.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        items.push_back ({ item.itemID, item.text, item.isEnabled, item.isTicked });
    }
    return items;
}
} // namespace

TEST_F (MetalSelectWithHarmonicMode, ShowsTheParametersChoiceFromTheStartAndFollowsEveryChange)
{
    setMode (2);
    MetalSelect select (mode, nullptr);
    // The selector must read the parameter's current value at construction, not only on later
    // changes.
    EXPECT_EQ (select.getSelectedIndex(), 2) << "Octave was set before the selector existed";

    // Starting from 2, each index in this sequence differs from the one before, so every step is a
    // real change the selector must follow.
    for (int index : { 3, 0, 1, 2 })
    {
        setMode (index);
        EXPECT_EQ (select.getSelectedIndex(), index) << "after the host set choice " << index;
    }
}

TEST (MetalSelect, ValueInParameterUnitsIsRoundedAndLimitedToTheChoices)
{
    struct Case
    {
        float value;
        int numChoices, expectedIndex;
    };
    // Worked cases: 2.6 rounds to 3, 4.0 clamps to the last index 3, negatives clamp to 0, and
    // zero choices yields -1.
    const Case cases[] = {
        { 2.6f, 4, 3 }, // rounds up
        { 2.4f, 4, 2 }, // rounds down
        { -0.4f, 4, 0 }, // rounds to zero
        { -1.0f, 4, 0 }, // negatives show the first choice
        { -75.0f, 4, 0 },
        { 3.0f, 4, 3 },
        { 4.0f, 4, 3 }, // beyond the last index shows the last choice
        { 1.0e6f, 4, 3 },
        { 0.0f, 1, 0 },
        { 5.0f, 0, -1 }, // no choices: nothing to show
    };
    for (const auto& c : cases)
        EXPECT_EQ (MetalSelect::choiceIndexForValue (c.value, c.numChoices), c.expectedIndex)
            << "value " << c.value << " with " << c.numChoices << " choices";
}

TEST_F (MetalSelectWithHarmonicMode, MenuListsEveryChoiceInCapitalsWithTheCurrentOneTicked)
{
    setMode (2);
    MetalSelect select (mode, nullptr);

    // Item IDs are the choice index plus one because the popup reports 0 for a dismissed menu;
    // Octave, index 2, is ID 3 and the only ticked item.
    const MenuItemSeen expected[] = { { 1, "NATURAL", true, false },
                                      { 2, "FUNDAMENTAL", true, false },
                                      { 3, "OCTAVE", true, true },
                                      { 4, "UPPER HARMONIC", true, false } };
    const auto items = itemsOf (select.createMenu());
    // ASSERT rather than EXPECT, so the loop never indexes past the end of expected.
    ASSERT_EQ (items.size(), std::size (expected)) << "one item per choice";
    for (size_t i = 0; i < items.size(); ++i)
    {
        EXPECT_EQ (items[i].itemID, expected[i].itemID) << "result ID of item " << i;
        EXPECT_EQ (items[i].text, expected[i].text) << "text of item " << i;
        EXPECT_EQ (items[i].isEnabled, expected[i].isEnabled) << "item " << i << " enabled";
        EXPECT_EQ (items[i].isTicked, expected[i].isTicked) << "item " << i << " ticked";
    }
}

TEST_F (MetalSelectWithHarmonicMode, MenuOpensOnTheSelectorAtLeastAsWideAsItWith22PixelItems)
{
    MetalSelect select (mode, nullptr);
    // The odd width 173 checks that the minimum menu width copies the selector's width exactly
    // instead of snapping to some step.
    for (int width : { 150, 173, 240 })
    {
        select.setSize (width, plateHeight);
        const auto options = select.menuOptions();
        EXPECT_EQ (options.getTargetComponent(), &select) << "menu attached to the selector";
        EXPECT_EQ (options.getMinimumWidth(), width) << "minimum menu width for a selector " << width << " px wide";
        EXPECT_EQ (options.getStandardItemHeight(), 22) << "item height in pixels";
    }
}

TEST_F (MetalSelectWithHarmonicMode, MenuResultSetsTheParameterInOneGestureOnlyWhenItChangesTheValue)
{
    struct Case
    {
        const char* what;
        int resultId, expectedIndex, expectedGestures, expectedUndoTransactions;
    };
    // Starting from Octave (result ID 3). A host gesture also starts one undo transaction.
    const Case cases[] = {
        { "dismissed", 0, 2, 0, 1 },
        { "the ticked item again", 3, 2, 0, 1 },
        { "Natural", 1, 0, 1, 2 },
        { "Upper Harmonic", 4, 3, 1, 2 },
    };
    for (const auto& c : cases)
    {
        // The mode is reset before HostView exists, so the reset is not counted, and each case
        // gets a fresh undo manager and selector.
        setMode (2);
        juce::UndoManager undo;
        MetalSelect select (mode, &undo);
        HostView host (mode);

        // An edit before and after the menu: they merge into one transaction unless the
        // selector's gesture started a new one between them.
        juce::ValueTree edits ("Edits");
        edits.setProperty ("before", 1, &undo);
        // Calling the handler directly exercises the result path without opening a popup window.
        select.createMenuResultHandler() (c.resultId);
        edits.setProperty ("after", 1, &undo);

        EXPECT_EQ (mode.getIndex(), c.expectedIndex) << "parameter after choosing " << c.what;
        EXPECT_EQ (select.getSelectedIndex(), c.expectedIndex) << "shown choice after choosing " << c.what;
        EXPECT_EQ (host.gestureStarts, c.expectedGestures) << "gesture starts after choosing " << c.what;
        EXPECT_EQ (host.gestureEnds, c.expectedGestures) << "gesture ends after choosing " << c.what;
        EXPECT_EQ (host.valueChanges, c.expectedGestures) << "value changes after choosing " << c.what;
        // Each undo description is one transaction, so a gesture between the edits raises the
        // count from 1 to 2.
        EXPECT_EQ (undo.getUndoDescriptions().size(), c.expectedUndoTransactions) << "undo transactions after choosing " << c.what;
    }
}

TEST_F (MetalSelectWithHarmonicMode, ResultArrivingAfterTheSelectorWasDestroyedIsDropped)
{
    setMode (1);
    HostView host (mode);
    auto select = std::make_unique<MetalSelect> (mode, nullptr);
    // The handler is taken while the selector is alive and must stay harmless after the selector
    // is gone.
    const auto handler = select->createMenuResultHandler();
    select.reset();

    // ID 4 would select Upper Harmonic had the selector still existed.
    handler (4);
    EXPECT_EQ (mode.getIndex(), 1) << "parameter after a late result";
    EXPECT_EQ (host.gestureStarts, 0) << "gestures after a late result";
}

TEST_F (MetalSelectWithHarmonicMode, ClickOpensTheMenuAndDestroyingTheSelectorWhileOpenChangesNothing)
{
    // Without a display the popup window cannot be created, so the test skips instead of failing.
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "needs an X display for the popup window";

    setMode (2);
    HostView host (mode);
    auto* modal = juce::ModalComponentManager::getInstance();
    // Other modal components may already exist, so the test compares against this baseline.
    const auto modalBefore = modal->getNumModalComponents();

    auto select = std::make_unique<MetalSelect> (mode, nullptr);
    select->setSize (150, plateHeight);
    // Point (20, 11) lies inside the 150 × 22 plate, near its vertical middle.
    select->mouseDown (squalion::test::makeMouseEvent (*select, { 20.0f, 11.0f }, { 20.0f, 11.0f }));
    // The menu is shown through the message loop, so messages are pumped before the menu is
    // counted.
    squalion::test::pumpMessages (50);
    EXPECT_EQ (modal->getNumModalComponents(), modalBefore + 1) << "open menus after a click";

    select.reset();
    // The longer pump gives the open menu time to notice its owner is gone and dismiss itself.
    squalion::test::pumpMessages (300);
    EXPECT_EQ (modal->getNumModalComponents(), modalBefore) << "open menus after the selector was destroyed";
    EXPECT_EQ (mode.getIndex(), 2) << "parameter after the menu went away";
    EXPECT_EQ (host.gestureStarts, 0) << "gestures after the menu went away";
}

TEST (MetalSelect, IdealWidthFitsTheLongestChoiceInCapitalsAndIsNeverBelow150)
{
    const auto font = squalion::ui::theme::panelFont (11.0f, squalion::ui::theme::PanelFontWeight::regular, 0.14f);
    const juce::StringArray choiceLists[] = {
        { "Natural", "Fundamental", "Octave", "Upper Harmonic" },
        { "A" },
        { "Short", "A choice whose name is far too long for the narrow plate" },
        { "mixed Case", "MIXED CASE EXTRA" },
    };
    for (const auto& choices : choiceLists)
    {
        juce::AudioParameterChoice parameter (juce::ParameterID { "choice", 1 }, "Choice", choices, 0);
        const MetalSelect select (parameter, nullptr);

        // For the one-letter list, widest + 42 is small, so the 150-pixel floor decides the ideal
        // width.
        float widest = 0.0f;
        for (const auto& choice : choices)
            widest = std::max (widest, squalion::compat::stringWidth (font, choice.toUpperCase()));

        const auto ideal = select.getIdealWidth();
        EXPECT_GE (ideal, 150.0f) << "ideal width for " << choices.joinIntoString ("|");
        EXPECT_GE (ideal, widest + 42.0f) << "room for the text and the arrow, for " << choices.joinIntoString ("|");
        // The bound allows only rounding up: the result is either the ceiling of widest + 42 or
        // exactly 150.
        EXPECT_LT (ideal, std::max (widest + 43.0f, 150.5f)) << "no more than rounding up, for " << choices.joinIntoString ("|");
        EXPECT_EQ (ideal, std::floor (ideal)) << "whole pixels, for " << choices.joinIntoString ("|");
    }
}

namespace
{
struct InkSpan
{
    int first = -1, last = -1;
};

// Columns between `left` and `right` with a dark pixel in rows `top`…`bottom`.
InkSpan darkColumns (const juce::Image& image, int left, int right, int top, int bottom, float threshold)
{
    InkSpan span;
    for (int x = left; x < right; ++x)
        for (int y = top; y <= bottom; ++y)
            if (squalion::test::brightness (image.getPixelAt (x, y)) < threshold)
            {
                if (span.first < 0)
                    span.first = x;
                span.last = x;
                break;
            }
    return span;
}
} // namespace

TEST_F (MetalSelectWithHarmonicMode, PlateShowsEachChoiceCentredLeftOfTheArrow)
{
    MetalSelect select (mode, nullptr);
    // The ideal width is used so that the longest choice, Upper Harmonic, must also fit.
    const auto width = juce::roundToInt (select.getIdealWidth());
    select.setSize (width, plateHeight);

    // Rows clear of the top shadow and the bottom highlight; the plate is light there, the
    // selector's ink nearly black.
    constexpr int firstRow = 7, lastRow = 18;
    constexpr float inkThreshold = 110.0f;
    // Text belongs between 14 px from the left and 28 px before the right edge, which is left for
    // the arrow.
    const int textLeft = 14, textRight = width - 28;

    for (int index = 0; index < 4; ++index)
    {
        setMode (index);
        const auto image = squalion::test::renderComponent (select);
        const auto name = mode.choices[index];
        EXPECT_TRUE (squalion::test::saveArtefact (squalion::test::renderComponent (select, 4.0f),
                                                   "metal-select-" + juce::String (index) + ".png"))
            << "artefact for " << name;

        // The scan stops where the arrow area begins, so arrow pixels never count as text ink.
        const auto ink = darkColumns (image, 0, width - 28, firstRow, lastRow, inkThreshold);
        ASSERT_GE (ink.first, 0) << "text drawn for " << name;
        EXPECT_GE (ink.first, textLeft) << "text starts inside its area for " << name;
        EXPECT_LT (ink.last, textRight) << "text ends before the arrow for " << name;
        // last is an inclusive column, hence the +1: ink in columns 20 to 79 has its centre at 50.
        const auto inkCentre = 0.5f * static_cast<float> (ink.first + ink.last + 1);
        const auto areaCentre = 0.5f * static_cast<float> (textLeft + textRight);
        EXPECT_NEAR (inkCentre, areaCentre, 2.0f) << "text centred in its area for " << name;

        // Arrow: a point inside the triangle is selector ink; the plate beside it is light.
        const auto arrowInk = image.getPixelAt (width - 14, 11);
        EXPECT_LT (squalion::test::brightness (arrowInk), 80.0f) << "arrow body for " << name;
        EXPECT_GT (squalion::test::brightness (image.getPixelAt (width - 5, 11)), 150.0f) << "plate right of the arrow for " << name;
    }

    // The plate near its left end, away from the bevels, is its edge colour 0xffaea3aa.
    const auto plate = squalion::test::renderComponent (select).getPixelAt (5, 11);
    EXPECT_NEAR (plate.getRed(), 0xae, 4) << "plate red near the left edge";
    EXPECT_NEAR (plate.getGreen(), 0xa3, 4) << "plate green near the left edge";
    EXPECT_NEAR (plate.getBlue(), 0xaa, 4) << "plate blue near the left edge";
}
