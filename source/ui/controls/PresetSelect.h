#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace squalion::plugin
{
class PluginProcessor;
}

namespace squalion::ui
{

/** The factory presets on the panel: a metal plate like the harmonic-mode selector that names
    the program the controls hold now. The name gets a trailing " *" once any control differs
    from that program; while the controls match no program and came from none it reads
    "Default settings". A click opens the list of programs; with the keyboard focus on it,
    Return, Space or Alt+Down open the list and Up, Down, Home and End step through it (a key
    that would stay on the program shown does nothing).
    Choosing a program does what a host's program change does, as one undoable host gesture.

    The programs, their names and whether the controls still hold one come from the
    processor's program interface; the owner calls refresh whenever they may have changed. */
class PresetSelect : public juce::Component
{
public:
    explicit PresetSelect (plugin::PluginProcessor& processorToShow);
    ~PresetSelect() override;

    /** What the plate shows: a program (-1 for none: the default settings) and whether the
        controls were edited since. */
    struct Shown
    {
        int program = -1;
        bool edited = false;

        bool operator== (const Shown& other) const noexcept { return program == other.program && edited == other.edited; }
        bool operator!= (const Shown& other) const noexcept { return ! operator== (other); }
    };

    /** Reads the programs and the controls again; repaints only when what is shown changes. */
    void refresh();

    Shown getShown() const noexcept { return shown; }

    /** "Octave Squeal", "Octave Squeal *", "Default settings" or "Default settings *". */
    juce::String getText() const;

    /** The text for screen readers: the name, followed by ", edited" when edited. */
    juce::String getAccessibleValue() const;

    /** The width that fits the longest text the plate can show, in capitals. */
    float getIdealWidth() const;

    /** One item per program, its name in capitals, result ID = program + 1; the program shown
        is ticked. */
    juce::PopupMenu createMenu() const;

    /** Attached to this selector, at least as wide as it, with 22-pixel items. */
    juce::PopupMenu::Options menuOptions();

    /** The menu's result callback; it holds only a safe pointer to this selector. */
    std::function<void (int)> createMenuResultHandler();

    /** Opens the menu of programs. */
    void showMenu();

    /** Selects a program as picking it from the menu does; an index outside the list does
        nothing. */
    void choose (int program);

    void mouseDown (const juce::MouseEvent& event) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void focusGained (FocusChangeType cause) override;
    void focusLost (FocusChangeType cause) override;
    void paint (juce::Graphics& g) override;

    /** Screen readers see a combo box titled "Preset" whose value is the accessible text and
        whose press action opens the menu. */
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    static constexpr int menuItemHeight = 22;

private:
    Shown describeProcessor() const;
    juce::String nameOf (int program) const;

    plugin::PluginProcessor& processor;
    Shown shown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetSelect)
};

} // namespace squalion::ui
