/*
 * Tests the value bubble shown above a control. It starts hidden and lets clicks pass through to
 * what lies below. While held it stays up; once unheld it reports a 700 ms pending hide, which the
 * tests end by calling timerCallback themselves. It sits centred above an area, and its width
 * follows the text. Its painted colours are checked on renders, which are also saved as PNGs. A
 * last test wires it to a MetalKnob through onValueGesture and drives a press, drag and release.
 */
#include "KnobTestRig.h"

#include "compat/JuceCompat.h"
#include "ui/controls/MetalKnob.h"
#include "ui/controls/ValueTooltip.h"
#include "ui/theme/Palette.h"
#include "ui/theme/PanelFont.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using squalion::test::KnobDriver;
using squalion::test::LevelProcessor;
using squalion::ui::MetalKnob;
using squalion::ui::ValueTooltip;
namespace theme = squalion::ui::theme;
namespace compat = squalion::compat;

namespace
{
// Background the bubble is rendered on; the corner check expects it to show through.
const juce::Colour panelGrey { 0xffb4b3ae };

// Largest of the three per-channel differences, ignoring alpha: (10,20,30) against (13,18,30)
// gives 3.
int channelDistance (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()),
                       std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()) });
}

/** The width the bubble gives a text: its measured width in the bubble's font plus 8 px either side, rounded up. */
int expectedWidth (const juce::String& text)
{
    // Padding is added before rounding up: a 33.2 px text gives 49.2, so 50.
    return static_cast<int> (std::ceil (compat::stringWidth (theme::panelFont (10.0f, theme::PanelFontWeight::bold, 0.06f), text) + 16.0f));
}

/** Centred above the area, its bottom 6 px above the area's top, widened to whole pixels. */
juce::Rectangle<int> expectedBounds (const juce::String& text, juce::Rectangle<float> area)
{
    const auto w = static_cast<float> (expectedWidth (text));
    // Top sits 23 px above the area and the height is 17, so the bottom is 6 px above it: a dial
    // at y 80 gives y 57 and bottom 74. An odd width can grow by one, since w 35 centred on x 128
    // spans 110.5 to 145.5 and becomes 110 to 146.
    return juce::Rectangle<float> (area.getCentreX() - w * 0.5f, area.getY() - 23.0f, w, 17.0f).getSmallestIntegerContainer();
}

void saveArtefact (const juce::Image& image, const juce::String& fileName)
{
    const juce::File folder (SQUALION_TEST_ARTEFACTS_DIR);
    ASSERT_TRUE (folder.createDirectory()) << folder.getFullPathName();
    const auto file = folder.getChildFile (fileName);
    // FileOutputStream writes at the end of an existing file, so the old artefact is removed
    // first.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    // A failing ASSERT here leaves only this helper, not the calling test.
    ASSERT_TRUE (stream.openedOk() && juce::PNGImageFormat().writeImageToStream (image, stream)) << file.getFullPathName();
}

juce::Image render (ValueTooltip& bubble, float scale) { return squalion::test::renderComponent (bubble, scale, panelGrey); }

// Dial used by most tests; its top at y 80 puts the bubble's bottom at 74.
const juce::Rectangle<float> dial { 100.0f, 80.0f, 56.0f, 56.0f };
} // namespace

TEST (ValueTooltip, StartsHiddenAndIgnoresTheMouse)
{
    ValueTooltip bubble;
    // Both start true, so a false reading must come from the bubble.
    bool interceptsSelf = true, interceptsChildren = true;
    bubble.getInterceptsMouseClicks (interceptsSelf, interceptsChildren);

    EXPECT_FALSE (bubble.isVisible());
    EXPECT_FALSE (interceptsSelf) << "the bubble takes no clicks";
    EXPECT_FALSE (interceptsChildren) << "nor do its children";
}

TEST (ValueTooltip, HeldBubbleStaysAndAnUnheldOneHides700MillisecondsLater)
{
    struct Step
    {
        const char* what;
        int action; // 0: show held, 1: show unheld, 2: the timer fires
        bool visible;
        int pendingMilliseconds;
    };

    const std::vector<Step> steps {
        { "held while dragging", 0, true, 0 },
        { "updated while dragging", 0, true, 0 },
        { "released", 1, true, 700 },
        { "countdown over", 2, false, 0 },
        { "wheel step", 1, true, 700 },
        { "second wheel step restarts the countdown", 1, true, 700 },
        { "a drag starts during the countdown", 0, true, 0 },
        { "released again", 1, true, 700 },
        { "countdown over again", 2, false, 0 },
    };

    ValueTooltip bubble;

    // All steps act on one bubble, so each starts from the state the previous one left.
    for (const auto& step : steps)
    {
        // Calling the callback directly stands in for the countdown running out, with no waiting.
        if (step.action == 2)
            bubble.timerCallback();
        else
            bubble.show ("50%", dial, step.action == 0);

        EXPECT_EQ (bubble.isVisible(), step.visible) << step.what;
        EXPECT_EQ (bubble.getPendingHideMilliseconds(), step.pendingMilliseconds) << step.what << ": pending hide delay";
    }
}

