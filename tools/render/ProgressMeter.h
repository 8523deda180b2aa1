#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

namespace squalion::render
{

/** A one-line progress bar with percentage and speed in multiples of real time, redrawn in
    place. It stays silent when disabled (stderr is no terminal) and for renders that finish
    within half a second, so short runs and logs see nothing. */
class ProgressMeter
{
public:
    /** `clockMs` reads a millisecond clock; empty means the system's high-resolution one. */
    ProgressMeter (std::ostream& stream, bool enabled, double sampleRate, std::function<double()> clockMs = {});

    void update (std::int64_t done, std::int64_t total);
    /** Ends the line if a bar was drawn. */
    void finish();

    /** The bar as drawn for a fraction done and a speed: "[#####.....]  50%  120x real time". */
    static std::string format (double fraction, double timesRealTime, int width);

private:
    std::ostream& out;
    bool enabled;
    double sampleRate;
    std::function<double()> clock;
    double startMs;
    double lastDrawMs = -1.0e9;
    bool drawn = false;
};

} // namespace squalion::render
