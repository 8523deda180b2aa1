/*
 * Checks the panel typography and the panel look-and-feel. The pure choosers choosePanelFamily and
 * chooseHeavyFace are fed made-up lists of installed families and styles. panelFamilyName,
 * heavyFace and panelFont are checked against the machine's own typeface list. Text, menu and
 * tooltip drawing are verified by rendering into transparent ARGB images and counting pixels near
 * an expected colour with the helpers below. Colour ids are read back from a PanelLookAndFeel and
 * compared either with fixed ARGB values or with a plain LookAndFeel_V4, so ids outside the list
 * must keep the framework defaults.
 */
#include "ui/theme/PanelFont.h"
#include "ui/theme/PanelLookAndFeel.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <vector>

using namespace squalion::ui::theme;

namespace
{
// Passed as the fallback family. The choosers must return it unchanged when no candidate matches,
// so its text only needs to differ from every candidate name.
constexpr const char* defaultSans = "<Sans-Serif>";

// Keeps the given order, so each case controls list order. An empty initializer list gives an
// empty array.
juce::StringArray names (std::initializer_list<const char*> list)
{
    juce::StringArray result;

    for (const auto* name : list)
        result.add (name);

    return result;
}

// Largest absolute difference over red, green and blue, with alpha ignored. For example,
// 0xffff0000 against 0xfff00a00 gives max (15, 10, 0) = 15.
int channelDistance (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()),
                       std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()) });
}

// Counts every pixel whose channelDistance to the colour is at most the tolerance, so pixels
// blended far from the colour are left out.
int countPixelsNear (const juce::Image& image, juce::Colour colour, int tolerance)
{
    int count = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (channelDistance (image.getPixelAt (x, y), colour) <= tolerance)
                ++count;

    return count;
}

// Any alpha above zero counts, so even faint drawing on an image created cleared to transparent
// shows up.
int countNonTransparentPixels (const juce::Image& image)
{
    int count = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                ++count;

    return count;
}
} // namespace

// Judging by the cases, the match is exact and case-sensitive, and the candidates' own order
// decides rather than the installed list's: Helvetica Neue beats Helvetica, which beats Arial.
TEST (PanelFont, FamilyIsTheFirstInstalledCandidateMatchedExactly)
{
    // One table row: a label printed on failure, the installed families handed to the chooser, and
    // the family it must return.
    struct Case
    {
        const char* what;
        juce::StringArray installed;
        const char* expected;
    };

    const std::vector<Case> cases {
        { "Helvetica without Helvetica Neue", names ({ "DejaVu Sans", "Helvetica" }), "Helvetica" },
        { "only Arial", names ({ "Arial", "DejaVu Sans" }), "Arial" },
        { "all three: Helvetica Neue first", names ({ "Arial", "Helvetica", "Helvetica Neue" }), "Helvetica Neue" },
        { "candidate order beats list order", names ({ "Arial", "Helvetica" }), "Helvetica" },
        { "none installed", names ({ "DejaVu Sans", "Liberation Serif" }), defaultSans },
        { "empty list", names ({}), defaultSans },
        { "other letter case only", names ({ "helvetica", "ARIAL", "Helvetica neue" }), defaultSans },
    };

    // The label is streamed after the assertion, so a failing row names itself.
    for (const auto& c : cases)
        EXPECT_EQ (choosePanelFamily (c.installed, defaultSans), juce::String (c.expected)) << c.what;
}

// Arial Black, when installed under exactly that name, replaces the family and keeps style
// Regular. Otherwise the family stays, and the style is the first of Black or Heavy that the
// family offers with exact case, else Bold, even when no styles are known.
TEST (PanelFont, HeavyFacePrefersArialBlackThenBlackThenHeavyThenBold)
{
    struct Case
    {
        const char* what;
        juce::StringArray installed;
        const char* family;
        juce::StringArray styles;
        const char* expectedFamily;
        const char* expectedStyle;
    };

    const std::vector<Case> cases {
        { "Arial Black installed, whatever the family", names ({ "Helvetica", "Arial Black" }), "Helvetica", names ({ "Regular", "Black" }), "Arial Black", "Regular" },
        { "Black and Heavy offered", names ({ "Helvetica" }), "Helvetica", names ({ "Regular", "Heavy", "Black" }), "Helvetica", "Black" },
        { "only Heavy offered", names ({ "Helvetica" }), "Helvetica", names ({ "Regular", "Heavy", "Bold" }), "Helvetica", "Heavy" },
        { "neither offered", names ({ "Arial" }), "Arial", names ({ "Regular", "Bold" }), "Arial", "Bold" },
        { "no styles known", names ({}), defaultSans, names ({}), defaultSans, "Bold" },
        { "styles in other letter case", names ({ "Helvetica" }), "Helvetica", names ({ "black", "HEAVY" }), "Helvetica", "Bold" },
        { "arial black in other letter case", names ({ "arial black", "Arial" }), "Arial", names ({ "Bold" }), "Arial", "Bold" },
    };

    for (const auto& c : cases)
    {
        // chooseHeavyFace gets the installed list, the already chosen family and that family's
        // styles, and returns family and style together.
        const auto face = chooseHeavyFace (c.installed, c.family, c.styles);
        EXPECT_EQ (face.family, juce::String (c.expectedFamily)) << c.what;
        EXPECT_EQ (face.style, juce::String (c.expectedStyle)) << c.what;
    }
}

