/*
 * Draws the progress bar in place on the given stream, timed by the injected clock, which is read
 * once at construction as the start. update turns frames done into a fraction and a speed (audio
 * time rendered over wall time since the start) and redraws at most every 100 ms after a quiet
 * first half second. finish ends the line only if something was drawn, so silent runs leave the
 * stream untouched.
 */
#include "ProgressMeter.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

namespace squalion::render
{
namespace
{
    constexpr double quietForMs = 500.0; // renders shorter than this never show a bar
    constexpr double redrawEveryMs = 100.0;
    constexpr int barWidth = 30;
} // namespace

ProgressMeter::ProgressMeter (std::ostream& stream, bool isEnabled, double rate, std::function<double()> clockMs)
    : out (stream),
      enabled (isEnabled),
      sampleRate (rate),
      clock (clockMs ? std::move (clockMs) : []
                 { return juce::Time::getMillisecondCounterHiRes(); }),
      startMs (clock())
{
}

std::string ProgressMeter::format (double fraction, double timesRealTime, int width)
{
    fraction = std::clamp (fraction, 0.0, 1.0);
    // Rounded to the nearest cell: 0.5 of 30 gives 15 '#' and 15 '.'; the two runs always add up
    // to width.
    const auto filled = static_cast<int> (std::lround (fraction * width));
    std::string bar = "[" + std::string (static_cast<size_t> (filled), '#') + std::string (static_cast<size_t> (width - filled), '.') + "]";
    char numbers[64];
    // The percentage is floored, so 0.999 shows 99% and only a finished render shows 100%.
    std::snprintf (numbers, sizeof (numbers), " %3d%%  %.0fx real time", static_cast<int> (std::floor (fraction * 100.0)), timesRealTime);
    return bar + numbers;
}

void ProgressMeter::update (std::int64_t done, std::int64_t total)
{
    if (! enabled || total <= 0)
        return;
    const double now = clock();
    const double elapsed = now - startMs;
    // The last update (done == total) skips the redraw spacing so the bar ends full, but never the
    // quiet period; lastDrawMs starts far in the past so the first update past it draws.
    if (elapsed < quietForMs || (now - lastDrawMs < redrawEveryMs && done < total))
        return;

    lastDrawMs = now;
    drawn = true;
    // 48000 frames at 48000 Hz is 1000 ms of audio; rendered in 600 ms that is 1.67, printed as
    // "2x".
    const double audioMs = 1000.0 * static_cast<double> (done) / sampleRate;
    // The carriage return redraws over the same line; the trailing spaces cover what a longer
    // previous line left behind.
    out << "\rsqualion-render: " << format (static_cast<double> (done) / static_cast<double> (total), audioMs / elapsed, barWidth)
        << "   " << std::flush;
}

void ProgressMeter::finish()
{
    if (drawn)
        out << std::endl;
    drawn = false;
}

} // namespace squalion::render
