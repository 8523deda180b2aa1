/*
 * Tests the rotary knob control and its shared cap and shadow artwork. Knobs are bound either to
 * the one-parameter test processor or to the plug-in's real parameters, and driven through the
 * test rig's mouse driver. HostLog records what a host hears, and the driver's flags record what
 * the knob's owner hears. Drag, wheel, double-click and automation tests check values, gestures,
 * undo transactions and owner callbacks. Rendering tests paint the knob at 1× and 4× on a grey
 * panel and measure lit ticks, pointer angle and caption pixels. The last tests check that the
 * artwork's images are cached per size, shared by every knob and freed with the last one.
 */
#include "KnobTestRig.h"
#include "compat/JuceCompat.h"

#include "plugin/ParameterIDs.h"
#include "plugin/PluginProcessor.h"
#include "ui/controls/KnobArtwork.h"
#include "ui/controls/MetalKnob.h"
#include "ui/theme/Palette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using squalion::test::HostLog;
using squalion::test::KnobDriver;
using squalion::test::LevelProcessor;
using squalion::ui::KnobArtwork;
using squalion::ui::MetalKnob;
namespace theme = squalion::ui::theme;
namespace ids = squalion::plugin::ids;

namespace
{
// Absolute tolerance on normalised 0..1 values, small enough to tell a wheel step of 0.005 from no
// change.
constexpr float valueTolerance = 1.0e-5f;
// Used by the sweep and angle arithmetic below.
constexpr float pi = juce::MathConstants<float>::pi;

// The knob's 270° sweep: 0 at the lower left, 0.5 straight up, 1 at the lower right.
float sweepAngle (float t) { return t * 1.5f * pi - 1.25f * pi; }

// Smallest absolute difference between two angles. fmod keeps the sign of a - b, so the result is
// first folded into -π..π. For example, a = 3.1 and b = -3.1 give 6.2, which folds to -0.083, so
// the answer is 0.083.
float angleDifference (float a, float b)
{
    // Lies in the open range -2π..2π before folding.
    auto difference = std::fmod (a - b, 2.0f * pi);
    if (difference > pi)
        difference -= 2.0f * pi;
    if (difference < -pi)
        difference += 2.0f * pi;
    return std::abs (difference);
}

// Largest difference over the red, green and blue channels, with alpha ignored. It is used to
// decide which reference colour a sampled pixel is nearest.
int channelDistance (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()),
                       std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()) });
}

// A plain brushed-metal grey, lighter than every tick colour.
const juce::Colour panelGrey { 0xffb4b3ae };

// The two knob sizes the editor lays out.
struct KnobSize
{
    // Dial diameter in knob pixels; the dial square sits at the top of the knob.
    float diameter;
    // Column width the knob is given; the dial is centred horizontally in it.
    int width;
    // Colour of ticks above the current value, which differs between the two sizes.
    juce::Colour unlitTicks;
};

// Large dial: 84 px in a 120 px column.
const KnobSize largeKnob { 84.0f, 120, theme::tickDimLarge };
// Small dial: 56 px in an 80 px column.
const KnobSize smallKnob { 56.0f, 80, theme::tickDim };

/** A knob laid out as the editor does it: the column width, and the dial plus the caption
    below it. Placed away from the origin, so screen and local coordinates differ. */
std::unique_ptr<MetalKnob> makeKnob (juce::RangedAudioParameter& parameter, const KnobSize& size, const juce::String& caption = "Mix",
                                     juce::UndoManager* undo = nullptr)
{
    // A null undo manager means the knob's changes are recorded in no undo history.
    auto knob = std::make_unique<MetalKnob> (parameter, undo, caption, size.diameter, size.unlitTicks);
    // Height is the diameter plus 21 px for the caption, e.g. 56 + 21 = 77 for the small knob. The
    // caption test reads the strip from y 66 to 77 of that height.
    knob->setBounds (37, 211, size.width, juce::roundToInt (size.diameter) + 21);
    return knob;
}

/** The knob's painting on the panel grey, `scale` image pixels per knob pixel. */
juce::Image render (MetalKnob& knob, float scale) { return squalion::test::renderComponent (knob, scale, panelGrey); }

// Writes a PNG to the test artefacts folder for inspection after a run.
void saveArtefact (const juce::Image& image, const juce::String& fileName)
{
    // The folder is given by a build-time definition; createDirectory also succeeds when the
    // folder already exists.
    const juce::File folder (SQUALION_TEST_ARTEFACTS_DIR);
    ASSERT_TRUE (folder.createDirectory()) << folder.getFullPathName();
    const auto file = folder.getChildFile (fileName);
    // The old file is deleted first because FileOutputStream appends to an existing file, which
    // would leave stale bytes after the new PNG.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    ASSERT_TRUE (stream.openedOk() && juce::PNGImageFormat().writeImageToStream (image, stream)) << file.getFullPathName();
}

