/*
 * Builds PluginEditor instances on a PluginProcessor and checks several behaviours: window size,
 * control bounds in the normal and advanced layouts, switching between them, engine-state polling,
 * the value bubble, the about panel's deferred deletion and the painted background. EditorTest
 * gives each test a fresh TemporaryHome so the stored advanced-mode setting starts absent. Tests
 * that want advanced mode write it with writeAdvancedMode before opening an editor, because the
 * expectations require a new editor to start in the stored mode. Layouts are tables of getter
 * functions and integer bounds checked by expectLayout. Mode changes go through clickToggle, which
 * calls the toggle's mouse and timer callbacks directly instead of running an event loop.
 */
#include "ui/PluginEditor.h"
#include "compat/JuceCompat.h"
#include "plugin/PluginProcessor.h"
#include "support/MessagePump.h"
#include "support/TemporaryHome.h"
#include "ui/EditorSettings.h"
#include "ui/theme/PanelFont.h"

#include <gtest/gtest.h>

#include <optional>

#include <cstdlib>

namespace squalion::test
{
namespace
{
    using ui::PluginEditor;

    /** Each test gets its own empty home folder, so the per-user settings file starts absent
        and the real home folder is never touched. */
    class EditorTest : public ::testing::Test
    {
    protected:
        // home is made here, after the fixture's processor was built, and must be ready before any
        // editor reads or writes settings.
        void SetUp() override
        {
            home.emplace();
            ASSERT_TRUE (home->isReady());
        }

        // Editors opened in a test body are locals and are already destroyed by now, so none
        // outlives the home folder.
        void TearDown() override
        {
            home.reset();
        }

        // Each call builds an independent editor on the shared processor; two can exist at once,
        // as the switching test shows.
        std::unique_ptr<PluginEditor> openEditor()
        {
            return std::make_unique<PluginEditor> (processor);
        }

        // Optional, so it is emplaced in SetUp and reset in TearDown instead of living for the
        // whole fixture.
        std::optional<test::TemporaryHome> home;
        plugin::PluginProcessor processor;
    };

    // Holds a getter function rather than a reference, so the static tables can name controls of
    // editors built later in each test.
    struct ControlCase
    {
        const char* name;
        juce::Component& (*get) (PluginEditor&);
        juce::Rectangle<int> bounds;
        bool visible;
    };

    juce::Component& sensitivity (PluginEditor& e) { return e.getSensitivityKnob(); }
    juce::Component& stability (PluginEditor& e) { return e.getStabilityKnob(); }
    juce::Component& feedback (PluginEditor& e) { return e.getFeedbackKnob(); }
    juce::Component& lamp (PluginEditor& e) { return e.getStatusLamp(); }
    juce::Component& growl (PluginEditor& e) { return e.getGrowlKnob(); }
    juce::Component& wander (PluginEditor& e) { return e.getWanderKnob(); }
    juce::Component& attack (PluginEditor& e) { return e.getAttackKnob(); }
    juce::Component& release (PluginEditor& e) { return e.getReleaseKnob(); }
    juce::Component& mix (PluginEditor& e) { return e.getMixKnob(); }
    juce::Component& outputGain (PluginEditor& e) { return e.getOutputGainKnob(); }

    // The bounds match splitting the 898 pixels from x = 1 to 899 into four equal columns of 224.5
    // and taking each column's smallest containing integer rectangle. That gives x values of 1,
    // 225, 450 and 674, with widths of 225.
    const ControlCase normalLayout[] = {
        { "feedback", feedback, { 1, 175, 225, 105 }, true },
        { "lamp", lamp, { 1, 294, 225, 11 }, true },
        { "growl", growl, { 225, 131, 225, 77 }, true },
        { "wander", wander, { 225, 226, 225, 77 }, true },
        { "attack", attack, { 450, 131, 225, 77 }, true },
        { "release", release, { 450, 226, 225, 77 }, true },
        { "mix", mix, { 674, 131, 225, 77 }, true },
    };

