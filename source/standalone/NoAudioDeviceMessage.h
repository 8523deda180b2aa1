#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace squalion::standalone
{

/** The Standalone's word when it has no audio device to play through: what happened, what to
    do, and a button to the audio settings. It lives in a window of its own beside the panel
    (never modal), so the panel stays usable and the application quits as usual. */
class NoAudioDeviceMessage final : public juce::Component
{
public:
    NoAudioDeviceMessage();

    void resized() override;
    void paint (juce::Graphics& g) override;

    /** Called by the "Audio/MIDI Settings..." and "Close" buttons. */
    std::function<void()> onOpenSettings, onClose;

    static constexpr const char* windowTitle = "Squalion: no audio device";

private:
    juce::Label text;
    juce::TextButton settingsButton { "Audio/MIDI Settings..." };
    juce::TextButton closeButton { "Close" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoAudioDeviceMessage)
};

} // namespace squalion::standalone
