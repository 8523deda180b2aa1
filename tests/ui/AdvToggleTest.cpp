/*
 * Tests the AdvToggle switch by calling mouseUp and timerCallback by hand on a toggle sized as the
 * editor sizes it, with no window or running timer. RecordedToggle logs each onChange value, so
 * tests can check when a change is reported. Its ticksToRest steps the animation until the timer
 * stops. The tests cover the slide's step count and reversal, the hit area of a release,
 * double-clicks, and setOn with and without animation. Renders probed at fixed pixels check the
 * track colour, caption opacity and thumb position.
 */
#include "ui/controls/AdvToggle.h"
#include "compat/JuceCompat.h"
#include "ui/ControlTestSupport.h"
#include "ui/theme/PanelFont.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using squalion::test::makeMouseEvent;
using squalion::ui::AdvToggle;

// The editor's size for the toggle: "ADV" in the caption font plus 43, by 18.
int editorWidth()
{
    // The width is the caption text in the bold panel font of size 10 plus 43, rounded up by ceil
    // so the caption is never clipped; the height is fixed at 18.
    const auto font = squalion::ui::theme::panelFont (10.0f, squalion::ui::theme::PanelFontWeight::bold, 0.16f);
    return juce::roundToInt (std::ceil (squalion::compat::stringWidth (font, "ADV") + 43.0f));
}
constexpr int editorHeight = 18;

/** A toggle at its editor size that records every `onChange` call. */
struct RecordedToggle
{
    RecordedToggle()
    {
        toggle.setSize (editorWidth(), editorHeight);
        // The lambda captures this, so a RecordedToggle must stay where it was built; each test
        // constructs it in place.
        toggle.onChange = [this] (bool on)
        { reported.push_back (on); };
    }

    void click (int numberOfClicks = 1)
    {
        // Presses and releases at the same point: half-way across, and at y 9, the vertical middle
        // of the 18-pixel height.
        const juce::Point<float> centre { 0.5f * static_cast<float> (toggle.getWidth()), 9.0f };
        toggle.mouseUp (makeMouseEvent (toggle, centre, centre, numberOfClicks));
    }

    // Ticks until the timer stops (at most `limit`); returns how many ran.
    int ticksToRest (int limit = 100)
    {
        int ticks = 0;
        // The limit keeps a test from hanging if the timer never stops.
        while (toggle.isTimerRunning() && ticks < limit)
        {
            toggle.timerCallback();
            ++ticks;
        }
        return ticks;
    }

    AdvToggle toggle;
    std::vector<bool> reported;
};
} // namespace

TEST (AdvToggle, FullSlideTakesNineEqualStepsAndASnapOnTheTenthTick)
{
    // Runs both directions; for the off direction the toggle is first set on without animation, so
    // no slide or report is pending.
    for (const bool towardsOn : { true, false })
    {
        RecordedToggle t;
        if (! towardsOn)
            t.toggle.setOn (true, false);
        const auto start = towardsOn ? 0.0f : 1.0f;
        const auto end = towardsOn ? 1.0f : 0.0f;
        const auto direction = towardsOn ? "sliding on" : "sliding off";

        t.click();
        ASSERT_TRUE (t.toggle.isTimerRunning()) << "animation starts with the click, " << direction;
        EXPECT_EQ (t.toggle.getSlidePosition(), start) << "the click itself does not move the thumb, " << direction;

        for (int tick = 1; tick <= 9; ++tick)
        {
            t.toggle.timerCallback();
            // Linear from start to end in ninths; at tick 3 sliding on expects 3/9 ≈ 0.333, and
            // sliding off expects 1 - 3/9 ≈ 0.667.
            const auto expected = start + (end - start) * static_cast<float> (tick) / 9.0f;
            EXPECT_NEAR (t.toggle.getSlidePosition(), expected, 1.0e-6f) << "position after tick " << tick << ", " << direction;
            EXPECT_TRUE (t.toggle.isTimerRunning()) << "still sliding after tick " << tick << ", " << direction;
        }

        // After nine ticks the thumb is already at the end but the timer still runs; only this
        // tenth tick stops it.
        t.toggle.timerCallback();
        EXPECT_EQ (t.toggle.getSlidePosition(), end) << "the tenth tick snaps to the end, " << direction;
        EXPECT_FALSE (t.toggle.isTimerRunning()) << "the tenth tick stops the timer, " << direction;
    }
}

