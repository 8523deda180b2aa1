/*
 * Tests render::ProgressMeter in two parts. The static format() turns a fraction and a speed into
 * a bar, a percentage and a real-time factor. The meter's timing is driven by an injected clock
 * and written to a string stream, so the half-second delay, the 100 ms redraw limit and the
 * closing newline can all be checked.
 */
#include "ProgressMeter.h"

#include <gtest/gtest.h>

#include <sstream>

// The progress bar: its text, and its silence where nobody watches.

namespace squalion::test
{

TEST (ProgressMeter, ShowsTheFractionAsBarAndPercentAndTheSpeed)
{
    struct Case
    {
        double fraction, speed;
        const char* text;
    };
    // With a bar width of 10: 0.999 fills the bar but shows 99 %, speeds drop their fraction, and
    // fractions past 1 show as 100 %.
    const Case cases[] = {
        { 0.0, 0.0, "[..........]   0%  0x real time" },
        { 0.5, 120.0, "[#####.....]  50%  120x real time" },
        { 0.999, 33.4, "[##########]  99%  33x real time" },
        { 1.0, 25.0, "[##########] 100%  25x real time" },
        { 1.7, 25.0, "[##########] 100%  25x real time" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (render::ProgressMeter::format (c.fraction, c.speed, 10), c.text) << "fraction " << c.fraction;
}

TEST (ProgressMeter, WritesNothingWhenDisabledOrWhenTheRenderIsShort)
{
    for (const bool enabled : { false, true })
    {
        std::ostringstream stream;
        // The third argument is the sample rate that turns done samples into seconds of audio.
        render::ProgressMeter meter (stream, enabled, 48000.0);
        // A whole render reported at once, well within the half second a bar waits for.
        for (std::int64_t done = 0; done <= 48000; done += 4800)
            meter.update (done, 48000);
        meter.finish();
        EXPECT_EQ (stream.str(), "") << (enabled ? "a short render on a terminal" : "stderr is no terminal");
    }
}

TEST (ProgressMeter, AppearsAfterHalfASecondRedrawsInPlaceAndEndsItsLine)
{
    std::ostringstream stream;
    double now = 1000.0;
    // Going from 1000 to 1400 is 0.4 s, so the clock counts milliseconds.
    render::ProgressMeter meter (stream, true, 1000.0, [&now]
                                 { return now; });

    now = 1400.0;
    meter.update (4000, 20000); // 4 s of audio in 0.4 s: still quiet
    EXPECT_EQ (stream.str(), "") << "nothing within the first half second";

    now = 1500.0;
    meter.update (5000, 20000);
    EXPECT_EQ (stream.str(), "\rsqualion-render: " + render::ProgressMeter::format (0.25, 10.0, 30) + "   ")
        << "the first bar: 5 s of audio in 0.5 s is 10x real time";

    now = 1550.0;
    meter.update (5500, 20000);
    // Searching from index 1 skips the first bar's carriage return; any later one would be a
    // redraw.
    EXPECT_EQ (stream.str().find ('\r', 1), std::string::npos) << "no redraw within 100 ms";

    now = 3000.0;
    meter.update (20000, 20000);
    meter.finish();
    const auto text = stream.str();
    // 20000 samples at 1000 Hz is 20 s of audio in 2 s, again 10x.
    EXPECT_NE (text.find ("\rsqualion-render: " + render::ProgressMeter::format (1.0, 10.0, 30)), std::string::npos)
        << "the last bar is drawn in place: " << text;
    EXPECT_EQ (text.back(), '\n') << "the line is ended so later messages start on their own";
}

} // namespace squalion::test