/** Counts the ticks drawn in the lit colour, sampling each tick's middle. */
int countLitTicks (const juce::Image& image, float scale, const MetalKnob& knob, float diameter, juce::Colour unlit)
{
    // The dial square is centred horizontally in the knob and starts at its top edge, so the
    // dial's centre is (width / 2, diameter / 2) in knob pixels.
    const auto cx = static_cast<float> (knob.getWidth()) * 0.5f;
    const auto cy = diameter * 0.5f;
    int lit = 0;

    // 28 ticks, tick i at value i / 27, spaced evenly over the 270° sweep.
    for (int i = 0; i < 28; ++i)
    {
        const auto angle = sweepAngle (static_cast<float> (i) / 27.0f);
        // Ticks are sampled on a circle of 0.4725 × diameter, which this test treats as the middle
        // of each tick.
        const auto radius = 0.4725f * diameter;
        // A knob coordinate c maps to image pixel round(c × scale − 0.5), the pixel whose centre
        // lies nearest c × scale.
        const auto pixel = image.getPixelAt (juce::roundToInt ((cx + radius * std::cos (angle)) * scale - 0.5f),
                                             juce::roundToInt ((cy + radius * std::sin (angle)) * scale - 0.5f));
        // A tick counts as lit when it is nearer the lit colour than the unlit colour of its size.
        // Since panelGrey is lighter than every tick colour, the background cannot pass for a
        // tick.
        if (channelDistance (pixel, theme::tickLit) < channelDistance (pixel, unlit))
            ++lit;
    }

    return lit;
}

/** The angle of the pointer dot: the centroid of the pointer-coloured pixels between the cap's
    centre and its rim. */
float pointerAngle (const juce::Image& image, float scale, const MetalKnob& knob, float diameter, int& pixelsFound)
{
    // Centre in image pixels, unlike countLitTicks, because every image pixel is visited here.
    const auto cx = static_cast<float> (knob.getWidth()) * 0.5f * scale;
    const auto cy = diameter * 0.5f * scale;
    double sumX = 0.0, sumY = 0.0;
    pixelsFound = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            // Offsets are measured from each pixel's centre, so they are symmetric about the
            // dial's centre.
            const auto dx = static_cast<float> (x) + 0.5f - cx;
            const auto dy = static_cast<float> (y) + 0.5f - cy;
            // Divided by scale, so the ring limits below are in knob pixels at any scale.
            const auto radius = std::hypot (dx, dy) / scale;

            // Only a ring between 0.1 and 0.33 of the diameter around the centre is searched, and
            // only pixels within 12 per channel of the pointer colour are counted.
            if (radius > 0.1f * diameter && radius < 0.33f * diameter && channelDistance (image.getPixelAt (x, y), theme::pointer) <= 12)
            {
                sumX += static_cast<double> (dx);
                sumY += static_cast<double> (dy);
                ++pixelsFound;
            }
        }

    // Both atan2 and sweepAngle use screen axes with y pointing down, so the two angles compare
    // directly. With no pixels found the result is atan2(0, 0) = 0, which is why callers check
    // pixelsFound.
    return static_cast<float> (std::atan2 (sumY, sumX));
}
} // namespace

// Uses the plug-in's real parameters, so the text depends on each parameter's own unit and range.
TEST (MetalKnob, ValueTextFollowsTheParameterUnitAndRange)
{
    struct Case
    {
        const char* parameterId;
        float value;
        const char* expected;
    };

    const std::vector<Case> cases {
        { ids::feedbackAmount, 0.5f, "50%" },
        { ids::attack, 1.5f, "1.50 s" },
        { ids::outputGain, -3.2f, "-3.2 dB" },
        { ids::sensitivity, 0.6f, "60%" },
        { ids::mix, 0.0f, "0%" },
        { ids::release, 6.0f, "6.00 s" },
        { ids::gateThreshold, -40.0f, "-40.0 dB" },
    };

    // One processor serves all cases; each case builds a new knob on its parameter.
    squalion::plugin::PluginProcessor processor;

    for (const auto& c : cases)
    {
        auto& parameter = *processor.parameters.getParameter (c.parameterId);
        const auto knob = makeKnob (parameter, smallKnob);
        // The knob exists before the value changes, so the text checked is the knob's reaction to
        // the change, not only its initial text.
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (c.value));
        EXPECT_EQ (knob->getValueText(), juce::String (c.expected)) << c.parameterId << " at " << c.value;
    }
}

