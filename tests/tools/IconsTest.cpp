/*
 * Reads the committed Windows icon file, decodes each PNG entry and compares it pixel by pixel
 * with icons::drawAppIcon at that size, allowing a few levels of rounding; it then checks the
 * layout of the drawn mark at 32 pixels. A second test checks the installer side picture's size
 * and its regions by brightness. It also checks the BMP bytes that icons::encodeBmp makes from the
 * picture: header fields, row padding, and bottom-up rows in blue-green-red order.
 */
#include "IconArtwork.h"

#include <gtest/gtest.h>

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cstdlib>
#include <map>

// The application's icon and the installer's side picture, drawn by tools/icons: the committed
// Windows icon file must be that drawing, and the side picture a slice of the panel a Windows
// installer can show.

namespace squalion::test
{
namespace
{
    // The largest allowed difference per channel, in 0–255 levels, taken as rounding between
    // straight and premultiplied alpha.
    constexpr int roundingLevels = 4;

    // Reads the given number of bytes at offset, with the last one most significant. Example:
    // bytes 01 00 at offset 2 give 1. The caller must keep offset + bytes within data.
    std::uint32_t littleEndian (const juce::MemoryBlock& data, size_t offset, int bytes)
    {
        std::uint32_t value = 0;
        for (int i = bytes; --i >= 0;)
            value = (value << 8) | static_cast<std::uint8_t> (data[offset + static_cast<size_t> (i)]);
        return value;
    }

    /** The images of an icon file whose entries are PNGs, by width. */
    std::map<int, juce::Image> readPngIcon (const juce::File& file)
    {
        // An icon file starts with a reserved field, a type (1 for an icon) and an entry count,
        // each 2 bytes. 16-byte entries follow from byte 6, with each image's byte size at +8 and
        // its offset at +12. Entries that run past the file or don't decode are left out, and a
        // later entry of the same width replaces an earlier one. An unreadable file gives an empty
        // map.
        juce::MemoryBlock data;
        std::map<int, juce::Image> images;
        if (! file.loadFileAsData (data) || data.getSize() < 6 || littleEndian (data, 2, 2) != 1)
            return images;
        const auto count = littleEndian (data, 4, 2);
        for (size_t i = 0; i < count && 6 + 16 * (i + 1) <= data.getSize(); ++i)
        {
            const size_t entry = 6 + 16 * i;
            const auto size = littleEndian (data, entry + 8, 4), offset = littleEndian (data, entry + 12, 4);
            if (static_cast<size_t> (offset) + size > data.getSize())
                continue;
            const auto image = juce::ImageFileFormat::loadFrom (static_cast<const char*> (data.getData()) + offset, size);
            if (image.isValid())
                images[image.getWidth()] = image;
        }
        return images;
    }
} // namespace

TEST (AppIcon, TheWindowsIconFileHoldsTheLogoDrawingAtEverySize)
{
    const auto images = readPngIcon (juce::File (SQUALION_WINDOWS_ICON));
    // Equal counts together with the lookup per size below mean there is exactly one image for
    // each listed size.
    ASSERT_EQ (images.size(), std::size (icons::windowsIconSizes)) << "one PNG image per size (scripts/make-icons writes it)";

    for (const int size : icons::windowsIconSizes)
    {
        const auto found = images.find (size);
        ASSERT_NE (found, images.end()) << size << " pixels";
        const auto& stored = found->second;
        const auto drawn = icons::drawAppIcon (size);
        ASSERT_EQ (stored.getHeight(), size);

        // PNG keeps straight alpha and the drawing premultiplied alpha: edge pixels come back a
        // level or two off. A changed drawing moves many pixels by far more.
        int differing = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
            {
                const auto a = stored.getPixelAt (x, y), b = drawn.getPixelAt (x, y);
                const int alpha = std::abs (a.getAlpha() - b.getAlpha());
                // Colour is not compared where the stored pixel is nearly transparent, because
                // straight-alpha colour there keeps little precision.
                const int colour = a.getAlpha() < 16 ? 0
                                                     : std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                                                   std::abs (a.getBlue() - b.getBlue()) });
                // A pixel counts as differing when its alpha or any colour channel is off by more
                // than 4 levels.
                differing += alpha > roundingLevels || colour > roundingLevels ? 1 : 0;
            }
        EXPECT_EQ (differing, 0) << "pixels of the " << size << "-pixel icon that differ from the drawing: run scripts/make-icons";
    }

    // The mark reads: at 32 pixels, dark ink on a light plate, transparent corners.
    const auto icon = icons::drawAppIcon (32);
    EXPECT_EQ (icon.getPixelAt (0, 0).getAlpha(), 0) << "corner outside the rounded plate";
    int ink = 0, plate = 0;
    // The inner 24 × 24 square, 576 pixels, is split at brightness 0.35 into ink and plate.
    for (int y = 4; y < 28; ++y)
        for (int x = 4; x < 28; ++x)
            (icon.getPixelAt (x, y).getBrightness() < 0.35f ? ink : plate) += 1;
    EXPECT_GT (ink, 40) << "the mark's dark pixels";
    EXPECT_GT (plate, 200) << "the plate's light pixels";
}

