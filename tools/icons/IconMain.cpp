// squalion-icons: draws the application icon, the product mark engraved on an aluminium plate
// like the editor's panel, at each size asked for, as OUTPUT_DIR/NxN.png; or the Windows
// installer's side picture, a slice of the panel, as a 24-bit BMP.
//
//   squalion-icons OUTPUT_DIR SIZE...            (SIZE in pixels, 16 to 1024)
//   squalion-icons --installer-side FILE.bmp
//
// Exit codes: 0 written, 1 a file could not be written, 2 the command line is wrong.

#include "IconArtwork.h"

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <iostream>

namespace
{
constexpr int minSize = 16, maxSize = 1024;

bool replaceWith (const juce::File& file, const void* data, size_t size)
{
    // Written beside the target and renamed, so a failed write leaves no half file.
    const juce::TemporaryFile temporary (file);
    return temporary.getFile().replaceWithData (data, size) && temporary.overwriteTargetFileWithTemporary();
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    juce::MemoryOutputStream png;
    return juce::PNGImageFormat().writeImageToStream (image, png) && replaceWith (file, png.getData(), png.getDataSize());
}

juce::File fileFromArgument (const char* argument)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (juce::CharPointer_UTF8 (argument)));
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;

    if (argc == 3 && juce::String (argv[1]) == "--installer-side")
    {
        const auto file = fileFromArgument (argv[2]);
        const auto bmp = squalion::icons::encodeBmp (squalion::icons::drawInstallerSidePicture());
        if (! replaceWith (file, bmp.getData(), bmp.getSize()))
        {
            std::cerr << "squalion-icons: cannot write " << file.getFullPathName() << std::endl;
            return 1;
        }
        return 0;
    }

    if (argc < 3 || juce::String (argv[1]).startsWith ("-"))
    {
        std::cerr << "usage: squalion-icons OUTPUT_DIR SIZE...\n       squalion-icons --installer-side FILE.bmp" << std::endl;
        return 2;
    }
    const auto folder = fileFromArgument (argv[1]);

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
        if (! writePng (squalion::icons::drawAppIcon (size), file))
        {
            std::cerr << "squalion-icons: cannot write " << file.getFullPathName() << std::endl;
            return 1;
        }
    }
    return 0;
}
