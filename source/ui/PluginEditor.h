#pragma once

#include "AboutPanel.h"
#include "LogoMark.h"
#include "StatusLamp.h"
#include "VersionButton.h"
#include "controls/AdvToggle.h"
#include "controls/MetalKnob.h"
#include "controls/MetalSelect.h"
#include "controls/PresetSelect.h"
#include "controls/PresetStepButton.h"
#include "controls/ValueTooltip.h"
#include "theme/PanelLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace squalion::plugin
{
class PluginProcessor;
}

namespace squalion::ui
{

/** The plug-in's 900 × 406 brushed-metal window: header with logo, names, preset selector and
    its ◀ ▶ buttons, mode switch and version label; four columns of controls (five in advanced mode), each under an engraved
    caption; the status lamp polled from the processor; the About overlay. */
class PluginEditor : public juce::AudioProcessorEditor,
                     private juce::Timer
{
public:
    explicit PluginEditor (plugin::PluginProcessor& processorToEdit);
    ~PluginEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Tab, while the panel itself holds the keyboard, moves it to the preset selector. */
    bool keyPressed (const juce::KeyPress& key) override;

    /** Places, shows and hides every control for the current mode. */
    void layoutControls();

    /** Opens the About overlay over a snapshot of the window; does nothing while it is open. */
    void openAbout();

    struct SectionCaption
    {
        juce::String text;
        juce::Rectangle<float> area;
    };

    // Read-only views for tests and tools.
    bool isAdvancedMode() const noexcept { return advancedMode; }
    const juce::Array<SectionCaption>& getSectionCaptions() const noexcept { return sectionCaptions; }
    juce::Rectangle<float> getHarmonicCaptionArea() const noexcept { return harmonicCaptionArea; }
    juce::Rectangle<float> getPresetCaptionArea() const noexcept { return presetCaptionArea; }
    AboutPanel* getAboutPanel() const noexcept { return aboutPanel.get(); }
    MetalKnob& getSensitivityKnob() noexcept { return sensitivityKnob; }
    MetalKnob& getStabilityKnob() noexcept { return stabilityKnob; }
    MetalSelect& getHarmonicSelect() noexcept { return harmonicSelect; }
    MetalKnob& getFeedbackKnob() noexcept { return feedbackKnob; }
    StatusLamp& getStatusLamp() noexcept { return statusLamp; }
    MetalKnob& getGrowlKnob() noexcept { return growlKnob; }
    MetalKnob& getWanderKnob() noexcept { return wanderKnob; }
    MetalKnob& getAttackKnob() noexcept { return attackKnob; }
    MetalKnob& getReleaseKnob() noexcept { return releaseKnob; }
    MetalKnob& getMixKnob() noexcept { return mixKnob; }
    MetalKnob& getOutputGainKnob() noexcept { return outputGainKnob; }
    AdvToggle& getAdvToggle() noexcept { return advToggle; }
    VersionButton& getVersionButton() noexcept { return versionButton; }
    PresetSelect& getPresetSelect() noexcept { return presetSelect; }
    PresetStepButton& getPreviousPresetButton() noexcept { return previousPresetButton; }
    PresetStepButton& getNextPresetButton() noexcept { return nextPresetButton; }
    ValueTooltip& getValueTooltip() noexcept { return valueTooltip; }

    /** The status lamp and preset selector poll, reachable so tests can drive it without waiting. */
    void pollEngineState() { timerCallback(); }

private:
    void timerCallback() override;
    void showValue (MetalKnob& knob, bool hold);
    void setAdvancedMode (bool on);

    plugin::PluginProcessor& processor;
    theme::PanelLookAndFeel lookAndFeel;
    LogoMark logo;
    MetalKnob sensitivityKnob;
    MetalKnob stabilityKnob;
    MetalSelect harmonicSelect;
    MetalKnob feedbackKnob;
    StatusLamp statusLamp;
    MetalKnob growlKnob;
    MetalKnob wanderKnob;
    MetalKnob attackKnob;
    MetalKnob releaseKnob;
    MetalKnob mixKnob;
    MetalKnob outputGainKnob;
    AdvToggle advToggle;
    VersionButton versionButton;
    PresetSelect presetSelect;
    PresetStepButton previousPresetButton { -1 };
    PresetStepButton nextPresetButton { +1 };
    ValueTooltip valueTooltip;
    juce::TooltipWindow tooltipWindow;
    std::unique_ptr<AboutPanel> aboutPanel;
    juce::Array<SectionCaption> sectionCaptions;
    juce::Rectangle<float> harmonicCaptionArea;
    juce::Rectangle<float> presetCaptionArea;
    bool advancedMode = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEditor)
};

} // namespace squalion::ui