// The value is set before the knob exists, so the text must come from reading the parameter at
// construction.
TEST (MetalKnob, ShowsTheParameterValueFromConstruction)
{
    LevelProcessor processor;
    processor.automate (0.3f);
    const auto knob = makeKnob (processor.level(), smallKnob);
    EXPECT_EQ (knob->getValueText(), juce::String ("30%")) << "value text before any change arrives";
}

// Small knob: x = 80 / 2 − 56 / 2 = 12, giving a 56 × 56 square at (12, 0). Large knob: x = 60 −
// 42 = 18.
TEST (MetalKnob, DialAreaIsTheDiameterSquareCentredAtTheTop)
{
    LevelProcessor processor;

    for (const auto& size : { smallKnob, largeKnob })
    {
        const auto knob = makeKnob (processor.level(), size);
        const auto expected = juce::Rectangle<float> (static_cast<float> (size.width) * 0.5f - size.diameter * 0.5f, 0.0f, size.diameter, size.diameter);
        EXPECT_EQ (knob->getDialArea(), expected) << "dial of diameter " << size.diameter;
    }
}

// A full sweep takes 180 px, or 720 px with Shift. For example, 90 px up from 0.2 gives 0.2 + 90 /
// 180 = 0.7, or 0.2 + 90 / 720 = 0.325 with Shift. 45 px down from 0.5 gives 0.25.
TEST (MetalKnob, VerticalDragMovesTheValueFromWhereThePressStarted)
{
    struct Case
    {
        const char* what;
        float start, pixelsUp;
        bool shift;
        float expected;
    };

    const std::vector<Case> cases {
        { "90 px up", 0.2f, 90.0f, false, 0.7f },
        { "90 px up with Shift", 0.2f, 90.0f, true, 0.325f },
        { "180 px sweeps the whole range", 0.0f, 180.0f, false, 1.0f },
        { "720 px with Shift sweeps the whole range", 0.0f, 720.0f, true, 1.0f },
        { "down lowers", 0.5f, -45.0f, false, 0.25f },
        { "beyond the top", 0.8f, 400.0f, false, 1.0f },
        { "beyond the bottom", 0.3f, -400.0f, true, 0.0f },
    };

    // Each case uses a fresh processor and knob, so no drag state carries over.
    for (const auto& c : cases)
    {
        LevelProcessor processor;
        processor.automate (c.start);
        const auto knob = makeKnob (processor.level(), smallKnob);
        KnobDriver driver (*knob);

        driver.press (c.shift);
        driver.dragTo (c.pixelsUp, c.shift);
        EXPECT_NEAR (processor.level().getValue(), c.expected, valueTolerance) << c.what;
        driver.release();
    }
}

// The value is computed from the whole distance since the press and then clamped, so overshoot
// costs nothing. From 0.2 the top is reached at 0.8 × 180 = 144 px. At 126 px the value is 0.2 +
// 126 / 180 = 0.9, or 0.2 + 126 / 720 = 0.375 with Shift.
TEST (MetalKnob, OvershootBeyondAnEndIsRememberedUntilThePointerComesBack)
{
    struct Step
    {
        float pixelsUp;
        bool shift;
        float expected;
    };

    // From 0.2 the top is reached 144 px up.
    const std::vector<Step> steps {
        { 300.0f, false, 1.0f }, // far above: clamped
        { 200.0f, false, 1.0f }, // still above the point where the top was reached
        { 144.0f, false, 1.0f }, // exactly there
        { 126.0f, false, 0.9f }, // below it the value falls again
        { 126.0f, true, 0.375f }, // Shift rescales the whole distance from the press
        { 0.0f, false, 0.2f }, // back at the press point
    };

    LevelProcessor processor;
    processor.automate (0.2f);
    const auto knob = makeKnob (processor.level(), smallKnob);
    KnobDriver driver (*knob);
    driver.press();

    for (const auto& step : steps)
    {
        driver.dragTo (step.pixelsUp, step.shift);
        EXPECT_NEAR (processor.level().getValue(), step.expected, valueTolerance)
            << step.pixelsUp << " px up" << (step.shift ? " with Shift" : "");
    }

    driver.release();
}

