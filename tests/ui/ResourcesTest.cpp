/*
 * Checks the embedded artwork and its drawing helpers against fixed numbers: lookup by name, PNG
 * headers, decoded formats and caching, the knob cap's disc and bevel, the brushed plates and
 * their grooves, cover-fitting into the editor, and the logo outline. Pixel probes reduce colour
 * to brightness and average it over patches, rows or columns. The groove tests then look for lines
 * much darker than the lines a few steps away on both sides. The tables embeddedImages and plates
 * hold the expected values that the tests loop over, so changed artwork means changed rows there.
 * Some tests also save PNGs for a person to inspect.
 */
#include "ui/Resources.h"
#include "ui/LogoMark.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

using namespace squalion::ui;

namespace
{
// Editor size in pixels; the renderedColumns in plates, the rendered groove row and the first
// cover cases all assume 900 × 406.
constexpr int editorWidth = 900;
constexpr int editorHeight = 406;

/** Writes the image as a PNG into the UI tests' artefact folder, for a human to look at. */
void saveArtefact (const juce::Image& image, const juce::String& fileName)
{
    // SQUALION_TEST_ARTEFACTS_DIR must be defined as a path string for this file to compile.
    const juce::File folder (SQUALION_TEST_ARTEFACTS_DIR);
    // An ASSERT inside a void helper returns only from the helper, not from the calling test,
    // though the failure is still recorded; createDirectory also succeeds when the folder already
    // exists.
    ASSERT_TRUE (folder.createDirectory()) << folder.getFullPathName();
    const auto file = folder.getChildFile (fileName);
    // Deleted first because a JUCE FileOutputStream appends to an existing file, which would leave
    // an old, longer PNG's bytes after the new one.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    ASSERT_TRUE (stream.openedOk() && juce::PNGImageFormat().writeImageToStream (image, stream))
        << file.getFullPathName();
}

// Unweighted mean of red, green and blue on the 0…255 scale; alpha is ignored, so on ARGB images
// this measures colour only.
float brightness (juce::Colour c)
{
    return static_cast<float> (c.getRed() + c.getGreen() + c.getBlue()) / 3.0f;
}

/** Mean brightness of the pixels of `image` inside `area`. */
float meanBrightness (const juce::Image& image, juce::Rectangle<int> area)
{
    // The area must be non-empty and lie inside the image: pixels are read without bounds checks
    // and the sum is divided by the area's pixel count.
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    double sum = 0.0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            sum += static_cast<double> (brightness (pixels.getPixelColour (x, y)));
    return static_cast<float> (sum / static_cast<double> (area.getWidth() * area.getHeight()));
}

// Per-channel counterpart of meanBrightness, each channel rounded to the nearest level; the
// three-argument Colour is opaque, so any alpha in the source is dropped.
juce::Colour meanColour (const juce::Image& image, juce::Rectangle<int> area)
{
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    double r = 0.0, g = 0.0, b = 0.0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = pixels.getPixelColour (x, y);
            r += c.getRed();
            g += c.getGreen();
            b += c.getBlue();
        }
    const auto n = static_cast<double> (area.getWidth() * area.getHeight());
    return juce::Colour (static_cast<juce::uint8> (std::lround (r / n)),
                         static_cast<juce::uint8> (std::lround (g / n)),
                         static_cast<juce::uint8> (std::lround (b / n)));
}

/** Mean brightness of every row (over the columns first…last) or of every column (over the
    rows first…last). */
std::vector<float> rowMeans (const juce::Image& image, int firstColumn, int lastColumn)
{
    // One entry per image row, so the vector is indexed by y; columns are inclusive, so 0…width−1
    // averages the full row.
    std::vector<float> means;
    for (int y = 0; y < image.getHeight(); ++y)
        means.push_back (meanBrightness (image, { firstColumn, y, lastColumn - firstColumn + 1, 1 }));
    return means;
}

// Column counterpart: one entry per x, averaged over the inclusive rows firstRow…lastRow; for
// example 10…grooveRow−10 samples only the header above the horizontal groove.
std::vector<float> columnMeans (const juce::Image& image, int firstRow, int lastRow)
{
    std::vector<float> means;
    for (int x = 0; x < image.getWidth(); ++x)
        means.push_back (meanBrightness (image, { x, firstRow, 1, lastRow - firstRow + 1 }));
    return means;
}

/** How much darker line i is than the darker of the lines `gap` away on either side: large
    only for a line cut into the plate, not for one beside a cut or a lit lip. */
float depthAt (const std::vector<float>& lines, int i, int gap)
{
    // Indices are unchecked; callers keep gap ≤ i < size − gap, as the loop in linesDeeperThan
    // does.
    const auto at = [&] (int k)
    { return lines[static_cast<std::size_t> (k)]; };
    // Example: neighbours at 170 and 180 with the line at 120 give min(170, 180) − 120 = 50, above
    // cutDepth; a line beside a groove has the groove as one neighbour, so the minimum is low and
    // the result small or negative.
    return std::min (at (i - gap), at (i + gap)) - at (i);
}