TEST (AdvToggle, ClickOffReportsTheNewStateAtOnceAndStartsTheSlide)
{
    RecordedToggle t;
    // The state flips and is reported on the click itself, before any timer tick.
    t.click();
    EXPECT_TRUE (t.toggle.getState()) << "state after one click";
    ASSERT_EQ (t.reported.size(), 1u) << "onChange calls after one click";
    EXPECT_TRUE (t.reported[0]) << "reported state";
    EXPECT_EQ (t.toggle.getTimerInterval(), 16) << "60 Hz animation timer interval in ms";
}

TEST (AdvToggle, ClickDuringASlideReversesItFromTheThumbsPosition)
{
    RecordedToggle t;
    t.click();
    for (int tick = 0; tick < 4; ++tick)
        t.toggle.timerCallback();
    const auto reversedAt = t.toggle.getSlidePosition();
    // Four of nine steps toward on, so the thumb is at 4/9 ≈ 0.444 when the second click reverses
    // it.
    ASSERT_NEAR (reversedAt, 4.0f / 9.0f, 1.0e-6f) << "thumb position after four ticks";

    t.click();
    EXPECT_FALSE (t.toggle.getState()) << "state after the second click";
    EXPECT_EQ (t.toggle.getSlidePosition(), reversedAt) << "the click itself does not move the thumb";

    t.toggle.timerCallback();
    // The reversed slide goes on in ninths from where the thumb was, 4/9 down to 3/9, instead of
    // restarting from an end.
    EXPECT_NEAR (t.toggle.getSlidePosition(), 3.0f / 9.0f, 1.0e-6f) << "first tick after the reversal steps back";

    // Counts the ticks from 3/9 until the timer stops; the test expects three.
    const auto remaining = t.ticksToRest();
    EXPECT_EQ (t.toggle.getSlidePosition(), 0.0f) << "thumb rests at the off end";
    EXPECT_EQ (remaining, 3) << "ticks from 3/9 back to rest: two steps and a snap";
    EXPECT_EQ (t.reported, (std::vector<bool> { true, false })) << "one report per click";
}

TEST (AdvToggle, OnlyAReleaseInsideTheToggleFlipsIt)
{
    RecordedToggle probe;
    const auto w = static_cast<float> (probe.toggle.getWidth());
    const auto h = static_cast<float> (probe.toggle.getHeight());

    struct Case
    {
        const char* where;
        juce::Point<float> release;
        bool flips;
    };
    const Case cases[] = {
        { "centre", { 0.5f * w, 9.0f }, true },
        { "top-left corner", { 0.0f, 0.0f }, true },
        { "just inside the right edge", { w - 0.01f, 9.0f }, true },
        { "just inside the bottom edge", { 5.0f, h - 0.01f }, true },
        { "on the right edge", { w, 9.0f }, false },
        { "on the bottom edge", { 5.0f, h }, false },
        { "left of it", { -0.5f, 9.0f }, false },
        { "above it", { 5.0f, -3.0f }, false },
        { "far away", { 400.0f, 200.0f }, false },
    };
    for (const auto& c : cases)
    {
        // A fresh toggle for each case, so each starts off with no reports and no timer.
        RecordedToggle t;
        // Every case presses at the centre, so only the release point decides. The hit area is
        // half-open: x from 0 up to but not including the width, and the same for y. So a release
        // exactly on the right or bottom edge misses.
        const juce::Point<float> pressed { 0.5f * w, 9.0f };
        t.toggle.mouseUp (makeMouseEvent (t.toggle, c.release, pressed));
        EXPECT_EQ (t.toggle.getState(), c.flips) << "state after a release " << c.where;
        EXPECT_EQ (t.reported.size(), c.flips ? 1u : 0u) << "onChange calls after a release " << c.where;
        EXPECT_EQ (t.toggle.isTimerRunning(), c.flips) << "animation after a release " << c.where;
    }
}

TEST (AdvToggle, DoubleClickFlipsTwiceAndReportsBothStates)
{
    for (const bool startOn : { false, true })
    {
        RecordedToggle t;
        t.toggle.setOn (startOn, false);
        // Two mouseUp calls, the second carrying a click count of 2; each one flips and reports,
        // so the toggle ends where it began.
        t.click (1);
        t.click (2);
        EXPECT_EQ (t.toggle.getState(), startOn) << "state after a double-click starting " << (startOn ? "on" : "off");
        EXPECT_EQ (t.reported, (std::vector<bool> { ! startOn, startOn })) << "reports of a double-click starting " << (startOn ? "on" : "off");
    }
}