// flushToTree between drag steps does what the tree's timer does during a real drag. If the press
// did not open an undo transaction, each step would be undone separately.
TEST (MetalKnob, DragIsOneHostGestureAndOneUndoTransaction)
{
    LevelProcessor processor;
    processor.automate (0.2f);
    // Records 0.2 in the tree, and clearing the history makes 0.2 the state that one undo must
    // return to.
    processor.flushToTree();
    processor.undoManager.clearUndoHistory();

    const auto knob = makeKnob (processor.level(), smallKnob, "Mix", &processor.undoManager);
    HostLog host (processor);
    KnobDriver driver (*knob);

    driver.press();
    EXPECT_EQ (host.gestureBegins, 1) << "gesture begins at the press";
    // Steps of 18, 36 and 90 px give 0.3, 0.4 and 0.7: three value changes within one gesture.
    driver.dragTo (18.0f);
    processor.flushToTree();
    driver.dragTo (36.0f);
    processor.flushToTree();
    driver.dragTo (90.0f);
    processor.flushToTree();
    EXPECT_EQ (host.gestureEnds, 0) << "gesture ends before the release";
    EXPECT_EQ (host.valueChanges, 3) << "value changes sent while dragging";
    driver.release();

    EXPECT_EQ (host.gestureBegins, 1) << "gesture begins for one drag";
    EXPECT_EQ (host.gestureEnds, 1) << "gesture ends for one drag";
    EXPECT_NEAR (processor.level().getValue(), 0.7f, valueTolerance) << "value after the drag";

    ASSERT_TRUE (processor.undoManager.undo());
    EXPECT_NEAR (processor.level().getValue(), 0.2f, valueTolerance) << "one undo restores the value before the drag";
}

// A knob destroyed while the mouse is down must still end the host gesture it began, otherwise the
// host stays in touch mode for that parameter.
TEST (MetalKnob, DestroyingTheKnobMidDragClosesTheHostGesture)
{
    LevelProcessor processor;
    HostLog host (processor);
    auto knob = makeKnob (processor.level(), smallKnob);
    KnobDriver driver (*knob);

    driver.press();
    driver.dragTo (30.0f);
    // Replacing the callback before destruction makes any callback from the destructor fail the
    // test.
    knob->onValueGesture = [] (MetalKnob&, bool)
    { FAIL() << "the owner is not called back while it tears the knob down"; };
    knob.reset();

    EXPECT_EQ (host.gestureBegins, 1) << "gesture begins";
    EXPECT_EQ (host.gestureEnds, 1) << "the gesture is closed although no mouseUp arrived";
}

// Each flag is what the knob passes as `held`: true while a press or drag is in progress, false
// for changes that complete at once.
TEST (MetalKnob, ValueGestureFlagsFollowEachEvent)
{
    struct Case
    {
        const char* what;
        std::function<void (KnobDriver&)> act;
        std::vector<bool> expectedFlags;
    };

    const std::vector<Case> cases {
        { "press", [] (KnobDriver& d)
          { d.press(); },
          { true } },
        { "drag step: once from the value change, once from the drag", [] (KnobDriver& d)
          { d.press(); d.flags.clear(); d.dragTo (9.0f); },
          { true, true } },
        { "drag step that changes nothing", [] (KnobDriver& d)
          { d.press(); d.flags.clear(); d.dragTo (0.0f); },
          { true } },
        { "release after a drag", [] (KnobDriver& d)
          { d.press(); d.dragTo (9.0f); d.flags.clear(); d.release(); },
          { false } },
        { "release without a drag in progress", [] (KnobDriver& d)
          { d.release(); },
          {} },
        { "drag without a press", [] (KnobDriver& d)
          { d.dragTo (30.0f); },
          {} },
        { "double-click", [] (KnobDriver& d)
          { d.doubleClick(); },
          { false } },
        { "wheel step", [] (KnobDriver& d)
          { d.wheel (0.0f, 0.1f); },
          { false } },
    };

    // Every case starts at 0.4 with a fresh knob, so 0.4 is never at an end of the range.
    for (const auto& c : cases)
    {
        LevelProcessor processor;
        processor.automate (0.4f);
        const auto knob = makeKnob (processor.level(), smallKnob);
        KnobDriver driver (*knob);
        c.act (driver);
        EXPECT_EQ (driver.flags, c.expectedFlags) << c.what;
    }
}