constexpr float cutDepth = 35.0f; // levels: the groove floor; its shaded wall stays shallower
constexpr float flatDepth = 10.0f; // levels: brushing alone never darkens a line this much

/** Lines in first…last (at least `gap` from either end) that are darker than their
    surroundings by more than `depth`, skipping those for which `skip` is true. */
std::vector<int> linesDeeperThan (const std::vector<float>& lines, int gap, float depth, const std::function<bool (int)>& skip = nullptr)
{
    // The loop starts at gap and stops gap before the end so both neighbours exist; hits come out
    // in ascending order, which lets the tests compare against sorted expected vectors directly.
    std::vector<int> found;
    for (int i = gap; i < static_cast<int> (lines.size()) - gap; ++i)
        if ((skip == nullptr || ! skip (i)) && depthAt (lines, i, gap) > depth)
            found.push_back (i);
    return found;
}

/** Index of the darkest line in first…last. */
int darkestIn (const std::vector<float>& lines, int first, int last)
{
    // The strict < keeps the earliest index on ties; first and last are inclusive and must be
    // valid indices.
    int best = first;
    for (int i = first; i <= last; ++i)
        if (lines[static_cast<std::size_t> (i)] < lines[static_cast<std::size_t> (best)])
            best = i;
    return best;
}

// Most significant byte first, as PNG stores header width and height; the cast to unsigned char
// keeps bytes of 0x80 and above from sign-extending.
std::uint32_t bigEndian32 (const char* bytes)
{
    const auto* b = reinterpret_cast<const unsigned char*> (bytes);
    return (std::uint32_t (b[0]) << 24) | (std::uint32_t (b[1]) << 16) | (std::uint32_t (b[2]) << 8) | std::uint32_t (b[3]);
}

juce::Image renderCover (const juce::Image& image, int width, int height)
{
    // Cleared RGB target of the requested size, drawn with high-quality resampling; the nested
    // block ends the Graphics context before the image is returned.
    juce::Image target (juce::Image::RGB, width, height, true);
    {
        // As the editor draws its background.
        juce::Graphics g (target);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        drawImageCover (g, image, target.getBounds().toFloat());
    }
    return target;
}

//==============================================================================
juce::Image normalPlate() { return backgroundImage (false); }
// Together with normalPlate, adapts backgroundImage's two variants to the argument-free accessor
// pointer in EmbeddedImage.
juce::Image advancedPlate() { return backgroundImage (true); }

// Expected facts about one embedded resource: lookup name, decoding accessor, pixel size, the
// colour-type byte in its PNG header and the JUCE format after decoding.
struct EmbeddedImage
{
    const char* name;
    juce::Image (*accessor)();
    int width, height;
    int pngColourType; // 2 = RGB, 6 = RGBA
    // RGB for both plates, ARGB for the knob, whose PNG carries alpha.
    juce::Image::PixelFormat decodedFormat;
};

// The lookup, decoding and caching tests each run over every row, so a new resource needs a row
// here.
const EmbeddedImage embeddedImages[] = {
    { "bg_png", normalPlate, 1553, 672, 2, juce::Image::RGB },
    { "bgadv_png", advancedPlate, 1800, 812, 2, juce::Image::RGB },
    { "knob_png", knobImage, 1024, 1024, 6, juce::Image::ARGB },
};

/** Where the plate's grooves are cut, and where they show once the plate is fitted into the
    editor. */
struct Plate
{
    // Chooses which backgroundImage variant the row describes and names the row in traces and
    // artefact files.
    bool advanced;
    int grooveRow; // first of the two rows of the horizontal groove
    // Source x positions, ascending, because linesDeeperThan returns hits in that order and the
    // test compares the vectors for equality.
    std::vector<int> grooveColumns;
    int grooveEnd; // about where the vertical grooves run out
    juce::Rectangle<int> middlePatch; // plain plate near the middle, clear of the grooves
    std::vector<int> renderedColumns; // the vertical grooves after fitting into the editor
};

// All numbers are source pixels except renderedColumns, which are editor pixels. The advanced
// plate shows at exactly half size, so 360…1440 halve to 180…720. The normal plate loses 32 source
// pixels on the left and scales by 900/1490, so 375 → (375 − 32) · 900/1490 ≈ 207.
const Plate plates[] = {
    { false, 122, { 375, 775, 1174 }, 648, { 790, 316, 40, 40 }, { 207, 449, 690 } },
    { true, 147, { 360, 720, 1080, 1440 }, 780, { 920, 386, 40, 40 }, { 180, 360, 540, 720 } },
};

juce::String plateName (const Plate& plate) { return plate.advanced ? "advanced" : "normal"; }
} // namespace

