/*
 * Streams a signal into a ring buffer that holds two frames, and sends each column to the sink as
 * soon as its Hann-windowed frame has fully arrived, or once the whole signal has. Each frame is
 * transformed zero padded to twice its length. The public class forwards to a State that owns the
 * transform, the window, the scratch buffers and the ring. The cursor next hands out columns
 * strictly in order; the constructor advances it once, and add advances it again after each chunk.
 */
#include "Spectrogram.h"

#include "spectrum/Fft.h"
#include "spectrum/Spectrum.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace squalion::render
{
namespace
{
    /** About 80 ms, a power of two of at least 256 samples. */
    std::size_t frameLength (double sampleRate) noexcept
    {
        // The window doubles from 256 until it covers 80 ms. At 48 kHz, 0.08 × 48000 = 3840, so it
        // stops at 4096; at 8 kHz (640) it stops at 1024. Keeping it a power of two lets the ring
        // be indexed with a mask.
        std::size_t window = 256;
        while (static_cast<double> (window) < 0.08 * sampleRate)
            window <<= 1;
        return window;
    }
} // namespace

struct StreamingSpectrogram::State
{
    State (double sampleRate, int numColumns, std::int64_t first, std::int64_t end, std::int64_t numSamples, ColumnSink columnSink)
        : window (frameLength (sampleRate)),
          fft (window * 2),
          hann (window),
          re (window * 2),
          im (window * 2),
          bins (window),
          ring (window * 2, 0.0f),
          columns (std::max (numColumns, 0)),
          from (first),
          span (std::max<std::int64_t> (0, end - first)),
          total (numSamples),
          sink (std::move (columnSink))
    {
        for (std::size_t i = 0; i < window; ++i)
            hann[i] = 0.5f - 0.5f * static_cast<float> (std::cos (6.283185307179586 * static_cast<double> (i) / static_cast<double> (window)));
    }

    std::int64_t frameStart (int c) const
    {
        // Column c is centred in the middle of its share of the span. With from 0, span 1000 and 4
        // columns, the centres fall at 125, 375, 625 and 875. The frame starts half a window
        // earlier, so it may start before sample 0.
        const auto centre = from + (2 * static_cast<std::int64_t> (c) + 1) * span / (2 * columns);
        return centre - static_cast<std::int64_t> (window / 2);
    }

    /** Every column whose frame the stream has passed (or that reaches past the signal's end,
        once all of it has come). */
    void computeReadyColumns()
    {
        while (next < columns)
        {
            const auto start = frameStart (next);
            // Frame starts never decrease with c, so the loop can stop at the first column that is
            // not ready.
            if (seen < std::min (start + static_cast<std::int64_t> (window), total))
                return;
            compute (next++, start);
        }
    }

    void compute (int c, std::int64_t start)
    {
        // The ring holds the last two frames: every sample of this one that the signal has.
        std::fill (re.begin(), re.end(), 0.0f);
        std::fill (im.begin(), im.end(), 0.0f);
        // The ring's size is twice a power of two, so masking with size - 1 wraps the absolute
        // sample index. Indices outside [0, total) stay zero, which counts them as silence.
        const auto mask = static_cast<std::int64_t> (ring.size() - 1);
        for (std::size_t i = 0; i < window; ++i)
        {
            const auto at = start + static_cast<std::int64_t> (i);
            if (at >= 0 && at < total)
                re[i] = hann[i] * ring[static_cast<std::size_t> (at & mask)];
        }
        fft.perform (re, im);
        // This divides by the window length rather than the transform length, because zero padding
        // adds no energy. A full-scale sine peaks at window / 4, so it reads 0 dB. The 1e-18 floor
        // turns silence into -180 dB instead of minus infinity.
        const float norm = static_cast<float> (spectrum::hannAmplitudeScale) / static_cast<float> (window);
        for (std::size_t k = 0; k < window; ++k)
            bins[k] = 10.0f * std::log10 ((re[k] * re[k] + im[k] * im[k]) * norm * norm + 1.0e-18f);
        // The bins vector is reused for every column, so the sink sees these values only during
        // the call.
        sink (c, bins);
    }

    void add (const float* samples, int numSamples)
    {
        const auto mask = ring.size() - 1;
        while (numSamples > 0)
        {
            // At most one frame at a time, so that no frame is overwritten before it is used.
            const int count = std::min (numSamples, static_cast<int> (window));
            for (int i = 0; i < count; ++i)
                ring[static_cast<std::size_t> (seen + i) & mask] = samples[i];
            seen += count;
            samples += count;
            numSamples -= count;
            computeReadyColumns();
        }
    }

    std::size_t window;
    spectrum::Fft fft;
    std::vector<float> hann, re, im, bins, ring;
    // With zero columns the ready loop never runs, so frameStart never divides by zero.
    int columns;
    std::int64_t from, span, total;
    ColumnSink sink;
    std::int64_t seen = 0;
    int next = 0;
};

StreamingSpectrogram::StreamingSpectrogram (double sampleRate, int columns, std::int64_t first, std::int64_t end, std::int64_t total,
                                            ColumnSink sink)
    : state (std::make_unique<State> (sampleRate, columns, first, end, total, std::move (sink)))
{
    state->computeReadyColumns(); // an empty signal has every column ready now
}

StreamingSpectrogram::~StreamingSpectrogram() = default;

void StreamingSpectrogram::add (const float* samples, int numSamples) { state->add (samples, numSamples); }

std::size_t StreamingSpectrogram::fftSize() const noexcept { return state->window * 2; }

std::size_t StreamingSpectrogram::fftSizeFor (double sampleRate) noexcept { return frameLength (sampleRate) * 2; }

} // namespace squalion::render