// Each event moves a fixed 0.02, or 0.005 with Shift, whatever the delta's size. A reversed wheel
// flips the sign, only deltaY counts, and a step from 0.99 is clamped to 1.0.
TEST (MetalKnob, WheelMovesByAFixedStepPerEvent)
{
    struct Case
    {
        const char* what;
        float start, deltaX, deltaY;
        bool shift, reversed;
        float expected;
        int expectedGestures;
    };

    // At an end, a step that cannot move starts no host gesture, yet the owner is still told of
    // the event.
    const std::vector<Case> cases {
        { "small notch up", 0.5f, 0.0f, 0.05f, false, false, 0.52f, 1 },
        { "large notch up: the size does not matter", 0.5f, 0.0f, 3.0f, false, false, 0.52f, 1 },
        { "notch down", 0.5f, 0.0f, -0.01f, false, false, 0.48f, 1 },
        { "fine with Shift", 0.5f, 0.0f, 0.2f, true, false, 0.505f, 1 },
        { "fine down with Shift", 0.5f, 0.0f, -0.2f, true, false, 0.495f, 1 },
        { "reversed wheel", 0.5f, 0.0f, 0.2f, false, true, 0.48f, 1 },
        { "diagonal: only the vertical part counts", 0.5f, -0.7f, 0.1f, false, false, 0.52f, 1 },
        { "clamped at the top", 0.99f, 0.0f, 0.1f, false, false, 1.0f, 1 },
        { "already at the top", 1.0f, 0.0f, 0.1f, false, false, 1.0f, 0 },
        { "already at the bottom", 0.0f, 0.0f, -0.1f, false, false, 0.0f, 0 },
    };

    for (const auto& c : cases)
    {
        LevelProcessor processor;
        processor.automate (c.start);
        const auto knob = makeKnob (processor.level(), smallKnob);
        // Attached after the initial automate, so only the wheel's notifications are counted.
        HostLog host (processor);
        KnobDriver driver (*knob);

        driver.wheel (c.deltaX, c.deltaY, c.shift, c.reversed);
        EXPECT_NEAR (processor.level().getValue(), c.expected, valueTolerance) << c.what;
        EXPECT_EQ (host.gestureBegins, c.expectedGestures) << c.what << ": gesture begins";
        EXPECT_EQ (host.gestureEnds, c.expectedGestures) << c.what << ": gesture ends";
        EXPECT_EQ (driver.flags, std::vector<bool> { false }) << c.what << ": the owner hears of every wheel step";
    }
}

// Events with a deltaY of zero change nothing and notify neither the host nor the owner.
TEST (MetalKnob, WheelWithoutVerticalMovementIsIgnored)
{
    LevelProcessor processor;
    processor.automate (0.5f);
    const auto knob = makeKnob (processor.level(), smallKnob);
    HostLog host (processor);
    KnobDriver driver (*knob);

    driver.wheel (0.6f, 0.0f);
    driver.wheel (-0.6f, 0.0f, true, true);

    EXPECT_NEAR (processor.level().getValue(), 0.5f, valueTolerance) << "value after horizontal scrolls";
    EXPECT_EQ (host.gestureBegins + host.valueChanges, 0) << "host notifications for horizontal scrolls";
    EXPECT_TRUE (driver.flags.empty()) << "the owner is not told of horizontal scrolls";
}

// 0.5 → 0.52 → 0.54. The flush after each step records it, and one undo returning to 0.52 shows
// that every step is its own transaction.
TEST (MetalKnob, EachWheelStepIsItsOwnUndoTransaction)
{
    LevelProcessor processor;
    processor.automate (0.5f);
    processor.flushToTree();
    processor.undoManager.clearUndoHistory();
    const auto knob = makeKnob (processor.level(), smallKnob, "Mix", &processor.undoManager);
    KnobDriver driver (*knob);

    driver.wheel (0.0f, 0.1f);
    processor.flushToTree();
    driver.wheel (0.0f, 0.1f);
    processor.flushToTree();
    EXPECT_NEAR (processor.level().getValue(), 0.54f, valueTolerance) << "after two steps";

    ASSERT_TRUE (processor.undoManager.undo());
    EXPECT_NEAR (processor.level().getValue(), 0.52f, valueTolerance) << "one undo takes back one step";
}