//==============================================================================
TEST (ResourcesLookup, NamesOutsideTheTableGiveNothing)
{
    // Null, empty, and names that differ from real ones by separator, suffix or letter case; each
    // must give a null pointer and a size of 0.
    const char* const names[] = { nullptr, "", "bg.png", "bg-adv.png", "knob", "BG_PNG" };
    for (const auto* name : names)
    {
        // Starts at −1 so the check proves that findResource writes 0, rather than leaving size
        // untouched.
        int size = -1;
        EXPECT_EQ (findResource (name, size), nullptr) << (name == nullptr ? "(null)" : name);
        EXPECT_EQ (size, 0) << "size reported for " << (name == nullptr ? "(null)" : name);
    }
}

TEST (ResourcesLookup, EachNameGivesAPngOfTheStatedSizeAndFormat)
{
    for (const auto& image : embeddedImages)
    {
        SCOPED_TRACE (image.name);
        int size = 0;
        const char* data = findResource (image.name, size);
        ASSERT_NE (data, nullptr);
        // 33 bytes is the 8-byte signature plus the 4-byte length, 4-byte type, 13 data bytes and
        // 4-byte CRC of the header chunk, enough for the reads up to offset 28 below.
        ASSERT_GT (size, 33) << "bytes: signature plus the header chunk at least";
        EXPECT_LT (size, 2'600'000) << "bytes: the artwork stays small enough to embed";

        // A group size of 0 gives unbroken lowercase hex with no spaces.
        EXPECT_EQ (juce::String::toHexString (data, 8, 0), "89504e470d0a1a0a") << "PNG signature";
        // Offsets follow the PNG layout: bytes 8–11 hold the first chunk's length and 12–15 its
        // type, then width at 16, height at 20, bit depth at 24, colour type at 25 and interlace
        // method at 28.
        EXPECT_EQ (juce::String (data + 12, 4), "IHDR") << "first chunk";
        EXPECT_EQ (bigEndian32 (data + 16), std::uint32_t (image.width)) << "header width";
        EXPECT_EQ (bigEndian32 (data + 20), std::uint32_t (image.height)) << "header height";
        EXPECT_EQ (int (data[24]), 8) << "bits per channel";
        EXPECT_EQ (int (data[25]), image.pngColourType) << "colour type (2 RGB, 6 RGBA)";
        EXPECT_EQ (int (data[28]), 0) << "interlace method (0 none)";
    }
}

TEST (ResourcesImages, AccessorsDecodeToTheStatedSizeAndPixelFormat)
{
    for (const auto& expected : embeddedImages)
    {
        SCOPED_TRACE (expected.name);
        // Each accessor is called with no arguments and must return a valid image of the table's
        // size and format.
        const auto image = expected.accessor();
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), expected.width) << "decoded width";
        EXPECT_EQ (image.getHeight(), expected.height) << "decoded height";
        EXPECT_EQ (image.getFormat(), expected.decodedFormat) << "RGB for the plates, ARGB for the cap";
    }
}

TEST (ResourcesImages, RepeatedRequestsReuseTheDecodedImage)
{
    for (const auto& expected : embeddedImages)
        EXPECT_TRUE (expected.accessor() == expected.accessor()) << expected.name << " decoded twice";
}

//==============================================================================
TEST (ResourcesKnobCap, DiscOf922PixelsIsOpaqueAndEverythingOutsideIsTransparent)
{
    // Each pixel centre is classed by its distance from (512, 512). Closer than radius − 0.5 it
    // must be opaque; beyond radius + 0.5 it must be transparent; the one-pixel band between may
    // be partly covered.
    const auto image = knobImage();
    ASSERT_TRUE (image.isValid());

    // Pixel centres closer than half a pixel to the edge may be partly covered.
    constexpr float radius = 461.0f, centre = 512.0f;
    // leftmost and rightmost start outside the image, so a middle row with no covered pixel gives
    // a width of −1024 and fails the width check.
    int clearInside = 0, coveredOutside = 0, leftmost = image.getWidth(), rightmost = -1;
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto alpha = pixels.getPixelColour (x, y).getAlpha();
            // Adding 0.5 measures from the pixel centre; 512 is the boundary between columns 511
            // and 512, the exact middle of the 1024-pixel image.
            const float distance = std::hypot (static_cast<float> (x) + 0.5f - centre, static_cast<float> (y) + 0.5f - centre);
            if (distance < radius - 0.5f && alpha != 255)
                ++clearInside;
            if (distance > radius + 0.5f && alpha != 0)
                ++coveredOutside;
            if (y == 512 && alpha != 0)
            {
                leftmost = std::min (leftmost, x);
                rightmost = std::max (rightmost, x);
            }
        }

    EXPECT_EQ (clearInside, 0) << "pixels inside the disc that are not fully opaque";
    EXPECT_EQ (coveredOutside, 0) << "pixels outside the disc that are not fully transparent";
    EXPECT_EQ (rightmost - leftmost + 1, 922) << "disc width along the middle row";
    // A 922-pixel span starting at 51 ends at column 972, leaving 1023 − 972 = 51 transparent
    // pixels on the right as well.
    EXPECT_EQ (leftmost, 51) << "disc centred: 51 transparent pixels on either side";

    // The cap as the knob shows it: reduced and on the panel.
    juce::Image preview (juce::Image::RGB, 256, 256, true);
    {
        // The preview is drawn at a quarter of the cap's size over an opaque fill, only for the
        // saved knob-cap-256.png; nothing on it is asserted.
        juce::Graphics g (preview);
        g.fillAll (juce::Colour (0xffa8a8a2));
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (image, preview.getBounds().toFloat());
    }
    saveArtefact (preview, "knob-cap-256.png");
}