// Depends on the machine's fonts, so it compares against the choosers' own results instead of
// fixed names.
TEST (PanelFont, ProcessWideChoiceUsesTheInstalledFamilies)
{
    EXPECT_EQ (panelFamilyName(), choosePanelFamily (juce::Font::findAllTypefaceNames(), juce::Font::getDefaultSansSerifFontName()))
        << "the one-time family choice is made from the framework's list of installed typefaces";

    const auto& heavy = heavyFace();

    // Either branch can run depending on the machine; both pin heavyFace to the rule checked in
    // the table test.
    if (juce::Font::findAllTypefaceNames().contains ("Arial Black"))
        EXPECT_EQ (heavy.family, juce::String ("Arial Black"));
    else
        EXPECT_EQ (heavy.family, panelFamilyName()) << "without Arial Black the heavy face is a style of the panel family";
}

// Weights are cast from ints so out-of-range values can be passed. 0, 1 and 2 map to regular, bold
// and the heavy face, and 3 or -1 must fall back to Regular in the panel family.
TEST (PanelFont, EachWeightUsesItsFaceAndUnknownWeightsAreRegular)
{
    struct Case
    {
        int weight;
        juce::String family, style;
    };

    const std::vector<Case> cases {
        { 0, panelFamilyName(), "Regular" },
        { 1, panelFamilyName(), "Bold" },
        { 2, heavyFace().family, heavyFace().style },
        { 3, panelFamilyName(), "Regular" },
        { -1, panelFamilyName(), "Regular" },
    };

    for (const auto& c : cases)
    {
        const auto font = panelFont (10.0f, static_cast<PanelFontWeight> (c.weight), 0.0f);
        EXPECT_EQ (font.getTypefaceName(), c.family) << "weight " << c.weight;
        EXPECT_EQ (font.getTypefaceStyle(), c.style) << "weight " << c.weight;
    }
}

TEST (PanelFont, TrackingBecomesTheExtraKerningFactor)
{
    struct Case
    {
        float height, tracking, expectedHeight, expectedKerning;
    };

    // Each expected kerning equals the tracking except in two rows. A subnormal tracking becomes
    // 0. A requested height of 20000 comes back as 10000 with kerning 0.1 × 20000 / 10000 = 0.2,
    // the same spacing in pixels.
    const std::vector<Case> cases {
        { 11.0f, 0.0f, 11.0f, 0.0f },
        { 11.0f, 0.14f, 11.0f, 0.14f },
        { 10.0f, 0.18f, 10.0f, 0.18f },
        { 10.0f, -0.05f, 10.0f, -0.05f },
        { 10.0f, 1.0e-39f, 10.0f, 0.0f }, // below the smallest normal float: no tracking
        { 20000.0f, 0.1f, 10000.0f, 0.2f }, // clamped height: the spacing keeps its size in pixels
    };

    for (const auto& c : cases)
    {
        const auto font = panelFont (c.height, PanelFontWeight::regular, c.tracking);
        EXPECT_FLOAT_EQ (font.getHeight(), c.expectedHeight) << "font height for requested height " << c.height;
        // The 1e-6 tolerance absorbs float rounding, as in the 0.2 row, which is derived rather
        // than passed through.
        EXPECT_NEAR (font.getExtraKerningFactor(), c.expectedKerning, 1.0e-6f)
            << "kerning factor for height " << c.height << ", tracking " << c.tracking;
    }
}

TEST (PanelFont, DrawPanelTextDrawsOneLineInTheColourAndNothingForEmptyText)
{
    const auto font = panelFont (11.0f, PanelFontWeight::bold, 0.1f);
    const juce::Colour red { 0xffff0000 };

    // The final true clears the image to transparent, so any pixel left non-transparent was drawn
    // by drawPanelText.
    juce::Image drawn (juce::Image::ARGB, 120, 20, true);
    {
        juce::Graphics g (drawn);
        // The u8 string puts a degree sign after the name so non-ASCII text is exercised. The
        // rectangle is the whole 120 × 20 image.
        drawPanelText (g, u8"SQUALION \u00b0", font, red, { 0.0f, 0.0f, 120.0f, 20.0f }, juce::Justification::centred);
    }
    // More than 20 pixels within 8 of pure red shows the glyphs were filled in the given colour,
    // not only blended at their edges.
    EXPECT_GT (countPixelsNear (drawn, red, 8), 20) << "solid red glyph pixels";

    // Both an empty literal and a null pointer must draw nothing, each on its own freshly cleared
    // image.
    for (const auto* empty : { "", static_cast<const char*> (nullptr) })
    {
        juce::Image blank (juce::Image::ARGB, 120, 20, true);
        {
            juce::Graphics g (blank);
            drawPanelText (g, empty, font, red, { 0.0f, 0.0f, 120.0f, 20.0f }, juce::Justification::centred);
        }
        EXPECT_EQ (countNonTransparentPixels (blank), 0) << "pixels drawn for empty text";
    }
}

