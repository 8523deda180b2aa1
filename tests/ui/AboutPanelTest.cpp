/*
 * Tests the about panel that covers the editor: where its card, close cross and website link lie,
 * which presses, pointer positions and keys close it or open the site, and what its information
 * rows and wrapped description hold. Further tests blur a snapshot of the editor into a backdrop,
 * paint the veiled backdrop, the card and an amber link, save the renders as artefacts, and check
 * that a panel added to a focused window receives Escape. OpenPanel sizes a panel to the editor
 * and counts close requests and launched URLs through its callbacks instead of acting on them. The
 * last tests cover VersionButton: a click needs a release inside it, its ideal width leaves
 * margins around the label, and it shows a pointing hand.
 */
#include "ui/AboutPanel.h"
#include "compat/JuceCompat.h"
#include "ui/VersionButton.h"
#include "ui/theme/PanelFont.h"

#include "ui/ControlTestSupport.h"
#include "ui/RepaintCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace
{

using squalion::test::makeMouseEvent;
using squalion::ui::AboutPanel;
using squalion::ui::VersionButton;
namespace compat = squalion::compat;
namespace theme = squalion::ui::theme;

// The editor's size, which the panel covers.
constexpr int editorWidth = 900;
constexpr int editorHeight = 406;

const juce::String emDash = juce::String::fromUTF8 ("\xe2\x80\x94");
const juce::String middleDot = juce::String::fromUTF8 ("\xc2\xb7");

// The largest absolute difference of red, green or blue, with alpha ignored, so 2 allows for
// rounding in blends and 40 picks out pixels near the amber tone.
int channelDistance (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()),
                       std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()) });
}

/** An open panel over the editor, with its close and browser requests counted. */
struct OpenPanel
{
    // Defaults give a version and a build, so tests that do not care about the rows can build a
    // panel with no arguments.
    OpenPanel (juce::String version = "1.1.0", juce::String build = "1.261206")
        : panel (std::move (version), std::move (build))
    {
        panel.setBounds (0, 0, editorWidth, editorHeight);
        panel.onClose = [this]
        { ++closeRequests; };
        // URLs are recorded instead of opened, so no browser starts during the tests.
        panel.launchUrl = [this] (const juce::URL& url)
        { openedUrls.add (url.toString (false)); };
    }

    void press (juce::Point<float> position) { panel.mouseDown (makeMouseEvent (panel, position, position)); }

    AboutPanel panel;
    int closeRequests = 0;
    juce::StringArray openedUrls;
};

TEST (AboutPanel, TheCardIsCentredAndTheLinkSitsInTheWebsiteRow)
{
    OpenPanel open;
    const auto card = open.panel.cardArea();
    // The 420-wide card is centred in the 900-wide editor: (900 − 420) / 2 = 240; vertically (406
    // − 357) / 2 = 24.5.
    EXPECT_FLOAT_EQ (card.getX(), 240.0f) << "card left for a 900 x 406 editor";
    EXPECT_FLOAT_EQ (card.getY(), 24.5f) << "card top";
    EXPECT_FLOAT_EQ (card.getWidth(), 420.0f) << "card width";
    EXPECT_FLOAT_EQ (card.getHeight(), 357.0f) << "card height";

    const auto box = open.panel.closeBoxArea();
    // The box is placed relative to the card: 240 + 395 = 635 across and 24.5 + 10 = 34.5 down.
    EXPECT_EQ (box, juce::Rectangle<float> (635.0f, 34.5f, 20.0f, 22.0f)) << "close box, card-relative (395, 10)";

    const auto link = open.panel.linkArea();
    // The card's centre is at x 450, so 450 − 77 = 373.
    EXPECT_FLOAT_EQ (link.getX(), 373.0f) << "link left: the value column, centre x − 77";
    // The centre y is 406 / 2 = 203, so the fifth row starts at 203 + 65.77 = 268.77.
    EXPECT_NEAR (link.getY(), 268.77f, 1.0e-3f) << "link top: fifth row, centre y + 65.77";
    EXPECT_FLOAT_EQ (link.getHeight(), 17.59f) << "link height: one row";
    // The clickable width is that of the shown domain in the 11-point value font, not the whole
    // value column.
    EXPECT_NEAR (link.getWidth(), compat::stringWidth (theme::panelFont (11.0f, theme::PanelFontWeight::regular, 0.0f), "korvane.com"), 1.0e-3f) << "link width: the shown domain in the value font";
    EXPECT_GT (link.getWidth(), 30.0f) << "link width";
    EXPECT_LT (link.getRight(), card.getRight()) << "link right";

    open.panel.setBounds (0, 0, 600, 500);
    // At 600 × 500 the card moves to (600 − 420) / 2 = 90 and (500 − 357) / 2 = 71.5 and keeps its
    // size.
    EXPECT_EQ (open.panel.cardArea(), juce::Rectangle<float> (90.0f, 71.5f, 420.0f, 357.0f)) << "card follows the panel's centre";
}