TEST (InstallerSidePicture, IsA164By314SliceOfThePanelWithTheLogoAndAKnob)
{
    const auto picture = icons::drawInstallerSidePicture();
    ASSERT_EQ (picture.getWidth(), 164);
    ASSERT_EQ (picture.getHeight(), 314);

    // Averages brightness over a rectangle given as x, y, width, height. For example, {60, 250,
    // 100, 25} covers columns 60–159 and rows 250–274.
    const auto meanBrightness = [&picture] (juce::Rectangle<int> area)
    {
        float sum = 0.0f;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                sum += picture.getPixelAt (x, y).getBrightness();
        return sum / static_cast<float> (area.getWidth() * area.getHeight());
    };
    EXPECT_GT (meanBrightness ({ 60, 250, 100, 25 }), 0.55f) << "open brushed metal below the knob, not a dark fill";
    int ink = 0;
    // Counts dark pixels in a 38 × 28 box near the top left.
    for (int y = 22; y < 50; ++y)
        for (int x = 15; x < 53; ++x)
            ink += picture.getPixelAt (x, y).getBrightness() < 0.3f ? 1 : 0;
    EXPECT_GT (ink, 150) << "the logo's dark ink where the editor draws it";
    EXPECT_LT (meanBrightness ({ 78, 172, 8, 8 }), meanBrightness ({ 20, 172, 8, 8 })) << "a knob cap's shade left of the metal";

    const auto bmp = icons::encodeBmp (picture);
    ASSERT_GE (bmp.getSize(), static_cast<size_t> (54));
    EXPECT_EQ (bmp[0], 'B');
    EXPECT_EQ (bmp[1], 'M');
    EXPECT_EQ (littleEndian (bmp, 2, 4), bmp.getSize()) << "file size field";
    EXPECT_EQ (littleEndian (bmp, 18, 4), 164u) << "width";
    EXPECT_EQ (littleEndian (bmp, 22, 4), 314u) << "height, positive: rows bottom-up as the installer kit expects";
    EXPECT_EQ (littleEndian (bmp, 28, 2), 24u) << "bits per pixel";
    // Each row is 164 × 3 = 492 bytes, already a multiple of 4, so (492 + 3) & ~3 = 492. The file
    // is then 54 + 492 × 314 = 154542 bytes, where 54 is the 14-byte file header plus the 40-byte
    // info header.
    EXPECT_EQ (bmp.getSize(), static_cast<size_t> (54 + ((164 * 3 + 3) & ~3) * 314)) << "rows padded to 4 bytes";

    // The last row in the file is the picture's top row: blue, green, red.
    const size_t topRow = 54 + static_cast<size_t> (((164 * 3 + 3) & ~3) * 313);
    const auto topLeft = picture.getPixelAt (10, 0);
    EXPECT_EQ (static_cast<std::uint8_t> (bmp[topRow + 30]), topLeft.getBlue());
    EXPECT_EQ (static_cast<std::uint8_t> (bmp[topRow + 31]), topLeft.getGreen());
    EXPECT_EQ (static_cast<std::uint8_t> (bmp[topRow + 32]), topLeft.getRed());
}

} // namespace squalion::test