// The eight listed ids get fixed ARGB values. Three ids outside the list are spot-checked against
// a default LookAndFeel_V4 to show that the rest are left alone.
TEST (PanelLookAndFeel, SetsThePopupMenuAndTooltipColoursAndKeepsTheRest)
{
    struct Case
    {
        int colourId;
        juce::uint32 argb;
    };

    const std::vector<Case> cases {
        { juce::PopupMenu::backgroundColourId, 0xff2b2a26 },
        { juce::PopupMenu::textColourId, 0xffe8e8e4 },
        { juce::PopupMenu::headerTextColourId, 0xffe8e8e4 },
        { juce::PopupMenu::highlightedBackgroundColourId, 0xff4a4a44 },
        { juce::PopupMenu::highlightedTextColourId, 0xfff4f4f0 },
        { juce::TooltipWindow::backgroundColourId, 0xff141412 },
        { juce::TooltipWindow::textColourId, 0xffececea },
        { juce::TooltipWindow::outlineColourId, 0xff5a5a54 },
    };

    PanelLookAndFeel panel;
    juce::LookAndFeel_V4 base;

    for (const auto& c : cases)
        EXPECT_EQ (panel.findColour (c.colourId).getARGB(), c.argb) << "colour id 0x" << juce::String::toHexString (c.colourId);

    // static_cast<int> gives the braced list one element type, since the ids come from different
    // enums.
    for (const auto colourId : { static_cast<int> (juce::Slider::thumbColourId), static_cast<int> (juce::TextButton::buttonColourId),
                                 static_cast<int> (juce::ResizableWindow::backgroundColourId) })
        EXPECT_EQ (panel.findColour (colourId), base.findColour (colourId)) << "unlisted colour id 0x" << juce::String::toHexString (colourId);
}

TEST (PanelLookAndFeel, PopupMenuUsesTheRegularPanelFontWithTracking)
{
    PanelLookAndFeel panel;
    // The popup menu font must match panelFont's regular weight at 11 pixels with 0.14 tracking.
    const auto font = panel.getPopupMenuFont();

    EXPECT_EQ (font.getTypefaceName(), panelFamilyName());
    EXPECT_EQ (font.getTypefaceStyle(), juce::String ("Regular"));
    EXPECT_FLOAT_EQ (font.getHeight(), 11.0f) << "popup menu font height";
    EXPECT_NEAR (font.getExtraKerningFactor(), 0.14f, 1.0e-6f) << "popup menu tracking";
}

TEST (PanelLookAndFeel, PopupMenuAndTooltipAreDrawnInThePanelColours)
{
    PanelLookAndFeel panel;

    juce::Image menu (juce::Image::ARGB, 160, 44, true);
    {
        juce::Graphics g (menu);
        // Draws the background first, then two 20-pixel rows over it, the first highlighted, so
        // later samples see both layers.
        panel.drawPopupMenuBackground (g, 160, 44);
        // After the area come separator false, active true, highlighted true for this row, ticked
        // and submenu false, then the text.
        panel.drawPopupMenuItem (g, { 0, 2, 160, 20 }, false, true, true, false, false, "Octave", {}, nullptr, nullptr);
        panel.drawPopupMenuItem (g, { 0, 22, 160, 20 }, false, true, false, false, false, "Natural", {}, nullptr, nullptr);
    }

    // x 155 lies far to the right, where the short item texts do not reach, so the pixel must be
    // pure row or menu fill.
    EXPECT_EQ (menu.getPixelAt (155, 12).getARGB(), 0xff4a4a44u) << "highlighted row background";
    EXPECT_EQ (menu.getPixelAt (155, 32).getARGB(), 0xff2b2a26u) << "menu background beside a plain row";
    // The clipped areas drop one pixel at the top and bottom of each row, so row edges cannot
    // count as text.
    EXPECT_GT (countPixelsNear (menu.getClippedImage ({ 0, 3, 160, 18 }), juce::Colour (0xfff4f4f0), 10), 5) << "highlighted text pixels";
    EXPECT_GT (countPixelsNear (menu.getClippedImage ({ 0, 23, 160, 18 }), juce::Colour (0xffe8e8e4), 10), 5) << "plain text pixels";

    juce::Image tip (juce::Image::ARGB, 120, 24, true);
    {
        juce::Graphics g (tip);
        panel.drawTooltip (g, "Mix", 120, 24);
    }

    // (4, 12) lies inside the outline at mid-height, so it must be exactly the background colour.
    EXPECT_EQ (tip.getPixelAt (4, 12).getARGB(), 0xff141412u) << "tooltip background inside the outline";
    // The top edge gets a loose tolerance of 40 per channel, since the outline pixel there may be
    // blended.
    EXPECT_LE (channelDistance (tip.getPixelAt (60, 0), juce::Colour (0xff5a5a54)), 40) << "tooltip outline on the top edge";
    EXPECT_GT (countPixelsNear (tip, juce::Colour (0xffececea), 10), 5) << "tooltip text pixels";
}