    // Five columns of 179.6 give edges at 1, 180.6, 360.2, 539.8 and 719.4, so widths alternate
    // between 180 and 181. For example, 180.6 to 360.2 becomes x 180 with width 181.
    const ControlCase advancedLayout[] = {
        { "sensitivity", sensitivity, { 1, 131, 180, 77 }, true },
        { "stability", stability, { 1, 226, 180, 77 }, true },
        { "feedback", feedback, { 180, 175, 181, 105 }, true },
        { "lamp", lamp, { 180, 294, 181, 11 }, true },
        { "growl", growl, { 360, 131, 180, 77 }, true },
        { "wander", wander, { 360, 226, 180, 77 }, true },
        { "attack", attack, { 539, 131, 181, 77 }, true },
        { "release", release, { 539, 226, 181, 77 }, true },
        { "mix", mix, { 719, 131, 180, 77 }, true },
        { "output gain", outputGain, { 719, 226, 180, 77 }, true },
    };

    // Takes a raw array and a count, so both tables of different lengths share one checker; the
    // mode string labels failures.
    void expectLayout (PluginEditor& editor, const ControlCase* cases, size_t count, const char* mode)
    {
        for (size_t i = 0; i < count; ++i)
        {
            auto& c = cases[i].get (editor);
            EXPECT_EQ (c.getBounds(), cases[i].bounds) << mode << ": " << cases[i].name;
            EXPECT_EQ (c.isVisible(), cases[i].visible) << mode << ": " << cases[i].name;
        }
    }

    // Keeps only the caption texts, in order, so tests can compare against a StringArray.
    juce::StringArray captionsOf (const PluginEditor& editor)
    {
        juce::StringArray texts;
        for (const auto& caption : editor.getSectionCaptions())
            texts.add (caption.text);
        return texts;
    }

