/*
 * Draws the tools' artwork with the editor's own drawing code. The app icon is a square image
 * holding a gradient plate with a rim and the logo mark. The installer side picture is the
 * top-left of the editor's panel, with the header texts and a real knob component painted into the
 * image. encodeBmp turns any image into a block of 24-bit bottom-up BMP bytes. The functions share
 * only the colour and editor-size constants and keep no state between calls.
 */
#include "IconArtwork.h"

#include "ui/LogoMark.h"
#include "ui/Resources.h"
#include "ui/controls/MetalKnob.h"
#include "ui/theme/Palette.h"
#include "ui/theme/PanelFont.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace squalion::icons
{

namespace
{
    // The plate's brushed-aluminium light and shade, top to bottom, and its engraved rim.
    const juce::Colour plateTop { 0xffe6e6e2 };
    const juce::Colour plateBottom { 0xffa4a5a0 };
    const juce::Colour plateRim { 0xff5c5c58 };

    // The background is drawn at the editor's full size, so the 164-pixel picture shows a crop at
    // the editor's scale rather than the whole panel shrunk.
    constexpr float editorWidth = 900.0f, editorHeight = 406.0f;

    // Emits the low `bytes` bytes of value, least significant first; 54 written as 4 bytes gives
    // 0x36, 0, 0, 0.
    void writeLittleEndian (juce::MemoryOutputStream& out, juce::uint32 value, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            out.writeByte (static_cast<char> ((value >> (8 * i)) & 0xff));
    }
} // namespace

juce::Image drawAppIcon (int size)
{
    // Cleared to transparent, so the corners outside the rounded plate stay see-through.
    juce::Image image (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
    juce::Graphics g (image);

    const auto side = static_cast<float> (size);
    // A small margin as the hicolor icons have, and a rim at least one pixel wide.
    const auto rimWidth = juce::jmax (1.0f, side / 48.0f);
    // The inset adds half the rim because the stroke is centred on the outline and would otherwise
    // be clipped at the image edge; at 256 px that is 10.24 + 2.67 ≈ 12.9 px per side.
    const auto plate = juce::Rectangle<float> (side, side).reduced (side * 0.04f + rimWidth * 0.5f);
    const auto corner = side * 0.18f;

    g.setGradientFill (juce::ColourGradient (plateTop, 0.0f, plate.getY(), plateBottom, 0.0f, plate.getBottom(), false));
    g.fillRoundedRectangle (plate, corner);
    g.setColour (plateRim);
    g.drawRoundedRectangle (plate, corner, rimWidth);

    ui::LogoMark().draw (g, plate.reduced (side * 0.1f));
    return image;
}

juce::Image drawInstallerSidePicture()
{
    constexpr int w = installerSideWidth, h = installerSideHeight;
    // RGB without alpha, matching the 24-bit BMP; it is filled dark first so nothing is left
    // undefined outside the background.
    juce::Image image (juce::Image::RGB, w, h, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff2a2a2a));

    // The left edge of the editor's normal panel, at the editor's own scale: the header band,
    // the groove under it at y = 74, brushed metal below.
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    ui::drawImageCover (g, ui::backgroundImage (false), { 0.0f, 0.0f, editorWidth, editorHeight });
    g.setColour (juce::Colours::white.withAlpha (0.5f));
    g.fillRect (1.0f, 1.0f, static_cast<float> (w) - 2.0f, 2.0f);

    // Header, as the editor draws it.
    namespace theme = ui::theme;
    ui::LogoMark().draw (g, { 15.0f, 22.0f, 38.0f, 28.0f });
    theme::drawPanelText (g, "KORVANE", theme::panelFont (12.0f, theme::PanelFontWeight::heavy, 0.18f), theme::ink,
                          { 65.0f, 23.5f, 95.0f, 12.0f }, juce::Justification::centredLeft);
    theme::drawPanelText (g, "SQUALION", theme::panelFont (11.0f, theme::PanelFontWeight::bold, 0.14f), theme::ink,
                          { 65.0f, 37.5f, 95.0f, 11.0f }, juce::Justification::centredLeft);

    // The Feedback knob, turned well up, under its section caption.
    const auto width = static_cast<float> (w);
    theme::drawPanelText (g, "FEEDBACK", theme::panelFont (11.0f, theme::PanelFontWeight::bold, 0.22f), theme::ink,
                          { 0.0f, 97.0f, width, 12.0f }, juce::Justification::centred);
    // The knob needs a parameter to bind to. This local one, at 0.7 on a 0 to 1 range, exists only
    // for this drawing.
    juce::AudioParameterFloat amount (juce::ParameterID { "feedback_amount", 1 }, "Feedback Amount", 0.0f, 1.0f, 0.7f);
    ui::MetalKnob knob (amount, nullptr, "Amount", 84.0f, theme::tickDimLarge);
    // The knob spans the full picture width, and its height is 84 px plus 21 px below.
    knob.setBounds (0, 131, w, 84 + 21);
    {
        // Restores the origin after the knob is painted, so the caption below uses picture
        // coordinates.
        juce::Graphics::ScopedSaveState saved (g);
        g.setOrigin (knob.getPosition());
        knob.paintEntireComponent (g, false);
    }

    theme::drawPanelText (g, "GUITAR FEEDBACK", theme::panelFont (9.0f, theme::PanelFontWeight::regular, 0.18f), theme::ink,
                          { 0.0f, 282.0f, width, 10.0f }, juce::Justification::centred);
    return image;
}

juce::MemoryBlock encodeBmp (const juce::Image& image)
{
    const int w = image.getWidth(), h = image.getHeight();
    // Rows are padded to a multiple of 4 bytes: width 164 gives 492 bytes, already aligned, while
    // width 5 gives 15, rounded up to 16.
    const int rowBytes = (w * 3 + 3) & ~3;
    const auto pixelBytes = static_cast<juce::uint32> (rowBytes * h);
    // A 14-byte file header plus a 40-byte info header, so the pixel data starts at offset 54.
    constexpr juce::uint32 headerBytes = 14 + 40;

    juce::MemoryOutputStream out;
    out.write ("BM", 2);
    writeLittleEndian (out, headerBytes + pixelBytes, 4);
    // The two reserved 16-bit fields, both zero.
    writeLittleEndian (out, 0, 4);
    writeLittleEndian (out, headerBytes, 4);
    // BITMAPINFOHEADER: bottom-up rows, one plane, 24 bits, no compression, 72 dpi.
    writeLittleEndian (out, 40, 4);
    writeLittleEndian (out, static_cast<juce::uint32> (w), 4);
    writeLittleEndian (out, static_cast<juce::uint32> (h), 4);
    writeLittleEndian (out, 1, 2);
    writeLittleEndian (out, 24, 2);
    writeLittleEndian (out, 0, 4);
    writeLittleEndian (out, pixelBytes, 4);
    writeLittleEndian (out, 2835, 4);
    writeLittleEndian (out, 2835, 4);
    // Palette sizes are zero because a 24-bit image has no colour table.
    writeLittleEndian (out, 0, 4);
    writeLittleEndian (out, 0, 4);

    // A positive height in the header means rows are stored bottom to top, so the loop starts with
    // the last row.
    for (int y = h - 1; y >= 0; --y)
    {
        for (int x = 0; x < w; ++x)
        {
            const auto c = image.getPixelAt (x, y);
            // BMP stores each pixel as blue, green, red.
            out.writeByte (static_cast<char> (c.getBlue()));
            out.writeByte (static_cast<char> (c.getGreen()));
            out.writeByte (static_cast<char> (c.getRed()));
        }
        for (int pad = w * 3; pad < rowBytes; ++pad)
            out.writeByte (0);
    }
    return out.getMemoryBlock();
}

} // namespace squalion::icons