// 0.9 is far from the default 0.5, so a drag or a reset would each change the value visibly.
TEST (MetalKnob, DoubleClickSetsTheDefaultAsOneGestureAndItsSecondPressStartsNoDrag)
{
    LevelProcessor processor;
    processor.automate (0.9f);
    const auto knob = makeKnob (processor.level(), smallKnob);
    HostLog host (processor);
    KnobDriver driver (*knob);

    // The framework's order: press, release, second press (two clicks), double-click, release.
    driver.press();
    // Ends the first click; the counters are cleared so only the second click's effects are
    // counted.
    driver.release();
    host.clear();
    driver.flags.clear();

    // The press that carries two clicks starts no drag, so a double-click cannot also move the
    // value.
    driver.press (false, 2);
    EXPECT_EQ (host.gestureBegins, 0) << "the second press begins no gesture";
    EXPECT_TRUE (driver.flags.empty()) << "the second press reports nothing";

    // A value other than 0.9 after this drag would show that the second press had started a drag.
    driver.dragTo (60.0f);
    EXPECT_NEAR (processor.level().getValue(), 0.9f, valueTolerance) << "moving after the second press drags nothing";

    // Sets the default as one begin, one change and one end, and reports it to the owner once, not
    // held.
    driver.doubleClick();
    driver.release();

    EXPECT_NEAR (processor.level().getValue(), 0.5f, valueTolerance) << "the parameter's default";
    EXPECT_EQ (host.gestureBegins, 1) << "gesture begins for the double-click";
    EXPECT_EQ (host.gestureEnds, 1) << "gesture ends for the double-click";
    EXPECT_EQ (host.valueChanges, 1) << "value changes for the double-click";
    EXPECT_EQ (driver.flags, std::vector<bool> { false }) << "the double-click alone reports, not held";
}

namespace
{
/** Stands in for the component's image cache to see every repaint request. */
struct RepaintCounter : juce::CachedComponentImage
{
    // Painting is not needed; only invalidation requests are counted.
    void paint (juce::Graphics&) override {}
    // Every full invalidation counts as one repaint request.
    bool invalidateAll() override
    {
        ++requests;
        // Reports the invalidation as handled.
        return true;
    }
    // Every partial invalidation also counts as one request.
    bool invalidate (const juce::Rectangle<int>&) override
    {
        ++requests;
        return true;
    }
    void releaseResources() override {}

    // Read through a raw pointer while the knob owns the object.
    int requests = 0;
};
} // namespace

// Automation must repaint the knob without telling the owner of a user gesture. Then 0.75 lights
// ticks 0..20, since 20 / 27 ≤ 0.75 < 21 / 27, which is 21 ticks.
TEST (MetalKnob, HostAutomationRepaintsWithoutReportingAGesture)
{
    LevelProcessor processor;
    processor.automate (0.25f);
    const auto knob = makeKnob (processor.level(), smallKnob);
    // Made visible first: the counter relies on repaint requests reaching the image cache.
    knob->setVisible (true);
    auto* repaints = new RepaintCounter();
    // The raw pointer `repaints` stays valid only as long as the knob lives.
    knob->setCachedComponentImage (repaints); // the knob owns it from here
    KnobDriver driver (*knob);

    processor.automate (0.75f);

    EXPECT_GE (repaints->requests, 1) << "repaint requests after automation";
    EXPECT_EQ (knob->getValueText(), juce::String ("75%")) << "the knob shows the automated value";
    EXPECT_TRUE (driver.flags.empty()) << "automation is not reported as a user gesture";

    const auto image = render (*knob, 4.0f);
    EXPECT_EQ (countLitTicks (image, 4.0f, *knob, smallKnob.diameter, smallKnob.unlitTicks), 21) << "ticks lit at 0.75 (20/27 <= 0.75 < 21/27)";
}

// While the mouse is down, even a change from automation is reported as held.
TEST (MetalKnob, ChangesWhileDraggingAreReportedAsHeld)
{
    LevelProcessor processor;
    processor.automate (0.25f);
    const auto knob = makeKnob (processor.level(), smallKnob);
    KnobDriver driver (*knob);

    driver.press();
    driver.flags.clear();
    processor.automate (0.6f);
    EXPECT_EQ (driver.flags, std::vector<bool> { true }) << "a change arriving during a drag keeps the display held";
    driver.release();
}