    // Sends only a mouse-up at (5, 5) with the toggle as both source and target. It then calls the
    // timer callback directly, because no message loop runs during the test.
    void clickToggle (PluginEditor& editor)
    {
        auto& toggle = editor.getAdvToggle();
        const juce::MouseEvent up (juce::Desktop::getInstance().getMainMouseSource(), { 5.0f, 5.0f }, {}, juce::MouseInputSource::defaultPressure,
                                   0.0f, 0.0f, 0.0f, 0.0f, &toggle, &toggle, juce::Time::getCurrentTime(), { 5.0f, 5.0f },
                                   juce::Time::getCurrentTime(), 1, false);
        toggle.mouseUp (up);
        for (int i = 0; i < 12; ++i)
            toggle.timerCallback(); // let the slide finish
    }
} // namespace

// Without a settings file the editor must open in normal mode at a fixed 900 × 406, and merely
// reading the mode must not create the file.
TEST_F (EditorTest, OpensAtNineHundredByFourHundredSixInNormalModeWithoutASettingsFile)
{
    auto editor = openEditor();
    EXPECT_EQ (editor->getWidth(), 900);
    EXPECT_EQ (editor->getHeight(), 406);
    EXPECT_FALSE (editor->isAdvancedMode());
    EXPECT_EQ (captionsOf (*editor), (juce::StringArray { "Feedback", "Texture", "Envelope", "Output" }));
    expectLayout (*editor, normalLayout, std::size (normalLayout), "normal");
    EXPECT_FALSE (editor->getSensitivityKnob().isVisible());
    EXPECT_FALSE (editor->getStabilityKnob().isVisible());
    EXPECT_FALSE (editor->getOutputGainKnob().isVisible());
    EXPECT_FALSE (editor->isResizable());
    EXPECT_FALSE (editor->getValueTooltip().isVisible()) << "the value bubble starts hidden";
    EXPECT_FALSE (ui::settingsFileOptions().getDefaultFile().exists()) << "reading created no file";
}

TEST_F (EditorTest, PlacesTheHeaderAndTheHarmonicSelectorFromTheirIdealWidths)
{
    auto editor = openEditor();
    auto& version = editor->getVersionButton();
    const float v = version.getIdealWidth();
    // The version button is right-aligned to x = 885 at its ideal width; an ideal width of 40, for
    // example, gives x 845.
    EXPECT_EQ (version.getBounds(), juce::Rectangle<float> (885.0f - v, 28.5f, v, 15.0f).getSmallestIntegerContainer());
    // The toggle width is the width of the bold 10-pixel ADV label plus 43, and its right edge
    // lies 14 pixels left of the version button.
    const float t = compat::stringWidth (ui::theme::panelFont (10.0f, ui::theme::PanelFontWeight::bold, 0.16f), "ADV") + 43.0f;
    EXPECT_EQ (editor->getAdvToggle().getBounds(), juce::Rectangle<float> (885.0f - v - 14.0f - t, 27.0f, t, 18.0f).getSmallestIntegerContainer())
        << "the switch ends 14 pixels left of the version label";

    auto& select = editor->getHarmonicSelect();
    const float w = select.getIdealWidth();
    // Centred in the first column, whose centre is 1 + 224.5 / 2 = 113.25, so the selector starts
    // half its ideal width before that.
    EXPECT_EQ (select.getBounds(), juce::Rectangle<float> (1.0f + 224.5f * 0.5f - w * 0.5f, 139.0f, w, 22.0f).getSmallestIntegerContainer());
    EXPECT_EQ (editor->getHarmonicCaptionArea(), juce::Rectangle<float> (1.0f, 123.0f, 224.5f, 10.0f));
}

TEST_F (EditorTest, AStoredAdvancedModeOpensFiveColumnsWithTheTriggerColumnFirst)
{
    ui::writeAdvancedMode (true);
    auto editor = openEditor();
    EXPECT_TRUE (editor->isAdvancedMode());
    EXPECT_TRUE (editor->getAdvToggle().getState());
    EXPECT_EQ (captionsOf (*editor), (juce::StringArray { "Trigger", "Feedback", "Texture", "Envelope", "Output" }));
    expectLayout (*editor, advancedLayout, std::size (advancedLayout), "advanced");
    EXPECT_EQ (editor->getAdvToggle().getTooltip(), "Hide advanced controls");
}

TEST_F (EditorTest, SwitchingTwiceRestoresTheStartLayoutAndStoresEachChange)
{
    auto editor = openEditor();
    // Hidden knobs keep whatever bounds they had; everything shown must come back exactly.
    const auto shownLayout = [&editor]
    {
        // Records each visible child with its bounds in child order, so equality needs the same
        // children visible, in the same order, with the same bounds.
        std::vector<std::pair<juce::Component*, juce::Rectangle<int>>> shown;
        for (auto* child : editor->getChildren())
            if (child->isVisible())
                shown.emplace_back (child, child->getBounds());
        return shown;
    };
    const auto before = shownLayout();
    EXPECT_EQ (editor->getAdvToggle().getTooltip(), "Show advanced controls");

    // Each click must both change the layout and store the new mode at once, which
    // readAdvancedMode confirms.
    clickToggle (*editor);
    EXPECT_TRUE (editor->isAdvancedMode());
    EXPECT_TRUE (ui::readAdvancedMode()) << "the switch was stored";
    EXPECT_EQ (editor->getSectionCaptions().size(), 5);
    expectLayout (*editor, advancedLayout, std::size (advancedLayout), "advanced after the switch");
    EXPECT_EQ (editor->getAdvToggle().getTooltip(), "Hide advanced controls");

    clickToggle (*editor);
    EXPECT_FALSE (editor->isAdvancedMode());
    EXPECT_FALSE (ui::readAdvancedMode()) << "switching back was stored";
    // The caption count dropping from 5 to 4 shows the caption list is replaced on each switch.
    EXPECT_EQ (editor->getSectionCaptions().size(), 4) << "captions are rebuilt, never accumulated";
    EXPECT_TRUE (shownLayout() == before) << "switching twice restores the start layout";
    expectLayout (*editor, normalLayout, std::size (normalLayout), "normal after switching back");

    // A second editor built after switching back shows that a new editor reads the stored value.
    auto reopened = openEditor();
    EXPECT_FALSE (reopened->isAdvancedMode()) << "a new editor reads the stored normal mode";
}

TEST_F (EditorTest, TheLampFollowsThePublishedEngineStateOnEachPoll)
{
    auto editor = openEditor();
    // engineState is stored directly on the processor, and the lamp is checked only after each
    // explicit poll.
    processor.engineState.store (4);
    editor->pollEngineState();
    EXPECT_EQ (editor->getStatusLamp().getState(), 4);
    processor.engineState.store (1);
    editor->pollEngineState();
    EXPECT_EQ (editor->getStatusLamp().getState(), 1);
}

TEST_F (EditorTest, AKnobGestureShowsItsValueAboveTheDial)
{
    auto editor = openEditor();
    auto& knob = editor->getMixKnob();
    auto& bubble = editor->getValueTooltip();
    ASSERT_TRUE (knob.onValueGesture != nullptr);
    // The callback is installed by the editor; calling it with true is how this test starts a
    // gesture without a mouse.
    knob.onValueGesture (knob, true);
    EXPECT_TRUE (bubble.isVisible());
    // Every child that is not always-on-top must come before the bubble in child order, so the
    // bubble paints over them.
    for (auto* child : editor->getChildren())
    {
        if (child != &bubble && ! child->isAlwaysOnTop())
        {
            EXPECT_LT (editor->getIndexOfChildComponent (child), editor->getIndexOfChildComponent (&bubble)) << "the bubble is brought to the front";
        }
    }
    // knob.getY () plus the dial area's bottom converts the knob-local dial bottom into editor
    // coordinates.
    EXPECT_LT (bubble.getBottom(), knob.getY() + static_cast<int> (knob.getDialArea().getBottom())) << "above the dial";
}

// The about panel must cover the whole editor, ignore a second open request, and be deleted only
// after onClose returns, through a posted message that pumpMessages delivers.
TEST_F (EditorTest, TheAboutPanelOpensOnceAndClosesLater)
{
    auto editor = openEditor();
    editor->openAbout();
    auto* panel = editor->getAboutPanel();
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getBounds(), editor->getLocalBounds());
    for (auto* child : editor->getChildren())
    {
        if (child != panel && ! child->isAlwaysOnTop())
        {
            EXPECT_LT (editor->getIndexOfChildComponent (child), editor->getIndexOfChildComponent (panel)) << "on top of every control";
        }
    }

