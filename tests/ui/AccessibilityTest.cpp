/*
 * Checks what the editor's controls expose to assistive technology. Each test builds a
 * PluginEditor on the fixture's processor and asks one control for its accessibility handler. It
 * then checks the handler's role, title, value text and actions. Values and actions set through
 * the handler are read back from the processor's parameters, the control itself or the editor. So
 * each test shows both what is announced and that acting through the handler changes the plugin
 * the way a click would.
 */
#include "plugin/PluginProcessor.h"
#include "support/MessagePump.h"
#include "support/TemporaryHome.h"
#include "ui/PluginEditor.h"

#include <gtest/gtest.h>

#include <optional>

#include <cstdlib>

// What a screen reader learns from the panel's controls. The framework hands handlers out
// only for controls in an on-screen window, so the tests ask the controls for them directly.

namespace squalion::test
{
namespace
{
    // Gives each test a fresh processor and editor; the temporary home is made and checked before
    // the editor exists.
    class AccessibilityTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            home.emplace();
            ASSERT_TRUE (home->isReady());
            editor = std::make_unique<ui::PluginEditor> (processor);
        }

        void TearDown() override
        {
            // The editor is reset first, so it is destroyed while the home still exists; the
            // processor, a plain member, is destroyed after TearDown returns.
            editor.reset();
            home.reset();
        }

        std::optional<test::TemporaryHome> home;
        plugin::PluginProcessor processor;
        std::unique_ptr<ui::PluginEditor> editor;
    };

    // One knob to check: its expected title, a member-function pointer that fetches it from the
    // editor, and the value text it shows at the parameter's default.
    struct KnobCase
    {
        const char* title;
        ui::MetalKnob& (ui::PluginEditor::*get)();
        const char* defaultText;
    };

    const KnobCase knobCases[] = {
        { "Feedback", &ui::PluginEditor::getFeedbackKnob, "50%" },
        { "Sens", &ui::PluginEditor::getSensitivityKnob, "60%" },
        { "Attack", &ui::PluginEditor::getAttackKnob, "1.50 s" },
        { "Out Gain", &ui::PluginEditor::getOutputGainKnob, "0.0 dB" },
        { "Mix", &ui::PluginEditor::getMixKnob, "50%" },
    };
} // namespace

TEST_F (AccessibilityTest, EveryKnobIsASliderTitledWithItsCaptionAndReadsItsValueText)
{
    for (const auto& c : knobCases)
    {
        // Calls the getter through the member pointer on the editor, so one loop covers every knob
        // in the table.
        auto& knob = ((*editor).*(c.get))();
        auto handler = knob.createAccessibilityHandler();
        ASSERT_NE (handler, nullptr) << c.title;
        EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::slider) << c.title;
        EXPECT_EQ (handler->getTitle(), c.title);
        ASSERT_NE (handler->getValueInterface(), nullptr) << c.title;
        EXPECT_EQ (handler->getValueInterface()->getCurrentValueAsString(), c.defaultText) << c.title;
        // The handler's text must also equal the knob's own value text, not only the expected
        // default, so the two cannot drift apart.
        EXPECT_EQ (handler->getValueInterface()->getCurrentValueAsString(), knob.getValueText()) << "the same text as the value bubble";
    }
}

TEST_F (AccessibilityTest, SettingAKnobThroughAccessibilityMovesItsParameter)
{
    auto handler = editor->getAttackKnob().createAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    auto* value = handler->getValueInterface();
    // The minimum is compared with the float 0.05 widened to double, because the range carries the
    // float's value, which differs from the double literal 0.05 by more than EXPECT_DOUBLE_EQ
    // allows.
    EXPECT_DOUBLE_EQ (value->getRange().getMinimumValue(), static_cast<double> (0.05f));
    EXPECT_DOUBLE_EQ (value->getRange().getMaximumValue(), 8.0);
    // Setting 2.5 through the handler must reach the "attack" parameter within float tolerance,
    // and the text read back follows with two decimals.
    value->setValue (2.5);
    auto* attack = dynamic_cast<juce::AudioParameterFloat*> (processor.parameters.getParameter ("attack"));
    EXPECT_NEAR (attack->get(), 2.5f, 1e-5f);
    EXPECT_EQ (value->getCurrentValueAsString(), "2.50 s");
}

TEST_F (AccessibilityTest, TheSelectorIsAComboBoxReadingTheCurrentChoice)
{
    auto handler = editor->getHarmonicSelect().createAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::comboBox);
    EXPECT_EQ (handler->getTitle(), "Harmonic Mode");
    EXPECT_EQ (handler->getValueInterface()->getCurrentValueAsString(), "Natural");

    // Changing the program on the processor must update the text read through a handler that was
    // made before the change.
    processor.setCurrentProgram (2); // Octave Squeal
    EXPECT_EQ (handler->getValueInterface()->getCurrentValueAsString(), "Octave");
    EXPECT_TRUE (handler->getActions().contains (juce::AccessibilityActionType::press)) << "pressing opens the menu";
}

TEST_F (AccessibilityTest, ThePresetArrowsAreButtonsNamedForWhereTheyStep)
{
    struct Case
    {
        ui::PresetStepButton& button;
        const char* title;
        const char* shownAfterPress;
    };
    // The presses run in order on one editor, so each expectation depends on the one before: Next
    // shows Natural Sustain, Next again shows Classic Rock Feedback, and Previous returns to
    // Natural Sustain.
    const Case cases[] = {
        { editor->getNextPresetButton(), "Next preset", "Natural Sustain" },
        { editor->getNextPresetButton(), "Next preset", "Classic Rock Feedback" },
        { editor->getPreviousPresetButton(), "Previous preset", "Natural Sustain" },
    };
    for (const auto& c : cases)
    {
        auto handler = c.button.createAccessibilityHandler();
        ASSERT_NE (handler, nullptr);
        EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::button);
        EXPECT_EQ (handler->getTitle(), c.title);
        ASSERT_TRUE (handler->getActions().invoke (juce::AccessibilityActionType::press)) << c.title;
        pumpMessages (50); // a press clicks as the mouse does, through the message queue
        EXPECT_EQ (editor->getPresetSelect().getText(), c.shownAfterPress) << c.title;
    }
}

TEST_F (AccessibilityTest, TheModeSwitchIsAToggleButtonWithItsState)
{
    auto& toggle = editor->getAdvToggle();
    auto handler = toggle.createAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::toggleButton);
    EXPECT_EQ (handler->getTitle(), "Advanced controls");
    EXPECT_TRUE (handler->getCurrentState().isCheckable());
    EXPECT_FALSE (handler->getCurrentState().isChecked());

    // Invoking the toggle action must flip the button's state, the handler's checked state and the
    // editor's advanced mode together, with no message pumping.
    ASSERT_TRUE (handler->getActions().invoke (juce::AccessibilityActionType::toggle));
    EXPECT_TRUE (toggle.getState());
    EXPECT_TRUE (handler->getCurrentState().isChecked());
    EXPECT_TRUE (editor->isAdvancedMode()) << "the action switches the editor as a click does";
}

} // namespace squalion::test
