/*
 * Builds the plug-in window and keeps it in step with the processor. The constructor binds each
 * knob and the harmonic selector to a processor parameter, reads the stored advanced-mode
 * preference and wires the callbacks. It ends with setSize, which runs resized and so
 * layoutControls. layoutControls splits the grid into four or five equal columns, places the
 * controls and records the caption areas that paint later draws, so paint depends on a prior
 * layout. A 20 Hz timer copies the engine state to the status lamp and refreshes the preset
 * selector. openAbout lays an overlay over a snapshot of the window, and the overlay is deleted
 * asynchronously when it asks to close.
 */
#include "PluginEditor.h"

#include "EditorSettings.h"
#include "Resources.h"
#include "compat/JuceCompat.h"
#include "plugin/ParameterIDs.h"
#include "plugin/PluginProcessor.h"
#include "theme/Palette.h"
#include "theme/PanelFont.h"

namespace squalion::ui
{

namespace
{
    constexpr int editorWidth = 900;
    constexpr int editorHeight = 406;
    constexpr int lampPollHz = 20;
    constexpr int tooltipDelayMs = 600;

    constexpr float smallDial = 56.0f;
    constexpr float largeDial = 84.0f;

    // Column grid below the header: the panel is 898 wide inside its 1-pixel border.
    constexpr float gridWidth = 898.0f;
    constexpr float columnTop = 79.0f;
    constexpr float columnHeight = 350.0f;
    constexpr float upperKnobY = 131.0f;
    constexpr float lowerKnobY = 226.0f;
    constexpr float captionGap = 21.0f; // slot height = dial + caption

    // The preset selector sits in the middle of the header, level with the mode switch; its
    // caption ends a little left of it.
    constexpr float presetCentreX = 450.0f;
    constexpr float presetTop = 25.0f;
    constexpr float selectHeight = 22.0f;
    constexpr float presetCaptionWidth = 60.0f;
    constexpr float presetCaptionGap = 8.0f;
    // The ◀ ▶ buttons just right of the plate, a hair apart.
    constexpr float stepButtonGap = 6.0f;
    constexpr float stepButtonSpacing = 2.0f;

    constexpr const char* versionString = "1.1.0";
    constexpr const char* buildString = "1.261206";
    constexpr const char* showAdvancedTip = "Show advanced controls";
    constexpr const char* hideAdvancedTip = "Hide advanced controls";

    // Looks the parameter up by identifier in the processor's parameter tree; the assertion flags
    // an unknown identifier in debug builds.
    juce::RangedAudioParameter& parameterFor (plugin::PluginProcessor& p, const char* identifier)
    {
        auto* parameter = p.parameters.getParameter (identifier);
        jassert (parameter != nullptr);
        return *parameter;
    }

    // The dynamic_cast also checks that the identifier names a choice parameter, since MetalSelect
    // needs the list of choices.
    juce::AudioParameterChoice& choiceFor (plugin::PluginProcessor& p, const char* identifier)
    {
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (p.parameters.getParameter (identifier));
        jassert (choice != nullptr);
        return *choice;
    }