struct PressCase
{
    const char* where;
    float x, y;
    bool closes;
};

TEST (AboutPanel, PressesCloseOnTheCrossAndOutsideTheCardOnly)
{
    // The card spans x 240 to 660 and y 24.5 to 381.5 with the left and top edges inside; the
    // cross box spans 635 to 655 and 34.5 to 56.5, also with the top-left corner inside.
    const PressCase cases[] = {
        { "just left of the card", 239.0f, 200.0f, true },
        { "just inside the card's left edge", 241.0f, 200.0f, false },
        { "on the card's left edge", 240.0f, 200.0f, false },
        { "on the card's right edge (exclusive)", 660.0f, 200.0f, true },
        { "just inside the card's right edge", 659.9f, 200.0f, false },
        { "just above the card", 450.0f, 24.4f, true },
        { "on the card's top edge", 450.0f, 24.5f, false },
        { "on the card's bottom edge (exclusive)", 450.0f, 381.5f, true },
        { "the panel's corner", 0.0f, 0.0f, true },
        { "the card's centre", 450.0f, 203.0f, false },
        { "the cross's centre", 645.0f, 45.5f, true },
        { "the cross box's top left corner", 635.0f, 34.5f, true },
        { "just left of the cross box", 634.9f, 45.5f, false },
        { "just below the cross box", 645.0f, 56.5f, false },
        { "the product name", 300.0f, 80.0f, false },
    };

    // A fresh panel for each case keeps the close count of one press from carrying into the next.
    for (const auto& c : cases)
    {
        OpenPanel open;
        open.press ({ c.x, c.y });
        EXPECT_EQ (open.closeRequests, c.closes ? 1 : 0) << "close requests after a press " << c.where;
        EXPECT_EQ (open.openedUrls.size(), 0) << "browser launches after a press " << c.where;
    }
}

TEST (AboutPanel, APressOnTheWebsiteValueOpensTheSiteAndKeepsThePanelOpen)
{
    OpenPanel open;
    const auto link = open.panel.linkArea();

    // A press on the link opens the site without closing the panel.
    open.press (link.getCentre());
    EXPECT_EQ (open.closeRequests, 0) << "close requests";
    ASSERT_EQ (open.openedUrls.size(), 1) << "browser launches";
    EXPECT_EQ (open.openedUrls[0], "https://korvane.com");

    // The top-left corner counts as part of the link, so a second launch is recorded.
    open.press (link.getTopLeft());
    EXPECT_EQ (open.openedUrls.size(), 2) << "the link's top-left corner belongs to it";
}

TEST (AboutPanel, APressInTheWebsiteRowRightOfTheValueDoesNothing)
{
    OpenPanel open;
    const auto link = open.panel.linkArea();

    // The press at getRight() itself checks that the link's right edge is exclusive; 640 is
    // further right but still inside the card and left of the cross box.
    for (const auto x : { link.getRight(), link.getRight() + 5.0f, 640.0f })
    {
        open.press ({ x, link.getCentreY() });
        EXPECT_EQ (open.openedUrls.size(), 0) << "browser launches after a press at x " << x;
        EXPECT_EQ (open.closeRequests, 0) << "close requests after a press at x " << x;
    }
}