TEST (AdvToggle, SetOnWithoutAnimationMovesTheThumbAtOnceAndNeverReports)
{
    struct Case
    {
        const char* what;
        bool startOn;
        int ticksBefore; // a click and this many ticks first, or -1 for a resting toggle
        bool newState;
        float expectedPosition;
        bool expectedTimer;
    };
    // Resting cases jump the thumb to the new end and leave no timer; during a slide to on, a call
    // back to off cancels the slide and puts the thumb at 0.
    const Case cases[] = {
        { "off to on", false, -1, true, 1.0f, false },
        { "on to off", true, -1, false, 0.0f, false },
        { "the current state (off)", false, -1, false, 0.0f, false },
        { "the current state (on)", true, -1, true, 1.0f, false },
        { "off during a slide to on", false, 3, false, 0.0f, false },
        // The state already matches, so the call does nothing and the slide runs on.
        { "on during a slide to on", false, 3, true, 3.0f / 9.0f, true },
    };
    for (const auto& c : cases)
    {
        RecordedToggle t;
        t.toggle.setOn (c.startOn, false);
        if (c.ticksBefore >= 0)
        {
            t.click();
            for (int tick = 0; tick < c.ticksBefore; ++tick)
                t.toggle.timerCallback();
        }
        // Reports are counted here so that the click's own report in the sliding cases is not
        // charged to setOn.
        const auto reportsBefore = t.reported.size();

        t.toggle.setOn (c.newState, false);
        EXPECT_EQ (t.toggle.getState(), c.newState) << "state after setOn " << c.what;
        EXPECT_NEAR (t.toggle.getSlidePosition(), c.expectedPosition, 1.0e-6f) << "thumb after setOn " << c.what;
        EXPECT_EQ (t.toggle.isTimerRunning(), c.expectedTimer) << "animation after setOn " << c.what;
        EXPECT_EQ (t.reported.size(), reportsBefore) << "onChange calls made by setOn " << c.what;
    }
}

TEST (AdvToggle, AnimatedSetOnReportsOnlyARealChange)
{
    RecordedToggle t;
    // The second call asks for the state already held, so only the first is reported; the slide
    // then takes ten ticks, nine steps and the snap.
    t.toggle.setOn (true, true);
    t.toggle.setOn (true, true);
    EXPECT_EQ (t.reported, std::vector<bool> { true }) << "reports after setting on twice";
    EXPECT_TRUE (t.toggle.isTimerRunning()) << "the first call started the slide";
    EXPECT_EQ (t.ticksToRest(), 10) << "ticks of the slide";
}

TEST (AdvToggle, FlipsWithoutAnOwnerListening)
{
    AdvToggle toggle;
    toggle.setSize (editorWidth(), editorHeight);
    const juce::Point<float> centre { 10.0f, 9.0f };
    // onChange is left empty, so the release must flip the state without calling it; x 10 lies
    // inside the toggle's width.
    toggle.mouseUp (makeMouseEvent (toggle, centre, centre));
    EXPECT_TRUE (toggle.getState()) << "state after a click with no onChange set";
}

TEST (AdvToggle, ShowsAPointingHand)
{
    AdvToggle toggle;
    EXPECT_TRUE (toggle.getMouseCursor() == juce::MouseCursor::PointingHandCursor) << "cursor over the toggle";
}

namespace
{
// Track geometry of the painting, for probing pixels.
struct Track
{
    // The track is taken as 32 wide at the right edge and 14 high, centred vertically; at height
    // 18 its top is (18 - 14) / 2 = 2.
    explicit Track (const AdvToggle& toggle)
        : x (static_cast<float> (toggle.getWidth()) - 32.0f), y ((static_cast<float> (toggle.getHeight()) - 14.0f) * 0.5f) {}

    // Centre of the thumb at a slide position.
    juce::Point<int> thumbCentre (float position) const
    {
        // The thumb centre moves 14 pixels over the slide: 7 pixels right of the track's left at
        // position 0, and 21 at position 1. Its row is the track's middle, 2 + 7 = 9 at height 18.
        return { static_cast<int> (std::floor (x + 1.5f + 14.0f * position + 5.5f)), static_cast<int> (std::floor (y + 7.0f)) };
    }

    float x, y;
};

// The strongest alpha in the caption's area: full when on, 65 % when off.
int captionAlpha (const juce::Image& image)
{
    int strongest = 0;
    // Scans rows 3 to 14 and every column left of width - 33, which keeps the track and one more
    // pixel out of the search.
    for (int y = 3; y < 15; ++y)
        for (int x = 0; x < image.getWidth() - 33; ++x)
            strongest = std::max (strongest, static_cast<int> (image.getPixelAt (x, y).getAlpha()));
    // Off opacity of 65 % of 255 comes to about 166, the value the caption test expects.
    return strongest;
}
} // namespace

