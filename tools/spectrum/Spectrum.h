#pragma once

#include <cstddef>
#include <vector>

namespace squalion::spectrum
{

/** The Hann window's amplitude correction: a sine of amplitude A peaks at A·N/4 in the
    transform of N windowed samples. */
inline constexpr double hannAmplitudeScale = 4.0;

/** Amplitude spectrum of the Hann-windowed stretch x[start, start + 2^order) (zeros past
    the end of x): 2^(order-1) bins of sampleRate / 2^order, a sine of amplitude A reading A
    at its bin. */
std::vector<double> magnitudeSpectrum (const std::vector<float>& x, std::size_t start, int order);

/** A spectral peak: its frequency (parabolically interpolated on log magnitudes) and amplitude. */
struct Peak
{
    double hz = 0.0;
    double amplitude = 0.0;
};

/** The local maxima of that spectrum between lowHz and highHz, strongest first. */
std::vector<Peak> spectralPeaks (const std::vector<float>& x, std::size_t start, int order, double sampleRate, double lowHz,
                                 double highHz);

/** The frequency of the largest bin between lowHz and highHz over the longest power-of-two
    stretch at the start of the signal, interpolated as above. */
double strongestPeakHz (const std::vector<float>& signal, double sampleRate, double lowHz, double highHz);

/** The frequency of a steady component near nearHz (within a few hertz), measured precisely:
    the signal is shifted down by nearHz, averaged over 20 ms stretches, and the rate at which
    the phase of those averages turns gives the offset from nearHz. Other components more than
    about 50 Hz away average out. */
double refinedFrequencyHz (const std::vector<float>& signal, double sampleRate, double nearHz);

} // namespace squalion::spectrum
