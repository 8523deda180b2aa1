/*
 * Checks the status lamp, which turns an integer engine state into a colour, a halo flag and a
 * word, and draws a dot and that word centred together in its bounds. A parameterised suite
 * compares the style lookup and the rendered pixels for each state. States that share a style are
 * compared pixel for pixel, and a repaint counter shows that setState asks for a repaint only when
 * the value changes. The geometry tests derive the expected dot position from the measured word
 * width, and the last test saves one enlarged image per state.
 */
#include "ui/StatusLamp.h"
#include "compat/JuceCompat.h"
#include "ui/theme/PanelFont.h"

#include "ui/ControlTestSupport.h"
#include "ui/RepaintCounter.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace
{

using squalion::ui::StatusLamp;
namespace compat = squalion::compat;
namespace theme = squalion::ui::theme;

// The lamp's size in the editor's normal layout.
constexpr int normalWidth = 225;
// With the dot's top at 1.5 and its diameter 8, the dot spans rows 1.5 to 9.5, so row 5 crosses
// its centre; the pixel checks below read that row.
constexpr int lampHeight = 11;

// Antialiasing and premultiplied storage move a fully covered pixel by a level or two.
constexpr int colourTolerance = 2;

// The largest absolute difference over red, green, blue and alpha, so one channel that is 3 levels
// off fails a tolerance of 2 even when the other channels match.
int channelDistance (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()),
                       std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()),
                       std::abs (a.getAlpha() - b.getAlpha()) });
}

// Builds a throwaway lamp at the given width and the lamp height, sets the state and returns the
// rendered image.
juce::Image renderLamp (int state, int width)
{
    StatusLamp lamp;
    lamp.setSize (width, lampHeight);
    lamp.setState (state);
    return squalion::test::renderComponent (lamp);
}

// Width of a word in the bold 10-point panel font with the 0.18 spacing argument; the expected dot
// positions below are derived from this width.
float textWidth (const char* text)
{
    return compat::stringWidth (theme::panelFont (10.0f, theme::PanelFontWeight::bold, 0.18f), text);
}

// One row of the expected style table: the state to set, the colour as ARGB, whether a halo is
// drawn, and the word.
struct StyleCase
{
    int state;
    juce::uint32 colour;
    bool lit;
    const char* text;
};

// Readable test names and failure messages: "state 3 (SUSTAIN)".
void PrintTo (const StyleCase& c, std::ostream* os)
{
    *os << "state " << c.state << " (" << c.text << ")";
}

// States 1 and 2 share one style, and so do 3 and 4. Out-of-range states, including both ends of
// int, must fall back to the same idle style as state 0.
const StyleCase styleCases[] = {
    { 0, 0xff888888, false, "IDLE" },
    { 1, 0xffd8a040, true, "LISTEN" },
    { 2, 0xffd8a040, true, "LISTEN" },
    { 3, 0xff3aa860, true, "SUSTAIN" },
    { 4, 0xff3aa860, true, "SUSTAIN" },
    { 5, 0xffc84030, true, "PEAK" },
    { -1, 0xff888888, false, "IDLE" },
    { 6, 0xff888888, false, "IDLE" },
    { INT_MIN, 0xff888888, false, "IDLE" },
    { INT_MAX, 0xff888888, false, "IDLE" },
};

class StatusLampStyle : public ::testing::TestWithParam<StyleCase>
{
};

