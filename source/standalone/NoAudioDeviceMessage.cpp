/*
 * Lays out a fixed explanation above a right-aligned row of two buttons, and hands each button's
 * click to onOpenSettings or onClose; a click does nothing while the owner has left that callback
 * empty.
 */
#include "NoAudioDeviceMessage.h"

namespace squalion::standalone
{

namespace
{
    constexpr int width = 460, height = 170, margin = 16, buttonHeight = 26, buttonGap = 8;

    const char* const explanation =
        "Squalion could not open an audio device, so you will hear nothing yet.\n\n"
        "Connect your audio interface, then choose it under Options > Audio/MIDI Settings. "
        "Squalion remembers the device you choose and opens it again at the next start.";
} // namespace

NoAudioDeviceMessage::NoAudioDeviceMessage()
{
    text.setText (explanation, juce::dontSendNotification);
    text.setJustificationType (juce::Justification::topLeft);
    text.setFont (text.getFont().withHeight (15.0f));
    addAndMakeVisible (text);

    settingsButton.onClick = [this]
    {
        if (onOpenSettings != nullptr)
            onOpenSettings();
    };
    closeButton.onClick = [this]
    {
        if (onClose != nullptr)
            onClose();
    };
    addAndMakeVisible (settingsButton);
    addAndMakeVisible (closeButton);

    setSize (width, height);
}

void NoAudioDeviceMessage::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void NoAudioDeviceMessage::resized()
{
    // At the starting width the row inside the 16-pixel margin is 428 wide: Close takes the right
    // 90, then a gap of 8, then the settings button 180, which leaves 150 empty at the left.
    auto area = getLocalBounds().reduced (margin);
    auto buttons = area.removeFromBottom (buttonHeight);
    closeButton.setBounds (buttons.removeFromRight (90));
    buttons.removeFromRight (buttonGap);
    settingsButton.setBounds (buttons.removeFromRight (180));
    // The label gets the rest of the area above the buttons, which is 170 - 32 - 26 - 8 = 104
    // pixels high at the starting size.
    area.removeFromBottom (buttonGap);
    text.setBounds (area);
}

} // namespace squalion::standalone
