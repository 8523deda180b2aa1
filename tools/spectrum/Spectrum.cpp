/*
 * Measures frequencies and amplitudes of a signal. magnitudeSpectrum windows and transforms a
 * power-of-two stretch. spectralPeaks and strongestPeakHz search that spectrum and refine the
 * chosen bin with a parabola. refinedFrequencyHz skips the transform: it fits a line to phases of
 * the signal mixed down by a given frequency.
 */
#include "Spectrum.h"

#include "Fft.h"

#include <algorithm>
#include <cmath>

namespace squalion::spectrum
{

namespace
{
    /** The offset of the true peak from bin i, from the log magnitudes of i and its neighbours. */
    double interpolatedOffset (const std::vector<double>& magnitude, std::size_t i)
    {
        // Fits a parabola through the logs of bins i - 1, i and i + 1 and returns its vertex's
        // offset from i. For logs 1, 1, 0 this gives -0.5, and zero curvature gives 0. The 1e-30
        // keeps the log finite at empty bins.
        const double a = std::log (magnitude[i - 1] + 1e-30), b = std::log (magnitude[i] + 1e-30), c = std::log (magnitude[i + 1] + 1e-30);
        const double denominator = a - 2.0 * b + c;
        return denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0;
    }
} // namespace

std::vector<double> magnitudeSpectrum (const std::vector<float>& x, std::size_t start, int order)
{
    const std::size_t n = std::size_t { 1 } << order;
    constexpr double twoPi = 6.283185307179586;
    std::vector<float> re (n, 0.0f), im (n, 0.0f);
    for (std::size_t i = 0; i < n && start + i < x.size(); ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (twoPi * static_cast<double> (i) / static_cast<double> (n));
        re[i] = static_cast<float> (w * static_cast<double> (x[start + i]));
    }

    Fft (n).perform (re, im);

    std::vector<double> magnitude (n / 2);
    // With n = 1024, a unit sine's peak of 256 reads 1.
    for (std::size_t i = 0; i < n / 2; ++i)
        magnitude[i] = std::hypot (static_cast<double> (re[i]), static_cast<double> (im[i])) * hannAmplitudeScale / static_cast<double> (n);
    return magnitude;
}

std::vector<Peak> spectralPeaks (const std::vector<float>& x, std::size_t start, int order, double sampleRate, double lowHz, double highHz)
{
    const auto magnitude = magnitudeSpectrum (x, start, order);
    // At order 12 and 48000 Hz this is 48000 / 4096 = 11.72 Hz.
    const double binHz = sampleRate / static_cast<double> (std::size_t { 1 } << order);
    std::vector<Peak> peaks;
    for (std::size_t i = 1; i + 1 < magnitude.size(); ++i)
    {
        const double hz = static_cast<double> (i) * binHz;
        if (hz < lowHz || hz > highHz)
            continue;
        // A bin must be strictly above its left neighbour but only at least its right one, so a
        // two-bin flat top yields one peak, at its left bin.
        if (magnitude[i] > magnitude[i - 1] && magnitude[i] >= magnitude[i + 1])
            peaks.push_back ({ (static_cast<double> (i) + interpolatedOffset (magnitude, i)) * binHz, magnitude[i] });
    }
    std::sort (peaks.begin(), peaks.end(), [] (const Peak& p, const Peak& q)
               { return p.amplitude > q.amplitude; });
    return peaks;
}

double strongestPeakHz (const std::vector<float>& signal, double sampleRate, double lowHz, double highHz)
{
    int order = 1;
    // This finds the largest order with 2^order no more than the size: a 10000-sample signal gives
    // order 13, or 8192 samples.
    while ((std::size_t { 2 } << order) <= signal.size())
        ++order;
    const auto magnitude = magnitudeSpectrum (signal, 0, order);
    const double binHz = sampleRate / static_cast<double> (std::size_t { 1 } << order);

    const auto first = std::max<std::size_t> (1, static_cast<std::size_t> (lowHz / binHz));
    const auto last = std::min (magnitude.size() - 2, static_cast<std::size_t> (highHz / binHz));
    std::size_t best = first;
    for (std::size_t i = first; i <= last; ++i)
        if (magnitude[i] > magnitude[best])
            best = i;
    return (static_cast<double> (best) + interpolatedOffset (magnitude, best)) * binHz;
}

double refinedFrequencyHz (const std::vector<float>& signal, double sampleRate, double nearHz)
{
    constexpr double twoPi = 6.283185307179586;
    // A stretch is 960 samples at 48 kHz. Leftover samples at the end are ignored, and with fewer
    // than two stretches there is no slope to fit.
    const auto stretch = std::max<std::size_t> (1, static_cast<std::size_t> (0.02 * sampleRate));
    const std::size_t stretches = signal.size() / stretch;
    if (stretches < 2)
        return nearHz;

    // Phases of the shifted stretches, unwrapped, against the stretches' centres in seconds.
    std::vector<double> times, phases;
    double previous = 0.0, turns = 0.0;
    for (std::size_t s = 0; s < stretches; ++s)
    {
        double re = 0.0, im = 0.0;
        for (std::size_t i = s * stretch; i < (s + 1) * stretch; ++i)
        {
            // The angle uses the absolute sample index, so a component at nearHz + d advances the
            // stretches' phases by 2π·d per second.
            const double angle = twoPi * nearHz * static_cast<double> (i) / sampleRate;
            re += static_cast<double> (signal[i]) * std::cos (angle);
            im -= static_cast<double> (signal[i]) * std::sin (angle);
        }
        const double phase = std::atan2 (im, re);
        if (s > 0)
        {
            const double step = phase - previous;
            // Taking the nearest whole turn between neighbouring stretches follows offsets only up
            // to about 25 Hz, half a turn per 20 ms.
            turns -= std::round (step / twoPi);
        }
        previous = phase;
        times.push_back ((static_cast<double> (s * stretch) + 0.5 * static_cast<double> (stretch)) / sampleRate);
        phases.push_back (phase + twoPi * turns);
    }

    // Least-squares slope of phase over time, in radians per second.
    double meanT = 0.0, meanP = 0.0;
    for (std::size_t s = 0; s < stretches; ++s)
    {
        meanT += times[s];
        meanP += phases[s];
    }
    meanT /= static_cast<double> (stretches);
    meanP /= static_cast<double> (stretches);
    double covariance = 0.0, variance = 0.0;
    for (std::size_t s = 0; s < stretches; ++s)
    {
        covariance += (times[s] - meanT) * (phases[s] - meanP);
        variance += (times[s] - meanT) * (times[s] - meanT);
    }
    // Phases rising by π over one second put the component 0.5 Hz above nearHz.
    return nearHz + covariance / variance / twoPi;
}

} // namespace squalion::spectrum
