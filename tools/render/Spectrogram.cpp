#include "Spectrogram.h"

#include "spectrum/Fft.h"
#include "spectrum/Spectrum.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace squalion::render
{

Spectrogram Spectrogram::of (const std::vector<float>& mono, double sampleRate, int columns, std::size_t first, std::size_t end)
{
    std::size_t window = 256;
    while (static_cast<double> (window) < 0.08 * sampleRate)
        window <<= 1;

    Spectrogram result;
    result.fftSize = window * 2;
    std::vector<float> hann (window);
    for (std::size_t i = 0; i < window; ++i)
        hann[i] = 0.5f - 0.5f * static_cast<float> (std::cos (6.283185307179586 * static_cast<double> (i) / static_cast<double> (window)));

    result.columns.resize (static_cast<std::size_t> (std::max (columns, 0)));
    const spectrum::Fft fft (result.fftSize);
    std::vector<float> re (result.fftSize), im (result.fftSize);
    const auto total = static_cast<std::int64_t> (mono.size());
    const auto from = static_cast<std::int64_t> (first);
    const auto span = std::max<std::int64_t> (0, static_cast<std::int64_t> (end) - from);
    const float norm = static_cast<float> (spectrum::hannAmplitudeScale) / static_cast<float> (window);
    for (int c = 0; c < columns; ++c)
    {
        const auto centre = from + (2 * static_cast<std::int64_t> (c) + 1) * span / (2 * columns);
        const auto start = centre - static_cast<std::int64_t> (window / 2);
        std::fill (re.begin(), re.end(), 0.0f);
        std::fill (im.begin(), im.end(), 0.0f);
        for (std::size_t i = 0; i < window; ++i)
        {
            const auto at = start + static_cast<std::int64_t> (i);
            if (at >= 0 && at < total)
                re[i] = hann[i] * mono[static_cast<std::size_t> (at)];
        }
        fft.perform (re, im);
        auto& column = result.columns[static_cast<std::size_t> (c)];
        column.resize (result.fftSize / 2);
        for (std::size_t k = 0; k < result.fftSize / 2; ++k)
            column[k] = 10.0f * std::log10 ((re[k] * re[k] + im[k] * im[k]) * norm * norm + 1.0e-18f);
    }
    return result;
}

} // namespace squalion::render