    // Rounds outward so the component covers the whole float area: {10.4, 5.6, 20, 10} becomes x
    // 10, y 5, width 21, height 11.
    void place (juce::Component& c, juce::Rectangle<float> area)
    {
        c.setBounds (area.getSmallestIntegerContainer());
    }
} // namespace

// Members are constructed in their declaration order in the header, not in the order of this list;
// every knob shares the tree's undo manager.
PluginEditor::PluginEditor (plugin::PluginProcessor& processorToEdit)
    : AudioProcessorEditor (processorToEdit),
      processor (processorToEdit),
      sensitivityKnob (parameterFor (processorToEdit, plugin::ids::sensitivity), processorToEdit.parameters.undoManager, "Sens", smallDial, theme::tickDim),
      stabilityKnob (parameterFor (processorToEdit, plugin::ids::stability), processorToEdit.parameters.undoManager, "Stability", smallDial, theme::tickDim),
      harmonicSelect (choiceFor (processorToEdit, plugin::ids::harmonicMode), processorToEdit.parameters.undoManager),
      feedbackKnob (parameterFor (processorToEdit, plugin::ids::feedbackAmount), processorToEdit.parameters.undoManager, "Feedback", largeDial, theme::tickDimLarge),
      growlKnob (parameterFor (processorToEdit, plugin::ids::growl), processorToEdit.parameters.undoManager, "Growl", smallDial, theme::tickDim),
      wanderKnob (parameterFor (processorToEdit, plugin::ids::wander), processorToEdit.parameters.undoManager, "Wander", smallDial, theme::tickDim),
      attackKnob (parameterFor (processorToEdit, plugin::ids::attack), processorToEdit.parameters.undoManager, "Attack", smallDial, theme::tickDim),
      releaseKnob (parameterFor (processorToEdit, plugin::ids::release), processorToEdit.parameters.undoManager, "Release", smallDial, theme::tickDim),
      mixKnob (parameterFor (processorToEdit, plugin::ids::mix), processorToEdit.parameters.undoManager, "Mix", smallDial, theme::tickDim),
      outputGainKnob (parameterFor (processorToEdit, plugin::ids::outputGain), processorToEdit.parameters.undoManager, "Out Gain", smallDial, theme::tickDim),
      versionButton (juce::String ("v") + versionString),
      presetSelect (processorToEdit),
      tooltipWindow (this, tooltipDelayMs)
{
    // Read before the toggle is set and before setSize, so the first layout already uses the
    // stored mode.
    advancedMode = readAdvancedMode();

    setLookAndFeel (&lookAndFeel);
    setOpaque (true);
    // The panel itself takes the keyboard when the window gets it, so no control is focused
    // by accident: keys it does not use go back to the host, and Tab moves on to the preset
    // selector.
    setWantsKeyboardFocus (true);

    // All nine knobs report value gestures to one handler, which places the shared value tooltip
    // over the knob that moved.
    for (auto* knob : { &sensitivityKnob, &stabilityKnob, &feedbackKnob, &growlKnob, &wanderKnob,
                        &attackKnob, &releaseKnob, &mixKnob, &outputGainKnob })
    {
        knob->onValueGesture = [this] (MetalKnob& k, bool hold)
        { showValue (k, hold); };
        addAndMakeVisible (*knob);
    }

    addAndMakeVisible (harmonicSelect);
    addAndMakeVisible (statusLamp);

    // The initial state is set before onChange is assigned, so it cannot reach setAdvancedMode and
    // write the file again.
    advToggle.setOn (advancedMode, false);
    advToggle.setTooltip (advancedMode ? hideAdvancedTip : showAdvancedTip);
    advToggle.onChange = [this] (bool on)
    { setAdvancedMode (on); };
    addAndMakeVisible (advToggle);

    versionButton.setTooltip ("About");
    versionButton.onClick = [this]
    { openAbout(); };
    addAndMakeVisible (versionButton);

    addAndMakeVisible (presetSelect);
    // Each button steps the selector by the direction it was constructed with: -1 for previous, +1
    // for next.
    for (auto* stepButton : { &previousPresetButton, &nextPresetButton })
    {
        stepButton->onClick = [this, stepButton]
        { presetSelect.step (stepButton->getDirection()); };
        addAndMakeVisible (*stepButton);
    }

    // Added hidden; showValue makes it appear over a dial.
    addChildComponent (valueTooltip);

    // Setting the size from zero runs resized and so layoutControls; polling starts only once
    // every control is placed.
    setSize (editorWidth, editorHeight);
    startTimerHz (lampPollHz);
}

PluginEditor::~PluginEditor()
{
    // The children take their look-and-feel from the editor, so it is detached here, before the
    // lookAndFeel member is destroyed.
    setLookAndFeel (nullptr);
}

//==============================================================================
void PluginEditor::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    constexpr float corner = 6.0f;

    // The editor is opaque, so every pixel must be painted, including the corners outside the
    // rounded panel.
    g.fillAll (juce::Colour (0xff2a2a2a));