TEST (ResourcesKnobCap, RimIsLitTopLeftAndShadedBottomRight)
{
    const auto image = knobImage();
    ASSERT_TRUE (image.isValid());
    // Patches on the bevel, 8 pixels inside the edge, on the diagonal through the centre.
    const float offset = (461.0f - 8.0f) / std::sqrt (2.0f);
    // offset = (461 − 8)/√2 ≈ 320.3, so the patches sit near (192, 192) and (832, 832) on the 45°
    // diagonal; patchAt covers rounded x − 2 … x + 1, a 4 × 4 square.
    const auto patchAt = [] (float x, float y)
    { return juce::Rectangle<int> (juce::roundToInt (x) - 2, juce::roundToInt (y) - 2, 4, 4); };
    const float topLeft = meanBrightness (image, patchAt (512.0f - offset, 512.0f - offset));
    const float bottomRight = meanBrightness (image, patchAt (512.0f + offset, 512.0f + offset));
    // brightness ignores alpha, but both patches lie well inside the opaque disc, so the
    // comparison is of colour alone.
    EXPECT_GT (topLeft - bottomRight, 60.0f) << "bevel brightness difference, light from the top left";
}

//==============================================================================
TEST (ResourcesBackground, PlateIsLitFromTheTopLeft)
{
    for (const auto& plate : plates)
    {
        SCOPED_TRACE (plateName (plate));
        const auto image = backgroundImage (plate.advanced);
        ASSERT_TRUE (image.isValid());

        struct Patch
        {
            juce::Rectangle<int> area;
            juce::Colour colour;
        };
        // Corner patches are inset 2 pixels, with the bottom-right one placed from the image size
        // so it fits both plates; the patches must match their colours and grow strictly darker in
        // this order.
        const Patch patches[] = {
            { { 2, 2, 24, 24 }, juce::Colour (224, 220, 214) },
            { plate.middlePatch, juce::Colour (167, 168, 162) },
            { { image.getWidth() - 26, image.getHeight() - 26, 24, 24 }, juce::Colour (123, 122, 117) },
        };
        constexpr int tolerance = 10; // levels per channel: brushing varies the plate a little

        // 256 exceeds any brightness, so the first patch always passes the falling check and only
        // later patches are compared.
        float previous = 256.0f;
        for (const auto& patch : patches)
        {
            const auto c = meanColour (image, patch.area);
            EXPECT_NEAR (c.getRed(), patch.colour.getRed(), tolerance) << "red at " << patch.area.toString();
            EXPECT_NEAR (c.getGreen(), patch.colour.getGreen(), tolerance) << "green at " << patch.area.toString();
            EXPECT_NEAR (c.getBlue(), patch.colour.getBlue(), tolerance) << "blue at " << patch.area.toString();
            EXPECT_LT (brightness (c), previous) << "brightness falls towards the bottom right at " << patch.area.toString();
            previous = brightness (c);
        }
    }
}

TEST (ResourcesBackground, BrushingVariesAlongRowsAndMoreAcrossThem)
{
    // Horizontal brushing: neighbours within a row are alike, neighbours in a column differ.
    for (const auto& plate : plates)
    {
        SCOPED_TRACE (plateName (plate));
        const auto image = backgroundImage (plate.advanced);
        ASSERT_TRUE (image.isValid());
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        // Each sample compares a pixel with its right neighbour and with the one below; x + 1
        // reaches 700 and y + 1 reaches 400, inside both plates, and n ends at 200 × 300 = 60 000.
        double alongRows = 0.0, acrossRows = 0.0;
        int n = 0;
        // Rows 200…400, columns 400…700: plain plate between the grooves of both layouts.
        for (int y = 200; y < 400; ++y)
            for (int x = 400; x < 700; ++x, ++n)
            {
                const float here = brightness (pixels.getPixelColour (x, y));
                alongRows += static_cast<double> (std::abs (brightness (pixels.getPixelColour (x + 1, y)) - here));
                acrossRows += static_cast<double> (std::abs (brightness (pixels.getPixelColour (x, y + 1)) - here));
            }
        const auto along = static_cast<float> (alongRows / n), across = static_cast<float> (acrossRows / n);
        // Steps across rows must exceed 1.5 times the steps along rows, and must lie between 1.5
        // and 12 levels.
        EXPECT_GT (across, 1.5f * along) << "mean step between rows vs. along a row";
        EXPECT_GT (across, 1.5f) << "levels: the brushing is visible, not a flat fill";
        EXPECT_LT (across, 12.0f) << "levels: the brushing is subtle, not noise";
    }
}