    editor->openAbout();
    EXPECT_EQ (editor->getAboutPanel(), panel) << "a second request changes nothing";

    ASSERT_TRUE (panel->onClose != nullptr);
    panel->onClose();
    EXPECT_EQ (editor->getAboutPanel(), panel) << "the panel is not deleted from inside its own callback";
    pumpMessages (50);
    EXPECT_EQ (editor->getAboutPanel(), nullptr) << "deleted by the posted call";

    // The version button's click handler is a second way to open the panel.
    editor->getVersionButton().onClick();
    EXPECT_NE (editor->getAboutPanel(), nullptr) << "the next click opens a fresh panel";
}

TEST_F (EditorTest, ClosingTheEditorWhileAnAboutCloseIsQueuedTouchesNothing)
{
    // onClose queues the deletion, and the editor is destroyed before the queue is pumped. The
    // test passes if pumping finishes without a crash.
    auto editor = openEditor();
    editor->openAbout();
    editor->getAboutPanel()->onClose();
    editor.reset(); // the queued close now finds no editor
    pumpMessages (50);
    SUCCEED() << "the queued call ran against a deleted editor without touching it";
}

TEST_F (EditorTest, PaintsTheWholeWindowInBothModes)
{
    for (const bool advanced : { false, true })
    {
        // Each mode's setting is written first so the new editor opens in it. The snapshot is also
        // saved as a PNG in the test artefact folder for inspection.
        ui::writeAdvancedMode (advanced);
        auto editor = openEditor();
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        const auto artefacts = juce::File (SQUALION_TEST_ARTEFACTS_DIR);
        artefacts.createDirectory();
        const auto file = artefacts.getChildFile (advanced ? "editor-advanced.png" : "editor-normal.png");
        // Deleted first because a FileOutputStream on an existing file appends to it.
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        juce::PNGImageFormat().writeImageToStream (image, out);

        // The panel artwork covers the window: a patch of open panel below the knobs (clear of
        // controls and grooves in both layouts) holds no pixel of the plain fill colour and is,
        // on average, light metal. A single pixel could land on a scratch of the brushing.
        const auto patch = juce::Rectangle<int> (470, 320, 50, 60);
        // The patch is 50 × 60 = 3000 pixels; brightness is summed over it and divided by that
        // count.
        int fillPixels = 0;
        float brightness = 0.0f;
        for (int y = patch.getY(); y < patch.getBottom(); ++y)
            for (int x = patch.getX(); x < patch.getRight(); ++x)
            {
                const auto pixel = image.getPixelAt (x, y);
                // Counts exact matches with the plain fill colour; any match means the artwork
                // left that pixel uncovered.
                fillPixels += pixel.getARGB() == 0xff2a2a2au ? 1 : 0;
                brightness += pixel.getBrightness();
            }
        brightness /= static_cast<float> (patch.getWidth() * patch.getHeight());
        EXPECT_EQ (fillPixels, 0) << (advanced ? "advanced" : "normal") << " background drawn";
        EXPECT_GT (brightness, 0.55f) << (advanced ? "advanced" : "normal") << ": brushed metal, not the dark fill";
    }
}

} // namespace squalion::test