    juce::Path panel;
    panel.addRoundedRectangle (x, y, w, h, corner);
    {
        juce::Graphics::ScopedSaveState saved (g);
        // Clipping to the rounded shape keeps the background image, the top highlight and the
        // bottom shade inside the corners.
        g.reduceClipRegion (panel);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

        drawImageCover (g, backgroundImage (advancedMode), bounds);

        // Light catching the top edge, and a soft shade along the bottom.
        g.setColour (juce::Colours::white.withAlpha (0.5f));
        // The std::max keeps the width from going negative if the editor were narrower than 2
        // pixels.
        g.fillRect (x + 1.0f, 1.0f, std::max (w - 2.0f, 0.0f), 2.0f);

        // The shade fades from 15% black at the bottom edge to transparent 6 pixels above it.
        g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.15f), x, y + h,
                                                 juce::Colours::transparentBlack, x, y + h - 6.0f, false));
        g.fillRect (x, y + h - 6.0f, w, 6.0f);
    }

    g.setColour (theme::border);
    // The half-pixel inset centres the 1-pixel stroke on whole pixels, so it draws crisp instead
    // of spread over two rows.
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), corner, 1.0f);

    logo.draw (g, { 15.0f, 22.0f, 38.0f, 28.0f });

    theme::drawPanelText (g, "KORVANE", theme::panelFont (12.0f, theme::PanelFontWeight::heavy, 0.18f), theme::ink,
                          { 65.0f, 23.5f, 300.0f, 12.0f }, juce::Justification::centredLeft);
    theme::drawPanelText (g, "SQUALION", theme::panelFont (11.0f, theme::PanelFontWeight::bold, 0.14f), theme::ink,
                          { 65.0f, 37.5f, 300.0f, 11.0f }, juce::Justification::centredLeft);

    const auto captionFont = theme::panelFont (11.0f, theme::PanelFontWeight::bold, 0.22f);
    // Captions come from the last layoutControls call; only their x and width vary, and all share
    // the fixed row at y 97.
    for (const auto& caption : sectionCaptions)
        theme::drawPanelText (g, caption.text.toUpperCase().toRawUTF8(), captionFont, theme::ink,
                              { caption.area.getX(), 97.0f, caption.area.getWidth(), 12.0f }, juce::Justification::centred);

    const auto smallCaptionFont = theme::panelFont (9.0f, theme::PanelFontWeight::regular, 0.18f);
    theme::drawPanelText (g, "HARMONIC MODE", smallCaptionFont, theme::ink, harmonicCaptionArea, juce::Justification::centred);
    theme::drawPanelText (g, "PRESET", smallCaptionFont, theme::ink, presetCaptionArea, juce::Justification::centredRight);
}

void PluginEditor::resized()
{
    layoutControls();
    if (aboutPanel != nullptr)
        aboutPanel->setBounds (getLocalBounds());
}

// hasKeyboardFocus(false) is true only when the editor itself holds focus, not one of its
// children; any other key returns false and goes back to the host.
bool PluginEditor::keyPressed (const juce::KeyPress& key)
{
    // The panel may be the host window's only component, with no sibling to move on to.
    if (key == juce::KeyPress (juce::KeyPress::tabKey) && hasKeyboardFocus (false) && presetSelect.isShowing())
    {
        presetSelect.grabKeyboardFocus();
        return true;
    }
    return false;
}

void PluginEditor::layoutControls()
{
    // The captions are rebuilt on every layout so that a mode switch does not pile up old columns;
    // clearQuick keeps the allocated storage.
    sectionCaptions.clearQuick();
    // 898 / 4 = 224.5 or 898 / 5 = 179.6; in advanced mode the third column, Texture at index 2,
    // starts at 2 × 179.6 + 1 = 360.2.
    const float columnWidth = gridWidth / (advancedMode ? 5.0f : 4.0f);
    int columnIndex = 0;

    const auto openSection = [&] (const char* title)
    {
        const juce::Rectangle<float> column (static_cast<float> (columnIndex) * columnWidth + 1.0f, columnTop, columnWidth, columnHeight);
        ++columnIndex;
        sectionCaptions.add ({ title, column });
        return column;
    };

    // A slot is the dial plus its caption: 56 + 21 = 77 for small dials, 84 + 21 = 105 for the
    // large one. Placing a knob shows it again, because leaving advanced mode hides some.
    const auto placeKnob = [] (MetalKnob& knob, juce::Rectangle<float> column, float top, float diameter)
    {
        place (knob, { column.getX(), top, column.getWidth(), diameter + captionGap });
        knob.setVisible (true);
    };

    // Trigger opens first only in advanced mode, so every later column shifts one place right.
    if (advancedMode)
    {
        const auto col = openSection ("Trigger");
        placeKnob (sensitivityKnob, col, upperKnobY, smallDial);
        placeKnob (stabilityKnob, col, lowerKnobY, smallDial);
    }
    else
    {
        sensitivityKnob.setVisible (false);
        stabilityKnob.setVisible (false);
    }

    {
        const auto col = openSection ("Feedback");
        harmonicCaptionArea = { col.getX(), 123.0f, col.getWidth(), 10.0f };
        const float w = harmonicSelect.getIdealWidth();
        // The selector keeps its ideal width and is centred in the column.
        place (harmonicSelect, { col.getX() + col.getWidth() * 0.5f - w * 0.5f, 139.0f, w, selectHeight });
        placeKnob (feedbackKnob, col, 175.0f, largeDial);
        place (statusLamp, { col.getX(), 294.0f, col.getWidth(), 11.0f });
    }
    {
        const auto col = openSection ("Texture");
        placeKnob (growlKnob, col, upperKnobY, smallDial);
        placeKnob (wanderKnob, col, lowerKnobY, smallDial);
    }
    {
        const auto col = openSection ("Envelope");
        placeKnob (attackKnob, col, upperKnobY, smallDial);
        placeKnob (releaseKnob, col, lowerKnobY, smallDial);
    }
    {
        const auto col = openSection ("Output");
        placeKnob (mixKnob, col, upperKnobY, smallDial);
        if (advancedMode)
            placeKnob (outputGainKnob, col, lowerKnobY, smallDial);
        else
            outputGainKnob.setVisible (false);
    }

    // Header: the version label ends at x = 885, the mode switch 14 pixels left of it.
    const float v = versionButton.getIdealWidth();
    place (versionButton, { 885.0f - v, 28.5f, v, 15.0f });
    const float t = compat::stringWidth (theme::panelFont (10.0f, theme::PanelFontWeight::bold, 0.16f), "ADV") + 43.0f;
    // The switch width is the width of "ADV" in the switch's font plus a fixed 43 pixels; it ends
    // 14 pixels left of the version label.
    place (advToggle, { 885.0f - v - 14.0f - t, 27.0f, t, 18.0f });

    const float p = presetSelect.getIdealWidth();
    const float presetX = presetCentreX - p * 0.5f;
    place (presetSelect, { presetX, presetTop, p, selectHeight });
    // With an ideal width of 200, presetX is 350, the caption spans 282 to 342, and the step
    // buttons start at 556.
    presetCaptionArea = { presetX - presetCaptionGap - presetCaptionWidth, presetTop, presetCaptionWidth, selectHeight };
    const float stepX = presetX + p + stepButtonGap;
    place (previousPresetButton, { stepX, presetTop, PresetStepButton::width, selectHeight });
    place (nextPresetButton, { stepX + PresetStepButton::width + stepButtonSpacing, presetTop, PresetStepButton::width, selectHeight });
}