TEST (ResourcesBackground, HorizontalGrooveIsCutExactlyAtItsTwoRows)
{
    for (const auto& plate : plates)
    {
        SCOPED_TRACE (plateName (plate));
        const auto image = backgroundImage (plate.advanced);
        ASSERT_TRUE (image.isValid());
        const auto rows = rowMeans (image, 0, image.getWidth() - 1);

        // With gap 4, only the two groove rows may dip more than 35 levels below both rows four
        // away; for the normal plate that is exactly {122, 123}.
        EXPECT_EQ (linesDeeperThan (rows, 4, cutDepth), (std::vector<int> { plate.grooveRow, plate.grooveRow + 1 }))
            << "rows cut into the plate";
        // grooveRow + 2 is the lip just below the groove and must be over 20 levels brighter than
        // grooveRow + 6, which is plain plate.
        EXPECT_GT (rows[size_t (plate.grooveRow + 2)], rows[size_t (plate.grooveRow + 6)] + 20.0f)
            << "the row under the groove is its lit lip";

        // Rows grooveRow − 2 … grooveRow + 3, the groove with its walls and lip, are skipped so
        // that every other row must dip by less than 10 levels.
        const auto nearGroove = [&] (int y)
        { return y >= plate.grooveRow - 2 && y <= plate.grooveRow + 3; };
        EXPECT_EQ (linesDeeperThan (rows, 4, flatDepth, nearGroove), std::vector<int>())
            << "rows away from the groove that are noticeably darker than their neighbours";
    }
}

TEST (ResourcesBackground, VerticalGroovesAreCutExactlyAtTheirColumnsBelowTheHeader)
{
    for (const auto& plate : plates)
    {
        SCOPED_TRACE (plateName (plate));
        const auto image = backgroundImage (plate.advanced);
        ASSERT_TRUE (image.isValid());
        // body spans from 4 rows under the horizontal groove to 10 rows above the groove end;
        // header stops 10 rows above the horizontal groove; below starts 8 rows past the end and
        // stops 4 rows before the bottom.
        const auto body = columnMeans (image, plate.grooveRow + 4, plate.grooveEnd - 10);
        const auto header = columnMeans (image, 10, plate.grooveRow - 10);
        const auto below = columnMeans (image, plate.grooveEnd + 8, image.getHeight() - 4);

        for (const int column : plate.grooveColumns)
        {
            // The listed column must be the darkest within ±8; its right neighbour, the lip, must
            // be over 20 levels brighter than column + 4; and in header and below it must dip by
            // less than flatDepth.
            EXPECT_EQ (darkestIn (body, column - 8, column + 8), column) << "darkest column near " << column;
            EXPECT_GT (body[size_t (column + 1)], body[size_t (column + 4)] + 20.0f) << "lit lip right of " << column;
            EXPECT_LT (depthAt (header, column, 4), flatDepth) << "the groove at " << column << " stays below the header";
            EXPECT_LT (depthAt (below, column, 4), flatDepth) << "the groove at " << column << " has run out";
        }

        // Columns within 2 of any groove, the groove and its walls, are left out of the flat
        // check.
        const auto isGrooveOrWall = [&] (int x)
        {
            for (const int column : plate.grooveColumns)
                if (std::abs (x - column) <= 2)
                    return true;
            return false;
        };
        // Exactly the listed columns, in ascending order, may dip by more than cutDepth in the
        // body.
        EXPECT_EQ (linesDeeperThan (body, 4, cutDepth), plate.grooveColumns) << "columns cut into the plate";
        EXPECT_EQ (linesDeeperThan (body, 4, flatDepth, isGrooveOrWall), std::vector<int>())
            << "columns away from the grooves that are noticeably darker than their neighbours";
    }
}

TEST (ResourcesBackground, GroovesRunOutNearTheirStatedEnd)
{
    for (const auto& plate : plates)
    {
        SCOPED_TRACE (plateName (plate));
        const auto image = backgroundImage (plate.advanced);
        ASSERT_TRUE (image.isValid());
        // Two bands of 9 rows, grooveEnd − 12 … −4 and grooveEnd + 4 … +12; the 7 rows around
        // grooveEnd are left out, so the stated end only has to be right to within about 4 rows.
        const auto justAbove = columnMeans (image, plate.grooveEnd - 12, plate.grooveEnd - 4);
        const auto justBelow = columnMeans (image, plate.grooveEnd + 4, plate.grooveEnd + 12);
        for (const int column : plate.grooveColumns)
        {
            EXPECT_GT (depthAt (justAbove, column, 4), cutDepth) << "groove at " << column << " a few rows above its end";
            EXPECT_LT (depthAt (justBelow, column, 4), flatDepth) << "groove at " << column << " a few rows below its end";
        }
    }
}