// Without onClose set, presses outside the card and on the cross must still be harmless.
TEST (AboutPanel, WithoutACloseCallbackPressesAndEscapeDoNothing)
{
    AboutPanel panel ("1.1.0", "1.261206");
    panel.setBounds (0, 0, editorWidth, editorHeight);

    panel.mouseDown (makeMouseEvent (panel, { 5.0f, 5.0f }, { 5.0f, 5.0f }));
    panel.mouseDown (makeMouseEvent (panel, { 645.0f, 45.5f }, { 645.0f, 45.5f }));
    // Escape is reported as unhandled, so a parent component gets the chance to handle it instead.
    EXPECT_FALSE (panel.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))) << "Escape is not handled without a close callback";
}

TEST (AboutPanel, ThePointingHandShowsWhereAPressActs)
{
    OpenPanel open;
    const auto link = open.panel.linkArea();
    // The pointing hand appears exactly where a press does something: outside the card, on the
    // cross and on the link.
    const struct
    {
        const char* where;
        juce::Point<float> position;
        bool pointing;
    } cases[] = {
        { "outside the card", { 239.0f, 200.0f }, true },
        { "inside the card", { 241.0f, 200.0f }, false },
        { "on the cross", { 645.0f, 45.5f }, true },
        { "on the website value", link.getCentre(), true },
        { "right of the website value", { link.getRight() + 5.0f, link.getCentreY() }, false },
    };

    for (const auto& c : cases)
    {
        // Only a mouse move is sent, so the cursor must follow the position without any press.
        open.panel.mouseMove (makeMouseEvent (open.panel, c.position, c.position));
        const auto expected = c.pointing ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor;
        EXPECT_TRUE (open.panel.getMouseCursor() == juce::MouseCursor (expected)) << "cursor " << c.where;
    }
}

TEST (AboutPanel, OnlyAnUnmodifiedEscapeCloses)
{
    using juce::KeyPress;
    using juce::ModifierKeys;
    // Escape with any modifier and any other key are passed on, reported as unhandled, and do not
    // close the panel.
    const struct
    {
        const char* what;
        KeyPress key;
        bool closes;
    } cases[] = {
        { "Escape", KeyPress (KeyPress::escapeKey), true },
        { "shift + Escape", KeyPress (KeyPress::escapeKey, ModifierKeys (ModifierKeys::shiftModifier), 0), false },
        { "control + Escape", KeyPress (KeyPress::escapeKey, ModifierKeys (ModifierKeys::ctrlModifier), 0), false },
        { "alt + Escape", KeyPress (KeyPress::escapeKey, ModifierKeys (ModifierKeys::altModifier), 0), false },
        { "Return", KeyPress (KeyPress::returnKey), false },
        { "the letter q", KeyPress ('q'), false },
    };

    for (const auto& c : cases)
    {
        OpenPanel open;
        EXPECT_EQ (open.panel.keyPressed (c.key), c.closes) << c.what << " reported as handled";
        EXPECT_EQ (open.closeRequests, c.closes ? 1 : 0) << "close requests after " << c.what;
    }
}

TEST (AboutPanel, TheRowsReadVersionBuildTypePublisherAndWebsite)
{
    const AboutPanel panel ("1.1.0", "1.261206");
    const auto rows = panel.informationRows();
    const char* const labels[] = { "Version", "Build", "Type", "Publisher", "Website" };

    // The loop runs over rows.size(), so more than five rows would read past labels; the row count
    // itself is not asserted.
    for (size_t j = 0; j < rows.size(); ++j)
        EXPECT_EQ (rows[j].label, labels[j]) << "label of row " << j;

    EXPECT_EQ (rows[0].value, "1.1.0");
    EXPECT_EQ (rows[1].value, "1.261206");
    // Not loaded through a plug-in wrapper here, so the row names the primary format.
    EXPECT_EQ (rows[2].value, "Audio Effect " + middleDot + " VST3 " + middleDot + " Mono In / Mono Out");
    EXPECT_EQ (rows[3].value, "KORVANE");
    EXPECT_EQ (rows[4].value, "korvane.com");
}