TEST_P (StatusLampStyle, EachEngineStateShowsItsColourHaloAndWord)
{
    const auto& expected = GetParam();
    const auto& style = StatusLamp::styleFor (expected.state);
    const auto what = "engine state " + juce::String (expected.state);

    // The style table is checked first, then the same state is rendered, so a drawing fault is not
    // blamed on the lookup.
    EXPECT_EQ (style.colour, expected.colour) << what;
    EXPECT_EQ (style.lit, expected.lit) << what;
    EXPECT_STREQ (style.text, expected.text) << what;

    StatusLamp lamp;
    lamp.setSize (normalWidth, lampHeight);
    lamp.setState (expected.state);
    const auto image = squalion::test::renderComponent (lamp);
    const auto dot = lamp.getDotArea();

    // The centre row of the dot is clear of the gloss and the bottom highlight.
    const auto centre = image.getPixelAt (static_cast<int> (std::floor (dot.getCentreX())), 5);
    // The dot's centre column in row 5 must match the style colour within two levels on every
    // channel.
    EXPECT_LE (channelDistance (centre, juce::Colour (expected.colour)), colourTolerance) << what << ": dot centre " << centre.toDisplayString (true);

    // Seven pixels left of the dot's centre lies only the halo, at 30 % of its 0.55 alpha.
    const auto haloAlpha = image.getPixelAt (static_cast<int> (std::floor (dot.getCentreX() - 7.0f)), 5).getAlpha();
    // 0.55 × 0.3 × 255 is about 42, so a lit lamp must read between about 30 and 54 there. The
    // dot's radius is 4, so a point 7 pixels from its centre lies outside the dot.
    if (expected.lit)
        EXPECT_NEAR (haloAlpha, 0.55f * 0.3f * 255.0f, 12.0f) << what << ": halo alpha 7 px from the centre";
    else
        EXPECT_EQ (haloAlpha, 0) << what << ": an unlit lamp has no halo";
}

// Creates one test instance per entry of styleCases, and PrintTo names each one.
INSTANTIATE_TEST_SUITE_P (StatusLamp, StatusLampStyle, ::testing::ValuesIn (styleCases));

TEST (StatusLamp, StatesThatShareAStyleLookIdentical)
{
    // Each pair is a state and the reference state whose style it shares; -1 and 6 fall outside
    // the known states.
    const std::pair<int, int> sameLook[] = { { 2, 1 }, { 4, 3 }, { -1, 0 }, { 6, 0 } };

    for (const auto& [state, reference] : sameLook)
    {
        const auto image = renderLamp (state, normalWidth);
        const auto referenceImage = renderLamp (reference, normalWidth);
        // Counts every pixel that differs in any way, so one changed pixel fails the pair.
        int differing = 0;
        for (int y = 0; y < lampHeight; ++y)
            for (int x = 0; x < normalWidth; ++x)
                differing += image.getPixelAt (x, y) != referenceImage.getPixelAt (x, y) ? 1 : 0;

        EXPECT_EQ (differing, 0) << "pixels differing between states " << state << " and " << reference;
    }
}

TEST (StatusLamp, ANewLampShowsIdle)
{
    StatusLamp lamp;
    // A lamp must start at 0, the idle state, before anything sets it.
    EXPECT_EQ (lamp.getState(), 0) << "state at construction";
}

TEST (StatusLamp, RepaintsOnlyWhenTheStateChanges)
{
    StatusLamp lamp;
    lamp.setBounds (0, 0, normalWidth, lampHeight);
    lamp.setVisible (true);
    int repaints = 0;
    squalion::test::RepaintCounter::install (lamp, repaints);

    struct Step
    {
        int state;
        int repaintsSoFar;
    };

    // Lock after Listen repaints although the lamp looks the same: the value changed.
    const Step steps[] = { { 0, 0 }, { 1, 1 }, { 1, 1 }, { 1, 1 }, { 2, 2 }, { 4, 3 }, { 4, 3 }, { 0, 4 }, { 0, 4 }, { 9, 5 } };

    for (const auto& step : steps)
    {
        lamp.setState (step.state);
        EXPECT_EQ (lamp.getState(), step.state) << "held state";
        EXPECT_EQ (repaints, step.repaintsSoFar) << "repaint requests after setState (" << step.state << ")";
    }

    lamp.setCachedComponentImage (nullptr);
}

/** First and last columns holding any painted pixel, or (-1, -1) for an empty image. */
std::pair<int, int> paintedColumns (const juce::Image& image)
{
    // Scans column by column and breaks at the first painted pixel in each column, so `last` ends
    // as the rightmost column with any alpha.
    int first = -1, last = -1;
    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt (x, y).getAlpha() != 0)
            {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    return { first, last };
}