//==============================================================================
void PluginEditor::timerCallback()
{
    // The atomic is read with relaxed ordering: only its latest value is shown, and nothing else
    // is read along with it.
    statusLamp.setState (processor.engineState.load (std::memory_order_relaxed));
    // Host program changes, automation and edits reach the selector here; it repaints only
    // when what it shows changes.
    presetSelect.refresh();
}

void PluginEditor::showValue (MetalKnob& knob, bool hold)
{
    // The dial area is in the knob's own coordinates; shifting it by the knob's position gives
    // editor coordinates, where the tooltip lives.
    const auto area = knob.getDialArea().translated (static_cast<float> (knob.getX()), static_cast<float> (knob.getY()));
    valueTooltip.show (knob.getValueText(), area, hold);
    // Brought in front of the knobs without taking keyboard focus.
    valueTooltip.toFront (false);
}

void PluginEditor::setAdvancedMode (bool on)
{
    // An unchanged mode returns early, so the file is not rewritten and the controls are not laid
    // out again.
    if (on == advancedMode)
        return;

    advancedMode = on;
    advToggle.setTooltip (on ? hideAdvancedTip : showAdvancedTip);
    // Saved before the relayout; a failed write still lets the window switch.
    writeAdvancedMode (on);
    layoutControls();
    repaint();
}

void PluginEditor::openAbout()
{
    // Only one overlay exists at a time.
    if (aboutPanel != nullptr)
        return;

    // Taken before the panel is added, so the backdrop shows only the editor itself, at scale 1.
    auto snapshot = createComponentSnapshot (getLocalBounds(), false, 1.0f);

    aboutPanel = std::make_unique<AboutPanel> (versionString, buildString);
    aboutPanel->setBackdrop (snapshot);
    // resized keeps these bounds in step with later size changes.
    aboutPanel->setBounds (getLocalBounds());

    // The panel asks to be closed from inside its own callbacks; delete it later, and only
    // if this editor still exists then.
    aboutPanel->onClose = [safeThis = juce::Component::SafePointer<PluginEditor> (this)]
    {
        // Deferred to the message loop, so the panel is not destroyed while its own handler is
        // still running; the SafePointer becomes null if the editor is gone first.
        juce::MessageManager::callAsync ([safeThis]
                                         {
                                             if (auto* editor = safeThis.getComponent())
                                                 editor->aboutPanel.reset(); });
    };

    // Added last, so it sits above every other child, including the value tooltip.
    addAndMakeVisible (*aboutPanel);
}

} // namespace squalion::ui
