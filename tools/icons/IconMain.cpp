// squalion-icons: draws the application icon, the product mark engraved on an aluminium plate
// like the editor's panel, at each size asked for, as OUTPUT_DIR/NxN.png.
//
//   squalion-icons OUTPUT_DIR SIZE...      (SIZE in pixels, 16 to 1024)
//
// The plate keeps the dark mark readable on light and dark desktop themes alike. Exit codes:
// 0 written, 1 a file could not be written, 2 the command line is wrong.

#include "ui/LogoMark.h"

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <iostream>

namespace
{
constexpr int minSize = 16, maxSize = 1024;

// The plate's brushed-aluminium light and shade, top to bottom, and its engraved rim.
const juce::Colour plateTop { 0xffe6e6e2 };
const juce::Colour plateBottom { 0xffa4a5a0 };
const juce::Colour plateRim { 0xff5c5c58 };

juce::Image drawIcon (int size)
{
    juce::Image image (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
    juce::Graphics g (image);

    const auto side = static_cast<float> (size);
    // A small margin as the hicolor icons have, and a rim at least one pixel wide.
    const auto rimWidth = juce::jmax (1.0f, side / 48.0f);
    const auto plate = juce::Rectangle<float> (side, side).reduced (side * 0.04f + rimWidth * 0.5f);
    const auto corner = side * 0.18f;

    g.setGradientFill (juce::ColourGradient (plateTop, 0.0f, plate.getY(), plateBottom, 0.0f, plate.getBottom(), false));
    g.fillRoundedRectangle (plate, corner);
    g.setColour (plateRim);
    g.drawRoundedRectangle (plate, corner, rimWidth);

    squalion::ui::LogoMark().draw (g, plate.reduced (side * 0.1f));
    return image;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (! out.openedOk())
        return false;
    juce::PNGImageFormat png;
    return png.writeImageToStream (image, out) && out.getStatus().wasOk();
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;

    if (argc < 3)
    {
        std::cerr << "usage: squalion-icons OUTPUT_DIR SIZE..." << std::endl;
        return 2;
    }
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (juce::CharPointer_UTF8 (argv[1])));

    juce::Array<int> sizes;
    for (int i = 2; i < argc; ++i)
    {
        const juce::String text (argv[i]);
        const int size = text.getIntValue();
        if (! text.containsOnly ("0123456789") || size < minSize || size > maxSize)
        {
            std::cerr << "squalion-icons: a size is a whole number of pixels from " << minSize << " to " << maxSize
                      << ", not '" << text << "'" << std::endl;
            return 2;
        }
        sizes.add (size);
    }

    if (! folder.createDirectory())
    {
        std::cerr << "squalion-icons: cannot make the folder " << folder.getFullPathName() << std::endl;
        return 1;
    }
    for (const int size : sizes)
    {
        const auto file = folder.getChildFile (juce::String (size) + "x" + juce::String (size) + ".png");
        if (! writePng (drawIcon (size), file))
        {
            std::cerr << "squalion-icons: cannot write " << file.getFullPathName() << std::endl;
            return 1;
        }
    }
    return 0;
}