TEST (AboutPanel, AnEmptyVersionOrBuildShowsAnEmDashAndLeavesTheOtherRows)
{
    const struct
    {
        const char* version;
        const char* build;
    } cases[] = { { "1.1.0", "" }, { "", "1.261206" }, { "", "" } };

    // A panel with both values set gives the rows that the empty cases are compared against.
    const auto reference = AboutPanel ("1.1.0", "1.261206").informationRows();

    for (const auto& c : cases)
    {
        const auto rows = AboutPanel (c.version, c.build).informationRows();
        const auto what = "version '" + juce::String (c.version) + "', build '" + c.build + "'";
        // An empty version or build string shows an em dash, and the other value stays as in the
        // reference.
        EXPECT_EQ (rows[0].value, *c.version == 0 ? emDash : reference[0].value) << what;
        EXPECT_EQ (rows[1].value, *c.build == 0 ? emDash : reference[1].value) << what;
        for (size_t j = 2; j < rows.size(); ++j)
            EXPECT_EQ (rows[j].value, reference[j].value) << what << ", row " << j;
    }
}

TEST (AboutPanel, TheTypeRowNamesTheFormatThePlugInWasLoadedAs)
{
    using juce::AudioProcessor;
    // The undefined wrapper, as when the panel is built outside a plug-in wrapper, falls back to
    // naming VST3.
    const std::pair<AudioProcessor::WrapperType, const char*> cases[] = {
        { AudioProcessor::wrapperType_VST3, "VST3" },
        { AudioProcessor::wrapperType_LV2, "LV2" },
        { AudioProcessor::wrapperType_Standalone, "Standalone" },
        { AudioProcessor::wrapperType_Undefined, "VST3" },
    };

    // The value column is 260 pixels wide and text that does not fit is cut off.
    const auto valueFont = theme::panelFont (11.0f, theme::PanelFontWeight::regular, 0.0f);
    for (const auto& [wrapper, format] : cases)
    {
        // typeText is static, so it can be checked for each wrapper without loading the plug-in in
        // that format.
        const auto text = AboutPanel::typeText (wrapper);
        EXPECT_EQ (text, "Audio Effect " + middleDot + " " + format + " " + middleDot + " Mono In / Mono Out");
        EXPECT_LE (compat::stringWidth (valueFont, text), 260.0f) << "width of the Type row for " << format;
    }
}

TEST (AboutPanel, TheWebsiteIsASecureAddressOfTheShownDomain)
{
    EXPECT_EQ (AboutPanel::websiteText, "korvane.com");
    EXPECT_EQ (AboutPanel::websiteUrl, "https://" + AboutPanel::websiteText);
}