// At 0 only tick 0 is lit, at 0.5 ticks 0..13 (14 ticks) are lit, and at 1 all 28 are lit. The
// pointer must lie within about 2° of the sweep angle.
TEST (MetalKnob, TicksAndPointerShowTheValueOnBothSizes)
{
    struct Case
    {
        float value;
        int litTicks;
    };

    // Tick i is lit when i/27 <= value: the first tick at 0, 14 ticks at 0.5 (13/27 <= 0.5 < 14/27).
    const std::vector<Case> cases { { 0.0f, 1 }, { 0.5f, 14 }, { 1.0f, 28 } };
    // At 4× the pointer dot covers enough pixels for a stable centroid.
    constexpr float scale = 4.0f;
    constexpr float angleTolerance = 0.035f; // radians, about 2°

    for (const auto& size : { largeKnob, smallKnob })
    {
        LevelProcessor processor;
        // Captions differ by size, so the saved images show both layouts.
        const auto knob = makeKnob (processor.level(), size, size.diameter > 60.0f ? "Feedback" : "Wander");

        for (const auto& c : cases)
        {
            processor.automate (c.value);
            const auto image = render (*knob, scale);
            const auto what = juce::String (size.diameter) + " px dial at " + juce::String (c.value);

            EXPECT_EQ (countLitTicks (image, scale, *knob, size.diameter, size.unlitTicks), c.litTicks) << what << ": lit ticks";

            int pointerPixels = 0;
            const auto angle = pointerAngle (image, scale, *knob, size.diameter, pointerPixels);
            // Fewer than about 20 pointer pixels would make the centroid, and so the angle,
            // unreliable.
            EXPECT_GT (pointerPixels, 20) << what << ": pointer dot pixels found";
            EXPECT_LT (angleDifference (angle, sweepAngle (c.value)), angleTolerance) << what << ": pointer angle " << angle;

            // The artefact name holds the diameter and the value in percent padded to three
            // digits, e.g. 56 at 0.5 gives "knob-56-050".
            const auto name = "knob-" + juce::String (juce::roundToInt (size.diameter)) + "-" + juce::String (juce::roundToInt (c.value * 100.0f)).paddedLeft ('0', 3);
            // Both the 1× and the 4× image are saved for each size and value.
            saveArtefact (render (*knob, 1.0f), name + ".png");
            saveArtefact (image, name + "@4x.png");
        }
    }
}

// Three knobs differing only in caption are rendered and compared pixel by pixel in the caption
// strip.
TEST (MetalKnob, CaptionIsEngravedInCapitalsAndAbsentWhenEmpty)
{
    LevelProcessor processor;
    const auto lower = makeKnob (processor.level(), smallKnob, "out gain");
    const auto upper = makeKnob (processor.level(), smallKnob, "OUT GAIN");
    const auto none = makeKnob (processor.level(), smallKnob, "");

    // The last 11 of the small knob's 77 px of height, below the dial.
    const auto captionArea = juce::Rectangle<int> (0, 66, smallKnob.width, 11);
    const auto lowerCaption = render (*lower, 1.0f).getClippedImage (captionArea);
    const auto upperCaption = render (*upper, 1.0f).getClippedImage (captionArea);
    const auto noCaption = render (*none, 1.0f).getClippedImage (captionArea);

    int inkPixels = 0, differingPixels = 0, markedPixels = 0;

    for (int y = 0; y < captionArea.getHeight(); ++y)
        for (int x = 0; x < captionArea.getWidth(); ++x)
        {
            // Counts pixels within 24 per channel of the ink colour.
            inkPixels += channelDistance (upperCaption.getPixelAt (x, y), theme::ink) <= 24 ? 1 : 0;
            // Any differing pixel means the lower-case text was not drawn as capitals.
            differingPixels += lowerCaption.getPixelAt (x, y) != upperCaption.getPixelAt (x, y) ? 1 : 0;
            // With no caption the strip must show only the panel grey.
            markedPixels += noCaption.getPixelAt (x, y) != panelGrey ? 1 : 0;
        }

    EXPECT_GT (inkPixels, 20) << "caption pixels in the ink colour";
    EXPECT_EQ (differingPixels, 0) << "a lower-case caption is drawn exactly as its capitals";
    EXPECT_EQ (markedPixels, 0) << "pixels drawn in the caption strip without a caption";
}