TEST (ResourcesBackground, FittedIntoTheEditorTheGroovesLieOnTheColumnBoundaries)
{
    for (const auto& plate : plates)
    {
        SCOPED_TRACE (plateName (plate));
        // Fitted as the editor fits it, at 900 × 406, and saved to the artefact folder for
        // inspection.
        const auto rendered = renderCover (backgroundImage (plate.advanced), editorWidth, editorHeight);
        saveArtefact (rendered, "background-" + plateName (plate) + "-900x406.png");

        const auto rows = rowMeans (rendered, 0, editorWidth - 1);
        // Rows 60…90 bracket the rendered horizontal groove, which must be darkest at row 74 ± 1
        // for both plates: 147 at half scale gives 73.5, and 122 · 406/672 gives about 73.7.
        EXPECT_NEAR (darkestIn (rows, 60, 90), 74, 1) << "rendered row of the horizontal groove";

        // Columns are averaged over rendered rows 90…360, under the horizontal groove; each
        // expected x is searched within ±8 and must be found within 1 pixel.
        const auto columns = columnMeans (rendered, 90, 360);
        for (const int x : plate.renderedColumns)
            EXPECT_NEAR (darkestIn (columns, x - 8, x + 8), x, 1) << "rendered column of the groove expected at " << x;
    }
}