// Each case is checked against the properties of a greedy wrap rather than against fixed line
// breaks.
TEST (AboutPanel, WrapTextFillsEachLineGreedilyWithinTheWidth)
{
    const auto font = theme::panelFont (11.5f, theme::PanelFontWeight::regular, 0.0f);
    const juce::String description = "Real-time guitar feedback emulation. Designed to sit before an amp simulator in your signal chain, generating musical feedback from a clean DI guitar signal.";
    const struct
    {
        const char* what;
        juce::String text;
        float width;
    } cases[] = {
        { "the description in the card", description, 366.0f },
        { "the description in a narrow column", description, 120.0f },
        { "one word", "Squalion", 366.0f },
        { "a word wider than the width", "a Supercalifragilisticexpialidocious b", 40.0f },
    };

    for (const auto& c : cases)
    {
        const auto lines = AboutPanel::wrapText (font, c.text, c.width);
        ASSERT_GT (lines.size(), 0) << c.what;
        // Rejoining with single spaces must give back the text, so words are split only at single
        // spaces and none are lost or reordered.
        EXPECT_EQ (lines.joinIntoString (" "), c.text) << c.what << ": the lines hold every word in order";

        for (int i = 0; i < lines.size(); ++i)
        {
            // A line holding a single word may be wider than the width, because an over-wide word
            // cannot be split.
            const auto singleWord = ! lines[i].containsChar (' ');
            if (! singleWord)
            {
                EXPECT_LE (compat::stringWidth (font, lines[i]), c.width) << c.what << ": width of line " << i;
            }

            // Greedy: the next line's first word would not have fitted on this line.
            if (i + 1 < lines.size())
            {
                // Each line plus the first word of the next line must be too wide, which proves no
                // line stopped before it was full.
                const auto withNextWord = lines[i] + " " + lines[i + 1].upToFirstOccurrenceOf (" ", false, false);
                EXPECT_GT (compat::stringWidth (font, withNextWord), c.width) << c.what << ": line " << i << " could have taken one more word";
            }
        }
    }

    // An empty text gives no lines, not one empty line.
    EXPECT_EQ (AboutPanel::wrapText (font, "", 366.0f).size(), 0) << "lines for an empty text";
    // Three lines at width 40: "a", then the long word alone, then "b".
    EXPECT_EQ (AboutPanel::wrapText (font, "a Supercalifragilisticexpialidocious b", 40.0f).size(), 3) << "the over-wide word stands on its own line";
}

// Neighbouring pixels alternate between black and white by the parity of x + y, so any averaging
// of a tiny snapshot would show up as grey.
juce::Image checkerboard (int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelAt (x, y, ((x + y) % 2) == 0 ? juce::Colours::black : juce::Colours::white);
    return image;
}

// The backdrop is built from a snapshot given to setBackdrop and has the snapshot's size.
TEST (AboutPanel, TheBackdropIsABlurredCopyOfTheSnapshotAtItsSize)
{
    AboutPanel panel ("1.1.0", "1.261206");
    panel.setBounds (0, 0, editorWidth, editorHeight);
    EXPECT_FALSE (panel.getBackdrop().isValid()) << "no backdrop before a snapshot";

    // Black left half, white right half: the blur turns the hard edge into a ramp.
    constexpr int edge = editorWidth / 2;
    // The edge sits at x 450, halfway across the 900-pixel width.
    juce::Image snapshot (juce::Image::ARGB, editorWidth, editorHeight, true);
    snapshot.clear ({ 0, 0, edge, editorHeight }, juce::Colours::black);
    snapshot.clear ({ edge, 0, editorWidth - edge, editorHeight }, juce::Colours::white);
    panel.setBackdrop (snapshot);

    const auto& backdrop = panel.getBackdrop();
    ASSERT_TRUE (backdrop.isValid());
    EXPECT_EQ (backdrop.getWidth(), editorWidth) << "backdrop width";
    EXPECT_EQ (backdrop.getHeight(), editorHeight) << "backdrop height";

    const auto level = [&backdrop] (int x)
    { return backdrop.getPixelAt (x, editorHeight / 2).getGreen(); };
    // 350 pixels from the edge the blur has no effect, so the two sides keep their colours within
    // a couple of levels.
    EXPECT_LE (level (100), 2) << "far left stays black";
    EXPECT_GE (level (800), 253) << "far right stays white";

    // Twenty-four columns around the edge are scanned, and level(x + 1) also reads the column just
    // past the window.
    int ramp = 0;
    for (int x = edge - 12; x < edge + 12; ++x)
    {
        EXPECT_LE (level (x), level (x + 1)) << "the ramp rises monotonically at x " << x;
        // A pixel counts as grey if its level is strictly between 8 and 247.
        ramp += (level (x) > 8 && level (x) < 247) ? 1 : 0;
    }
    // The framework samples rather than averages when it shrinks, so the blur is the width of
    // one shrunken pixel: about three full-size pixels, two of them grey.
    EXPECT_GE (ramp, 2) << "grey pixels across the blurred edge";
}