TEST (StatusLamp, DotAndWordAreCentredTogether)
{
    StatusLamp lamp;
    lamp.setSize (normalWidth, lampHeight);
    const auto dot = lamp.getDotArea();

    EXPECT_FLOAT_EQ (dot.getY(), 1.5f) << "dot top in an 11-pixel lamp";
    EXPECT_FLOAT_EQ (dot.getWidth(), 8.0f) << "dot diameter";
    // The left edge must centre a block as wide as the word plus 17 in the 225 pixels, which means
    // half of the width left over.
    EXPECT_NEAR (dot.getX(), (225.0f - textWidth ("IDLE") - 17.0f) * 0.5f, 1.0e-4f) << "dot left edge";

    // The idle lamp has no halo, so its painted extent is the dot's left edge to the word's end.
    const auto [first, last] = paintedColumns (renderLamp (0, normalWidth));
    const auto leftMargin = static_cast<float> (first);
    const auto rightMargin = static_cast<float> (normalWidth - 1 - last);
    // A tolerance of one pixel allows for antialiasing at the dot's rounded edge.
    EXPECT_NEAR (leftMargin, dot.getX(), 1.0f) << "first painted column is the dot's edge";
    // The word's measured width ends with its letter spacing, so its ink stops a little early.
    EXPECT_NEAR (leftMargin, rightMargin, 3.0f) << "empty space left and right of dot and word";
}

TEST (StatusLamp, ALampNarrowerThanDotAndWordCutsOffTheDotAtTheLeft)
{
    // Six pixels too narrow: the dot starts about three pixels left of the lamp.
    const auto width = static_cast<int> (std::ceil (textWidth ("IDLE") + 17.0f)) - 6;
    StatusLamp lamp;
    lamp.setSize (width, lampHeight);
    // ceil adds less than one pixel, so the width minus the block lies between -6 and -5. Half of
    // that puts the dot's left edge between -3 and -2.5, which the two checks below bound.
    const auto dx = lamp.getDotArea().getX();

    EXPECT_LT (dx, -2.5f) << "dot left edge";
    EXPECT_GE (dx, -3.0f) << "dot left edge";

    const auto image = squalion::test::renderComponent (lamp);
    const juce::Colour idleGrey { 0xff888888 };
    EXPECT_LE (channelDistance (image.getPixelAt (0, 5), idleGrey), colourTolerance) << "column 0 lies inside the dot";
    EXPECT_LE (channelDistance (image.getPixelAt (1, 5), idleGrey), colourTolerance) << "column 1 lies inside the dot";
    EXPECT_EQ (image.getPixelAt (6, 5).getAlpha(), 0) << "column 6 lies between the shifted dot and the word";

    const auto [first, last] = paintedColumns (image);
    // The dot runs past the left edge, yet it still paints column 0.
    EXPECT_EQ (first, 0) << "first painted column";
    EXPECT_GT (last, static_cast<int> (dx + 17.0f)) << "the word is still drawn";
}

TEST (StatusLamp, RendersEachStateAsAnArtefact)
{
    constexpr float scale = 4.0f;
    // Runs from -1 to 6, so one out-of-range state on each side is saved as well.
    for (int state = -1; state <= 6; ++state)
    {
        StatusLamp lamp;
        lamp.setSize (normalWidth, lampHeight);
        lamp.setState (state);

        // On a panel-grey plate, as in the editor, at four times the size to be inspected.
        juce::Image image (juce::Image::ARGB, static_cast<int> (normalWidth * scale), static_cast<int> (lampHeight * scale), true);
        {
            juce::Graphics g (image);
            g.fillAll (juce::Colour { 0xffb4b4ae });
            g.addTransform (juce::AffineTransform::scale (scale));
            // The scaling transform applies to paintEntireComponent, so the 225 × 11 lamp fills
            // the 900 × 44 image.
            lamp.paintEntireComponent (g, false);
        }

        // A negative state is spelled out; for example, -1 gives
        // status-lamp-state-minus1-idle.png.
        const auto number = state < 0 ? "minus" + juce::String (-state) : juce::String (state);
        const auto name = "status-lamp-state-" + number + "-" + juce::String (StatusLamp::styleFor (state).text).toLowerCase() + ".png";
        EXPECT_TRUE (squalion::test::saveArtefact (image, name)) << name;
    }
}

} // namespace