TEST (ValueTooltip, SitsCentredAboveTheAreaAndIsTheTextWidthPlusSixteenWide)
{
    struct Case
    {
        juce::String text;
        juce::Rectangle<float> area;
    };

    const std::vector<Case> cases {
        { "", dial },
        { "50%", dial },
        { "-3.2 dB", dial },
        { "1.50 s", { 10.5f, 40.25f, 84.0f, 84.0f } },
        { "100%", { 0.0f, 10.0f, 56.0f, 56.0f } }, // near the editor's corner: not clamped to it
    };

    ValueTooltip bubble;

    for (const auto& c : cases)
    {
        bubble.show (c.text, c.area, false);
        EXPECT_EQ (bubble.getBounds(), expectedBounds (c.text, c.area)) << "\"" << c.text << "\" above " << c.area.toString();
        EXPECT_EQ (bubble.getText(), c.text);
    }

    bubble.show ("", dial, false);
    // No text measures 0 px, leaving the 16 px of padding.
    EXPECT_EQ (bubble.getWidth(), 16) << "an empty text still shows a bubble of the padding alone";
    EXPECT_EQ (bubble.getHeight(), 17) << "bubble height";
    EXPECT_EQ (bubble.getBottom(), 74) << "bottom edge 6 px above the dial at y = 80";
    EXPECT_GT (expectedWidth ("-3.2 dB"), expectedWidth ("50%")) << "longer text, wider bubble";
}

TEST (ValueTooltip, ClicksOnTheBubbleReachTheControlUnderneath)
{
    juce::Component editor, control;
    ValueTooltip bubble;
    editor.setBounds (0, 0, 300, 200);
    editor.setVisible (true);
    control.setBounds (0, 0, 300, 200);
    editor.addAndMakeVisible (control);
    // Added after the control, so it lies in front of it once shown.
    editor.addChildComponent (bubble);

    bubble.show ("50%", dial, true);
    bubble.toFront (false);
    ASSERT_TRUE (bubble.isVisible());

    // Hit-testing passes through the bubble because it takes no clicks, even though it is
    // frontmost.
    EXPECT_EQ (editor.getComponentAt (bubble.getBounds().getCentre()), &control) << "the control under the bubble is hit";
}

TEST (ValueTooltip, PaintsADarkBubbleWithLightText)
{
    ValueTooltip bubble;
    bubble.show ("-3.2 dB", dial, true);

    constexpr float scale = 4.0f;
    const auto image = render (bubble, scale);
    // Expected fill: panel grey blended 92% of the way towards the dark colour.
    const auto fill = panelGrey.interpolatedWith (juce::Colour (0xff141412), 0.92f);

    // At 4x, x 6 is 1.5 px into the bubble, left of the 8 px text padding. The vertical middle
    // keeps clear of the rounded corners.
    EXPECT_LE (channelDistance (image.getPixelAt (6, image.getHeight() / 2), fill), 3) << "bubble fill beside the text";
    EXPECT_LE (channelDistance (image.getPixelAt (0, 0), panelGrey), 3) << "rounded corner leaves the panel showing";

    int textPixels = 0;
    // A tolerance of 12 lets lightly antialiased text pixels count too.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            textPixels += channelDistance (image.getPixelAt (x, y), juce::Colour (0xffececea)) <= 12 ? 1 : 0;

    EXPECT_GT (textPixels, 40) << "text pixels in the light text colour";

    saveArtefact (render (bubble, 1.0f), "value-tooltip.png");
    saveArtefact (image, "value-tooltip@4x.png");
}

TEST (ValueTooltip, FollowsAKnobThroughADragAndHidesAfterTheRelease)
{
    LevelProcessor processor;
    // Level starts at 0.2, hence the "20%" text at the press.
    processor.automate (0.2f);

    juce::Component editor;
    editor.setBounds (0, 0, 400, 300);
    MetalKnob knob (processor.level(), nullptr, "Mix", 56.0f, theme::tickDim);
    // An 80 px wide knob with a 56 px dial centres the dial 12 px in, giving the expected area at
    // x 162, y 120.
    knob.setBounds (150, 120, 80, 77);
    ValueTooltip bubble;
    editor.addAndMakeVisible (knob);
    editor.addChildComponent (bubble);

    KnobDriver driver (knob);
    knob.onValueGesture = [&bubble] (MetalKnob& source, bool held)
    {
        // The dial area is in the knob's coordinates; adding its position moves it into the
        // editor's.
        bubble.show (source.getValueText(), source.getDialArea() + source.getPosition().toFloat(), held);
        bubble.toFront (false);
    };

    driver.press();
    EXPECT_TRUE (bubble.isVisible()) << "shown at the press";
    EXPECT_EQ (bubble.getText(), juce::String ("20%"));
    EXPECT_EQ (bubble.getPendingHideMilliseconds(), 0) << "held while the button is down";
    EXPECT_EQ (bubble.getBounds(), expectedBounds ("20%", { 162.0f, 120.0f, 56.0f, 56.0f })) << "above the dial, in the editor's coordinates";

    driver.dragTo (144.0f);
    EXPECT_EQ (bubble.getText(), juce::String ("100%")) << "text follows the drag";
    EXPECT_EQ (bubble.getBounds(), expectedBounds ("100%", { 162.0f, 120.0f, 56.0f, 56.0f })) << "width follows the text";
    EXPECT_EQ (bubble.getPendingHideMilliseconds(), 0) << "still held while dragging";

    driver.release();
    EXPECT_TRUE (bubble.isVisible()) << "still shown just after the release";
    EXPECT_EQ (bubble.getPendingHideMilliseconds(), 700) << "countdown after the release";

    // Ends the 700 ms countdown begun by the release.
    bubble.timerCallback();
    EXPECT_FALSE (bubble.isVisible()) << "hidden when the countdown ends";
}