// Only a weak_ptr is kept outside the scope, so the artwork's life depends on the knobs alone.
TEST (KnobArtwork, CapAndShadowAreRenderedOncePerSizeSharedByAllKnobsAndFreedWithTheLast)
{
    std::weak_ptr<KnobArtwork> artwork;
    {
        LevelProcessor processor;
        const auto first = makeKnob (processor.level(), smallKnob);
        artwork = KnobArtwork::getShared();
        ASSERT_FALSE (artwork.expired()) << "the knob holds the shared artwork";
        // Images are made on the first paint, not when a knob is created.
        EXPECT_TRUE (artwork.lock()->getCachedCapSizes().empty()) << "nothing is rendered before the first paint";

        render (*first, 1.0f);
        // The small knob draws a 41.5 px cap, cached at twice that, 83 px. Its shadow is keyed by
        // the 56 px dial diameter.
        EXPECT_EQ (artwork.lock()->getCachedCapSizes(), std::vector<int> { 83 }) << "cap size cached at twice the 41.5 px drawn cap";
        EXPECT_EQ (artwork.lock()->getCachedShadowDiameters(), std::vector<int> { 56 }) << "shadow diameters cached";
        // The pixel data addresses of the cached images, compared after the second knob paints.
        const auto* capPixels = squalion::compat::pixelDataOf (artwork.lock()->getCapImage (83));
        const auto* shadowPixels = squalion::compat::pixelDataOf (artwork.lock()->getShadowImage (56));

        const auto second = makeKnob (processor.level(), smallKnob);
        EXPECT_EQ (KnobArtwork::getShared(), artwork.lock()) << "a second knob shares the artwork";
        render (*second, 1.0f);
        // Same pixel data addresses: the second knob drew the cached images instead of rendering
        // new ones.
        EXPECT_EQ (squalion::compat::pixelDataOf (artwork.lock()->getCapImage (83)), capPixels) << "the second knob reuses the rendered cap";
        EXPECT_EQ (squalion::compat::pixelDataOf (artwork.lock()->getShadowImage (56)), shadowPixels) << "the second knob reuses the rendered shadow";

        const auto large = makeKnob (processor.level(), largeKnob);
        render (*large, 1.0f);
        // Painting the first knob again after the large one must not add another entry for its
        // size.
        render (*first, 1.0f);
        // Both sizes are now cached, one entry each.
        EXPECT_EQ (artwork.lock()->getCachedCapSizes(), (std::vector<int> { 83, 125 })) << "one cap per size";
        EXPECT_EQ (artwork.lock()->getCachedShadowDiameters(), (std::vector<int> { 56, 84 })) << "one shadow per diameter";
    }

    // The cap and shadow images go with the shared artwork once the last knob is destroyed.
    EXPECT_TRUE (artwork.expired()) << "the artwork is freed with the last knob";
    // getShared after all owners are gone yields a new artwork with an empty cache.
    EXPECT_TRUE (KnobArtwork::getShared()->getCachedCapSizes().empty()) << "a later knob starts with an empty cache";
}

// Shadow size: 3 × 0.0612 × 56 ≈ 10.28, rounded up to 11 px each side, so 56 + 22 = 78. For 84 it
// is 15.42, rounded up to 16, so 84 + 32 = 116.
TEST (KnobArtwork, ImagesHaveTheirWorkedSizes)
{
    struct Case
    {
        int diameter, shadowSize, capSize;
    };

    // Shadow: the diameter plus three blur radii (0.0612 of the diameter) each side, rounded up.
    const std::vector<Case> cases { { 56, 78, 83 }, { 84, 116, 125 } };
    // Holding the artwork keeps it alive for the whole test, so images are rendered on request
    // here without any knob.
    const auto artwork = KnobArtwork::getShared();

    for (const auto& c : cases)
    {
        const auto& shadow = artwork->getShadowImage (c.diameter);
        EXPECT_EQ (shadow.getWidth(), c.shadowSize) << "shadow width for " << c.diameter;
        EXPECT_EQ (shadow.getHeight(), c.shadowSize) << "shadow height for " << c.diameter;

        // The darkest point lies a little right of and below the dial's centre, and the blur
        // fades to nothing at the image's border.
        const auto pad = (c.shadowSize - c.diameter) / 2;
        // For diameter 56, pad is 11, so the pixel read is (11 + 30, 11 + 32) = (41, 43).
        const auto centre = shadow.getPixelAt (pad + juce::roundToInt (0.5374f * static_cast<float> (c.diameter)),
                                               pad + juce::roundToInt (0.5646f * static_cast<float> (c.diameter)));
        EXPECT_NEAR (centre.getFloatAlpha(), 0.18f, 0.02f) << "shadow opacity under the dial for " << c.diameter;
        // The left border at mid-height must be fully transparent, so the blur fits inside the
        // padded image.
        EXPECT_EQ (shadow.getPixelAt (0, c.shadowSize / 2).getAlpha(), 0) << "shadow at the left border for " << c.diameter;

        const auto& cap = artwork->getCapImage (c.capSize);
        EXPECT_EQ (cap.getWidth(), c.capSize) << "cap width";
        EXPECT_EQ (cap.getHeight(), c.capSize) << "cap height";
        // The cap is a round image in a square, so its corners stay transparent.
        EXPECT_EQ (cap.getPixelAt (0, 0).getAlpha(), 0) << "the cap's corners stay transparent";
        EXPECT_EQ (cap.getPixelAt (c.capSize / 2, c.capSize / 2).getAlpha(), 255) << "the cap's middle is opaque";
    }
}
