#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Mouse events, renders and saved images for the control tests.
namespace squalion::test
{

/** A mouse event on `component` at `position` (component coordinates), pressed at
    `downPosition`, as the framework would deliver it to the component's handlers. */
inline juce::MouseEvent makeMouseEvent (juce::Component& component,
                                        juce::Point<float> position,
                                        juce::Point<float> downPosition,
                                        int numberOfClicks = 1,
                                        juce::ModifierKeys modifiers = {})
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(),
                             position,
                             modifiers,
                             juce::MouseInputSource::defaultPressure,
                             juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation,
                             juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY,
                             &component,
                             &component,
                             now,
                             downPosition,
                             now,
                             numberOfClicks,
                             false);
}

/** The component's own painting, `scale` image pixels per pixel, on a transparent image or
    on the given background colour. */
inline juce::Image renderComponent (juce::Component& component, float scale = 1.0f,
                                    juce::Colour background = juce::Colours::transparentBlack)
{
    juce::Image image (juce::Image::ARGB,
                       juce::roundToInt (static_cast<float> (component.getWidth()) * scale),
                       juce::roundToInt (static_cast<float> (component.getHeight()) * scale),
                       true);
    juce::Graphics g (image);
    if (! background.isTransparent())
        g.fillAll (background);
    g.addTransform (juce::AffineTransform::scale (scale));
    component.paintEntireComponent (g, false);
    return image;
}

/** Writes the image as a PNG into the UI tests' artefact folder; true when written. */
inline bool saveArtefact (const juce::Image& image, const juce::String& fileName)
{
    const juce::File folder (SQUALION_TEST_ARTEFACTS_DIR);
    if (! folder.createDirectory())
        return false;

    const auto file = folder.getChildFile (fileName);
    file.deleteFile();
    juce::FileOutputStream stream (file);
    return stream.openedOk() && juce::PNGImageFormat().writeImageToStream (image, stream);
}

/** Mean of the red, green and blue channels, 0…255. */
inline float brightness (juce::Colour colour)
{
    return (static_cast<float> (colour.getRed()) + static_cast<float> (colour.getGreen()) + static_cast<float> (colour.getBlue())) / 3.0f;
}

} // namespace squalion::test