//==============================================================================
TEST (ResourcesCoverDrawing, SourceRectangleCoversTheAreaCentreCropped)
{
    struct Case
    {
        int imageWidth, imageHeight;
        juce::Rectangle<float> area;
        juce::Rectangle<int> source;
        const char* what;
    };
    // The expectations follow cover scaling. For the normal plate the scale is max(900/1553,
    // 406/672) = 406/672, so the source is 900 · 672/406 ≈ 1490 wide and the trim on each side is
    // about 31.5, given as 32. For the tall case, 1000 × 500 into 100 × 200 keeps the full height,
    // so the width is 500 · 100/200 = 250, centred at x = 375.
    const Case cases[] = {
        { 1553, 672, { 0, 0, 900, 406 }, { 32, 0, 1490, 672 }, "normal plate in the editor: sides trimmed" },
        { 1800, 812, { 0, 0, 900, 406 }, { 0, 0, 1800, 812 }, "advanced plate in the editor: exactly half size" },
        { 1553, 672, { 15, 22, 900, 406 }, { 32, 0, 1490, 672 }, "the area's position does not matter" },
        { 1000, 500, { 10, 20, 100, 200 }, { 375, 0, 250, 500 }, "tall area: full height, middle quarter" },
        { 1000, 500, { 0, 0, 400, 100 }, { 0, 125, 1000, 250 }, "wide area: full width, middle half" },
        { 100, 100, { 0, 0, 400, 400 }, { 0, 0, 100, 100 }, "enlarged: the whole image" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (coverSourceRectangle (c.imageWidth, c.imageHeight, c.area), c.source) << c.what;
}

TEST (ResourcesCoverDrawing, SourceRectangleIsWhatAppearsInTheArea)
{
    // An 8 × 8 image of 2 × 2 blocks, each its own colour, drawn into a 4 × 2 strip: scale 0.5,
    // the middle four rows (blocks 1 and 2 of each column) fill it, one block per pixel.
    juce::Image source (juce::Image::RGB, 8, 8, false);
    // Red encodes the block column and green the block row, 20…170 in steps of 50, so each 2 × 2
    // block has its own colour; blue is a constant 90 and goes unchecked.
    const auto blockColour = [] (int bx, int by)
    { return juce::Colour (static_cast<juce::uint8> (50 * bx + 20), static_cast<juce::uint8> (50 * by + 20), 90); };
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            source.setPixelAt (x, y, blockColour (x / 2, y / 2));

    // The cover scale is max(4/8, 2/8) = 0.5, so 8 × 4 source pixels are used, rows 2…5, which are
    // block rows 1 and 2; target pixel (x, y) should show block (x, y + 1).
    juce::Image target (juce::Image::RGB, 4, 2, true);
    {
        juce::Graphics g (target);
        // Low-quality resampling, so each target pixel is taken from its own block instead of
        // being smoothed across block boundaries.
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        drawImageCover (g, source, { 0.0f, 0.0f, 4.0f, 2.0f });
    }

    // The renderer blends the last source pixel at an image edge very slightly; a few levels.
    constexpr int tolerance = 3;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
        {
            const auto got = target.getPixelAt (x, y), want = blockColour (x, y + 1);
            EXPECT_NEAR (got.getRed(), want.getRed(), tolerance) << "red of target pixel " << x << ", " << y;
            EXPECT_NEAR (got.getGreen(), want.getGreen(), tolerance) << "green of target pixel " << x << ", " << y;
        }
}

TEST (ResourcesCoverDrawing, NullImageOrEmptyAreaDrawsNothing)
{
    const auto plate = backgroundImage (false);
    ASSERT_TRUE (plate.isValid());
    struct Case
    {
        juce::Image image;
        juce::Rectangle<float> area;
        const char* what;
    };
    // Every case, including a negative width, must leave all 64 × 32 pixels of the filled target
    // untouched.
    const Case cases[] = {
        { juce::Image(), { 0, 0, 64, 32 }, "null image" },
        { plate, { 0, 0, 0, 32 }, "zero width" },
        { plate, { 0, 0, 64, 0 }, "zero height" },
        { plate, { 10, 10, -5, 20 }, "negative width" },
    };
    const juce::Colour fill (0xff123456);
    for (const auto& c : cases)
    {
        juce::Image target (juce::Image::RGB, 64, 32, false);
        // The target is created uninitialised, then cleared to fill, so changed counts exactly the
        // pixels that no longer equal that colour.
        target.clear (target.getBounds(), fill);
        {
            juce::Graphics g (target);
            drawImageCover (g, c.image, c.area);
        }
        int changed = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x)
                changed += target.getPixelAt (x, y) != fill ? 1 : 0;
        EXPECT_EQ (changed, 0) << "pixels changed: " << c.what;
    }
}

//==============================================================================
namespace
{
// Walks every path element, returning the number of startNewSubPath elements and setting closed to
// the number of closePath elements.
int countSubPaths (const juce::Path& path, int& closed)
{
    int started = 0;
    closed = 0;
    juce::Path::Iterator it (path);
    while (it.next())
    {
        started += it.elementType == juce::Path::Iterator::startNewSubPath ? 1 : 0;
        closed += it.elementType == juce::Path::Iterator::closePath ? 1 : 0;
    }
    return started;
}

/** Bounds of the outline itself (its control points may lie outside it). */
juce::Rectangle<float> curveBounds (const juce::Path& path)
{
    // Flattening with the identity transform and a tolerance of 0.01 turns the curves into short
    // lines, so the extremes of the line ends follow the outline closely.
    juce::PathFlatteningIterator it (path, {}, 0.01f);
    float left = 1.0e9f, top = 1.0e9f, right = -1.0e9f, bottom = -1.0e9f;
    while (it.next())
    {
        left = std::min ({ left, it.x1, it.x2 });
        right = std::max ({ right, it.x1, it.x2 });
        top = std::min ({ top, it.y1, it.y2 });
        bottom = std::max ({ bottom, it.y1, it.y2 });
    }
    return juce::Rectangle<float>::leftTopRightBottom (left, top, right, bottom);
}

/** Bounds of the pixels with any coverage. */
juce::Rectangle<int> inkBounds (const juce::Image& image)
{
    // Tracks inclusive pixel indices; the returned rectangle is exclusive on the right and bottom,
    // hence the +1, and is empty when no pixel has any alpha.
    int left = image.getWidth(), top = image.getHeight(), right = -1, bottom = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
            {
                left = std::min (left, x);
                right = std::max (right, x);
                top = std::min (top, y);
                bottom = std::max (bottom, y);
            }
    return right < 0 ? juce::Rectangle<int>() : juce::Rectangle<int>::leftTopRightBottom (left, top, right + 1, bottom + 1);
}
} // namespace

TEST (LogoMark, OutlinesAreTwoClosedFiguresInTheDesignBox)
{
    // Each of the two paths must be a single subpath that is closed once; the union of their
    // bounds must span about 102…1091 by 88…841 design units, within ±3.
    const LogoMark logo;
    for (const auto* path : { &logo.outerPath, &logo.innerPath })
    {
        int closed = 0;
        EXPECT_EQ (countSubPaths (*path, closed), 1) << "outlines per path";
        EXPECT_EQ (closed, 1) << "closed outlines per path";
    }

    const auto outer = curveBounds (logo.outerPath), inner = curveBounds (logo.innerPath);
    const auto both = outer.getUnion (inner);
    EXPECT_NEAR (both.getX(), 102.0f, 3.0f) << "left of the mark, design units";
    EXPECT_NEAR (both.getRight(), 1091.0f, 3.0f) << "right of the mark, design units";
    EXPECT_NEAR (both.getY(), 88.0f, 3.0f) << "top of the mark, design units";
    EXPECT_NEAR (both.getBottom(), 841.0f, 3.0f) << "bottom of the mark, design units";

    // The inner figure's bounding area must be under half the outer's, its top must lie below the
    // outer's vertical centre, and it must sit within the outer's horizontal extent.
    EXPECT_LT (inner.getWidth() * inner.getHeight(), 0.5f * outer.getWidth() * outer.getHeight()) << "inner figure is the smaller";
    EXPECT_GT (inner.getY(), outer.getCentreY()) << "inner figure lies below the upper part of the outer";
    EXPECT_GE (inner.getX(), outer.getX()) << "inner figure is nested within the outer's width (left)";
    EXPECT_LE (inner.getRight(), outer.getRight()) << "inner figure is nested within the outer's width (right)";
}

TEST (LogoMark, ScalesToFitAndCentresInTheArea)
{
    struct Case
    {
        juce::Rectangle<float> area;
        float scale; // design units to pixels
        const char* what;
    };
    // The expected scale is the smaller of width/1207 and height/880, the design box; for the
    // editor's 38 × 28 rectangle, min(0.0315, 0.0318) makes it limited by the width.
    const Case cases[] = {
        { { 0, 0, 100, 28 }, 28.0f / 880.0f, "wide: limited by the height, centred horizontally" },
        { { 0, 0, 28, 100 }, 28.0f / 1207.0f, "tall: limited by the width, centred vertically" },
        { { 15, 22, 38, 28 }, 38.0f / 1207.0f, "the editor's logo rectangle" },
    };
    constexpr float zoom = 4.0f; // image pixels per pixel
    constexpr float tolerance = 0.5f; // pixels: antialiasing reaches into the next image pixel

    const LogoMark logo;
    const auto design = curveBounds (logo.outerPath).getUnion (curveBounds (logo.innerPath));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The image reaches from the origin to the area's bottom-right corner at 4×, so ink
        // positions map straight back to area coordinates.
        const int w = juce::roundToInt (c.area.getRight() * zoom), h = juce::roundToInt (c.area.getBottom() * zoom);
        juce::Image image (juce::Image::ARGB, w, h, true);
        {
            juce::Graphics g (image);
            // Scaling the context rather than the area renders the logo at four times the
            // resolution while draw still receives the unscaled area.
            g.addTransform (juce::AffineTransform::scale (zoom));
            logo.draw (g, c.area);
        }
        // Dividing by zoom converts the ink bounds to area units, in which the tolerance of 0.5 is
        // two image pixels.
        const auto ink = inkBounds (image).toFloat() / zoom;

        // The 1207 × 880 box is centred in the area; the highlight adds one pixel below.
        const float left = c.area.getX() + (c.area.getWidth() - 1207.0f * c.scale) * 0.5f;
        // Example, wide case: scale 28/880 makes the box 1207 · 0.0318 ≈ 38.4 wide, so left = (100
        // − 38.4)/2 ≈ 30.8 and top = 0.
        const float top = c.area.getY() + (c.area.getHeight() - 880.0f * c.scale) * 0.5f;
        EXPECT_NEAR (ink.getX(), left + design.getX() * c.scale, tolerance) << "left edge of the ink";
        EXPECT_NEAR (ink.getRight(), left + design.getRight() * c.scale, tolerance) << "right edge of the ink";
        EXPECT_NEAR (ink.getY(), top + design.getY() * c.scale, tolerance) << "top edge of the ink";
        EXPECT_NEAR (ink.getBottom(), top + design.getBottom() * c.scale + 1.0f, tolerance) << "bottom edge with the highlight";
    }
}