// Even a snapshot that yields no backdrop must repaint the panel, so any earlier backdrop does not
// linger on screen.
TEST (AboutPanel, TinyAndInvalidSnapshotsAreHandledAndAlwaysRepaint)
{
    AboutPanel panel ("1.1.0", "1.261206");
    panel.setBounds (0, 0, editorWidth, editorHeight);
    panel.setVisible (true);
    int repaints = 0;
    squalion::test::RepaintCounter::install (panel, repaints);

    panel.setBackdrop (juce::Image());
    EXPECT_FALSE (panel.getBackdrop().isValid()) << "an invalid snapshot leaves no backdrop";
    EXPECT_EQ (repaints, 1) << "repaints after an invalid snapshot";

    for (const auto size : { 1, 2 })
    {
        // One- and two-pixel snapshots still give a backdrop of exactly their size.
        panel.setBackdrop (checkerboard (size, size));
        EXPECT_EQ (panel.getBackdrop().getWidth(), size) << "backdrop width of a " << size << "-pixel snapshot";
        EXPECT_EQ (panel.getBackdrop().getHeight(), size) << "backdrop height of a " << size << "-pixel snapshot";
    }
    // One invalid and two tiny snapshots give three repaints, one each.
    EXPECT_EQ (repaints, 3) << "repaints after three snapshots";

    panel.setCachedComponentImage (nullptr);
}

/** A stand-in for the editor's snapshot: brushed panel, header, captions and knobs. */
juce::Image editorLikeSnapshot()
{
    juce::Image image (juce::Image::ARGB, editorWidth, editorHeight, true);
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (juce::Colour { 0xffc8c8c2 }, 0.0f, 0.0f, juce::Colour { 0xff9c9c96 }, 0.0f, static_cast<float> (editorHeight), false));
    g.fillAll();
    // A fixed seed makes the faint horizontal stripes the same on every run, so the saved
    // artefacts can be compared.
    juce::Random random (7);
    for (int y = 0; y < editorHeight; ++y)
    {
        g.setColour (juce::Colours::white.withAlpha (random.nextFloat() * 0.08f));
        g.fillRect (0, y, editorWidth, 1);
    }
    g.setColour (juce::Colour { 0xff4a4a48 });
    g.setFont (theme::panelFont (12.0f, theme::PanelFontWeight::heavy, 0.18f));
    g.drawText ("KORVANE", 65, 23, 300, 12, juce::Justification::centredLeft);
    g.drawLine (0.0f, 74.0f, static_cast<float> (editorWidth), 74.0f, 1.0f);
    const char* const sections[] = { "FEEDBACK", "TEXTURE", "ENVELOPE", "OUTPUT" };
    // Four sections 224.5 pixels wide starting at x 1, each with two 56-pixel knobs centred 112.25
    // pixels into the section.
    for (int i = 0; i < 4; ++i)
    {
        const auto x = 1.0f + static_cast<float> (i) * 224.5f;
        g.setColour (juce::Colour { 0xff4a4a48 });
        g.drawText (sections[i], juce::Rectangle<float> (x, 97.0f, 224.5f, 12.0f), juce::Justification::centred);
        g.setColour (juce::Colour { 0xff3a3a38 });
        g.fillEllipse (x + 112.25f - 28.0f, 160.0f, 56.0f, 56.0f);
        g.fillEllipse (x + 112.25f - 28.0f, 255.0f, 56.0f, 56.0f);
    }
    return image;
}