TEST (AdvToggle, CaptionAndTrackChangeAtOnceWhileTheThumbSlides)
{
    struct Case
    {
        const char* what;
        bool on;
        juce::uint32 top, bottom;
        int captionAlpha;
    };
    // Each case gives the track's top and bottom colours for the new state; the probe is compared
    // against their midpoint.
    const Case cases[] = { { "on", true, 0xff8a8a80, 0xffa8a89e, 255 },
                           { "off", false, 0xff7a7a76, 0xff94948e, 166 } };
    for (const auto& c : cases)
    {
        RecordedToggle t;
        // Starts from the opposite state, so the click turns the toggle to c.on while the thumb
        // still sits at the old end.
        t.toggle.setOn (! c.on, false);
        t.click(); // the thumb has not moved yet
        const auto image = squalion::test::renderComponent (t.toggle);
        const Track track (t.toggle);

        // Half-way down the track, at the end the thumb is leaving from the other side.
        const auto probeX = c.on ? juce::roundToInt (track.x + 23.0f) : juce::roundToInt (track.x + 4.0f);
        // The probe sits 7 pixels down, at the track's vertical middle, so the expected colour is
        // the half-way blend of top and bottom; each channel may differ by 4.
        const auto probe = image.getPixelAt (probeX, juce::roundToInt (track.y + 7.0f));
        const auto expected = juce::Colour (c.top).interpolatedWith (juce::Colour (c.bottom), 0.5f);
        EXPECT_NEAR (probe.getRed(), expected.getRed(), 4) << "track red, " << c.what;
        EXPECT_NEAR (probe.getGreen(), expected.getGreen(), 4) << "track green, " << c.what;
        EXPECT_NEAR (probe.getBlue(), expected.getBlue(), 4) << "track blue, " << c.what;

        // The caption opacity must already match the new state even though the thumb has not
        // moved.
        EXPECT_NEAR (captionAlpha (image), c.captionAlpha, 3) << "caption opacity, " << c.what;
    }
}

TEST (AdvToggle, ThumbIsDrawnAtItsSlidePosition)
{
    RecordedToggle t;
    const Track track (t.toggle);
    const char* names[] = { "off", "mid-slide", "on" };
    // Five ticks put the mid-slide thumb at 5/9 ≈ 0.556, about 7.8 pixels along its 14-pixel
    // travel.
    const float positions[] = { 0.0f, 5.0f / 9.0f, 1.0f };

    // Each state is also written as a 4× PNG for inspection; these renders are separate from the
    // 1× images probed below.
    EXPECT_TRUE (squalion::test::saveArtefact (squalion::test::renderComponent (t.toggle, 4.0f), "adv-toggle-off.png")) << "artefact, off";
    t.click();
    for (int tick = 0; tick < 5; ++tick)
        t.toggle.timerCallback();
    EXPECT_TRUE (squalion::test::saveArtefact (squalion::test::renderComponent (t.toggle, 4.0f), "adv-toggle-mid-slide.png")) << "artefact, mid-slide";
    const auto midImage = squalion::test::renderComponent (t.toggle);
    t.ticksToRest();
    EXPECT_TRUE (squalion::test::saveArtefact (squalion::test::renderComponent (t.toggle, 4.0f), "adv-toggle-on.png")) << "artefact, on";
    const auto onImage = squalion::test::renderComponent (t.toggle);

    // The off image comes from a second, untouched toggle, because t has already slid on.
    RecordedToggle off;
    const auto offImage = squalion::test::renderComponent (off.toggle);
    const juce::Image* images[] = { &offImage, &midImage, &onImage };

    // The light thumb body (near 0xf0) stands out against the track (at most about 0xa8).
    for (int shown = 0; shown < 3; ++shown)
        for (int probe = 0; probe < 3; ++probe)
        {
            const auto centre = track.thumbCentre (positions[probe]);
            const auto light = squalion::test::brightness (images[shown]->getPixelAt (centre.x, centre.y));
            if (probe == shown)
            {
                EXPECT_GT (light, 200.0f) << "thumb body at the " << names[probe] << " position when " << names[shown];
            }
            else
            {
                EXPECT_LT (light, 185.0f) << "no thumb body at the " << names[probe] << " position when " << names[shown];
            }
        }
}