TEST (LogoMark, InkIsDarkWithALightEdgeOnePixelBelow)
{
    const LogoMark logo;
    constexpr float zoom = 4.0f;
    const juce::Colour plate (0xffa8a8a2);
    // An opaque plate fill under the logo, so both ink and highlight show as colour changes rather
    // than as alpha.
    juce::Image image (juce::Image::RGB, juce::roundToInt (100 * zoom), juce::roundToInt (28 * zoom), false);
    {
        juce::Graphics g (image);
        g.fillAll (plate);
        g.addTransform (juce::AffineTransform::scale (zoom));
        logo.draw (g, { 0.0f, 0.0f, 100.0f, 28.0f });
    }
    saveArtefact (image, "logo-100x28-at-4x.png");

    // Exact equality counts only pixels where the ink appears unblended; antialiased edges mix
    // with the plate and are not counted.
    const juce::Colour ink (0xff2a2a28);
    int inked = 0, lit = 0, litWithoutInkAbove = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            inked += c == ink ? 1 : 0;
            // A pixel counts as lit when it is over 20 levels brighter than the plate.
            if (brightness (c) > brightness (plate) + 20.0f)
            {
                ++lit;
                // The highlight is the mark moved down by one pixel (4 image pixels here).
                const int above = y - juce::roundToInt (zoom);
                // A lit pixel is counted as stray when the pixel four rows above is off the image
                // or no darker than the plate, that is, when no ink lies above it.
                litWithoutInkAbove += above < 0 || brightness (image.getPixelAt (x, above)) >= brightness (plate) ? 1 : 0;
            }
        }
    EXPECT_GT (inked, 2000) << "image pixels in the exact ink colour 0xff2a2a28";
    EXPECT_GT (lit, 100) << "image pixels lightened by the highlight";
    EXPECT_EQ (litWithoutInkAbove, 0) << "highlight pixels not directly below the mark";
}