TEST (AboutPanel, PaintsTheVeiledBackdropTheCardAndAnAmberLink)
{
    OpenPanel open;
    const juce::Colour backdropColour { 0xffb0b0a8 };
    juce::Image plain (juce::Image::ARGB, editorWidth, editorHeight, true);
    plain.clear (plain.getBounds(), backdropColour);
    open.panel.setBackdrop (plain);

    const auto image = squalion::test::renderComponent (open.panel);

    // Outside the card the backdrop is mixed 72 % of the way towards the veil colour.
    const auto veiled = backdropColour.interpolatedWith (juce::Colour { 0xff0f0f0e }, 0.72f);
    EXPECT_LE (channelDistance (image.getPixelAt (20, 200), veiled), 2) << "outside the card: the backdrop under the 72 % veil, got " << image.getPixelAt (20, 200).toDisplayString (true);

    // Inside the card away from any text: its vertical gradient at about half way.
    const auto cardMiddle = juce::Colour { 0xff34332f }.interpolatedWith (juce::Colour { 0xff26251f }, (140.0f - 24.5f) / 357.0f);
    // 140 − 24.5 = 115.5 pixels into the 357-pixel card, so the expected colour is about a third
    // of the way from the top colour to the bottom one.
    EXPECT_LE (channelDistance (image.getPixelAt (650, 140), cardMiddle), 2) << "card fill, got " << image.getPixelAt (650, 140).toDisplayString (true);

    // Counts pixels within a distance of 40 of the link's amber.
    const auto countAmber = [&image] (juce::Rectangle<int> area)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += channelDistance (image.getPixelAt (x, y), juce::Colour { 0xffd8a040 }) <= 40 ? 1 : 0;
        return count;
    };
    const auto linkRow = open.panel.linkArea().getSmallestIntegerContainer();
    EXPECT_GT (countAmber (linkRow), 20) << "amber pixels in the website value";
    // The publisher value is one row, 22 pixels, above the link and must have no amber, so only
    // the link is coloured.
    EXPECT_EQ (countAmber (linkRow.translated (0, -22)), 0) << "amber pixels in the publisher value";

    EXPECT_TRUE (squalion::test::saveArtefact (image, "about-panel-plain-backdrop.png"));
}

TEST (AboutPanel, RendersOverAnEditorSnapshotAsAnArtefact)
{
    OpenPanel open;
    open.panel.setBackdrop (editorLikeSnapshot());
    const auto image = squalion::test::renderComponent (open.panel);
    EXPECT_TRUE (squalion::test::saveArtefact (image, "about-panel-900x406.png"));
    // The second artefact is the same panel rendered at twice the scale.
    EXPECT_TRUE (squalion::test::saveArtefact (squalion::test::renderComponent (open.panel, 2.0f), "about-panel-900x406@2x.png"));
}

TEST (AboutPanel, EscapeTypedIntoTheWindowReachesAPanelAddedAfterBeingSized)
{
    // The test is skipped without an X display, since keyboard focus needs a real window.
    const auto* display = std::getenv ("DISPLAY");
    if (display == nullptr || *display == 0)
        GTEST_SKIP() << "needs a display for a window that can hold keyboard focus";

    juce::Component editor;
    editor.setSize (editorWidth, editorHeight);
    editor.addToDesktop (0);
    editor.setVisible (true);
    editor.setWantsKeyboardFocus (true);
    editor.grabKeyboardFocus();
    // Some window systems do not grant focus to a new window, and the test is skipped rather than
    // failed.
    if (! editor.hasKeyboardFocus (false))
        GTEST_SKIP() << "the window system did not give the test window focus";

    // The editor's order: size first, then add and show.
    AboutPanel panel ("1.1.0", "1.261206");
    panel.setBounds (editor.getLocalBounds());
    editor.addAndMakeVisible (panel);

    // The panel is sized before it is added and shown, and must then hold keyboard focus for
    // Escape to reach it.
    EXPECT_TRUE (panel.hasKeyboardFocus (false)) << "the panel holds focus";

    int closeRequests = 0;
    panel.onClose = [&closeRequests]
    { ++closeRequests; };
    // The key goes in through the window's peer, as a typed key would, and not by calling
    // keyPressed directly.
    editor.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_EQ (closeRequests, 1) << "close requests after Escape typed into the window";
    // The panel is taken out of the editor before the test ends.
    editor.removeChildComponent (&panel);
}

//==============================================================================

struct ReleaseCase
{
    const char* where;
    float x, y;
    bool clicks;
};

TEST (VersionButton, AReleaseInsideClicksAndAReleaseOutsideDoesNot)
{
    VersionButton button ("v1.1.0");
    button.setSize (40, 15);
    int clicks = 0;
    button.onClick = [&clicks]
    { ++clicks; };

    // The press is always at the middle; only the release position varies, and the right and
    // bottom edges lie outside the button.
    const ReleaseCase cases[] = {
        { "in the middle", 20.0f, 7.5f, true },
        { "at the top-left corner", 0.0f, 0.0f, true },
        { "just inside the bottom-right corner", 39.9f, 14.9f, true },
        { "on the right edge (exclusive)", 40.0f, 7.0f, false },
        { "on the bottom edge (exclusive)", 20.0f, 15.0f, false },
        { "left of the button", -0.1f, 7.0f, false },
        { "far away", 300.0f, 200.0f, false },
    };

    for (const auto& c : cases)
    {
        clicks = 0;
        // The count is reset and a fresh press is made for each case, so each release is judged on
        // its own.
        button.mouseDown (makeMouseEvent (button, { 20.0f, 7.5f }, { 20.0f, 7.5f }));
        EXPECT_EQ (clicks, 0) << "a press alone does nothing";
        // The second position is the press position, so the event describes a drag from the middle
        // to the release point.
        button.mouseUp (makeMouseEvent (button, { c.x, c.y }, { 20.0f, 7.5f }));
        EXPECT_EQ (clicks, c.clicks ? 1 : 0) << "clicks after a release " << c.where;
    }

    // A release with no onClick callback must not fail.
    button.onClick = nullptr;
    button.mouseUp (makeMouseEvent (button, { 20.0f, 7.5f }, { 20.0f, 7.5f }));
}

TEST (VersionButton, TheIdealWidthLeavesAboutFourPixelsEitherSideOfTheLabel)
{
    VersionButton button ("v1.1.0");
    EXPECT_EQ (button.getText(), "v1.1.0");

    const auto ideal = button.getIdealWidth();
    // Beyond about 4 pixels of margin on each side, the label itself must be more than 20 pixels
    // wide.
    EXPECT_GT (ideal, 8.0f + 20.0f) << "ideal width of \"v1.1.0\"";
    EXPECT_GT (VersionButton ("v10.10.10").getIdealWidth(), ideal) << "a longer label is wider";

    button.setSize (static_cast<int> (std::ceil (ideal)), 15);
    // The button is rendered at four times its size, so pixel columns measure quarter pixels.
    const auto image = squalion::test::renderComponent (button, 4.0f);
    int first = -1, last = -1;
    // Columns are scanned left to right; the first column with any pixel above alpha 64 gives
    // first, and the last such column gives last.
    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt (x, y).getAlpha() > 64)
            {
                if (first < 0)
                    first = x;
                last = x;
                // One visible pixel is enough to mark a column, so the rest of that column is
                // skipped.
                break;
            }

    ASSERT_GE (first, 0) << "the label is drawn";
    // Dividing by the render scale of 4 turns image columns back into button pixels.
    const auto leftMargin = static_cast<float> (first) / 4.0f;
    // The right margin is measured from the last visible column to the image's right edge, so it
    // also includes any spacing after the last letter.
    const auto rightMargin = static_cast<float> (image.getWidth() - 1 - last) / 4.0f;
    EXPECT_NEAR (leftMargin, 4.0f, 2.0f) << "space left of the label, px";
    EXPECT_NEAR (rightMargin, 4.0f, 2.5f) << "space right of the label, px (includes the last letter's spacing)";

    EXPECT_TRUE (squalion::test::saveArtefact (image, "version-button@4x.png"));
}

// Unlike the about panel, whose cursor depends on position, the button is expected to show the
// pointing hand with no mouse event at all.
TEST (VersionButton, ShowsThePointingHand)
{
    VersionButton button ("v1.1.0");
    EXPECT_TRUE (button.getMouseCursor() == juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
}

} // namespace
