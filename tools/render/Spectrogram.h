#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace squalion::render
{

/** The columns of a spectrogram, computed while the signal streams past: for each of `columns`
    moments spread evenly over the stretch [first, end) of a signal of `total` samples, the
    level in dB (re a full-scale sine's amplitude) of every bin of a Hann-windowed frame of
    about 80 ms centred there, zero padded to twice its length (which smooths the picture along
    frequency); samples outside the signal count as silence. Each column goes to the sink as
    soon as the stream has passed its frame, so only the last two frames of signal are held,
    whatever the signal's length. */
class StreamingSpectrogram
{
public:
    /** Called once per column, in order, with the column's bins. */
    using ColumnSink = std::function<void (int column, const std::vector<float>& bins)>;

    StreamingSpectrogram (double sampleRate, int columns, std::int64_t first, std::int64_t end, std::int64_t total, ColumnSink sink);
    ~StreamingSpectrogram();

    StreamingSpectrogram (const StreamingSpectrogram&) = delete;
    StreamingSpectrogram& operator= (const StreamingSpectrogram&) = delete;

    /** The next numSamples of the signal; once the whole signal has come, every column has
        gone to the sink. */
    void add (const float* samples, int numSamples);

    /** Bins are sampleRate / fftSize() apart. */
    std::size_t fftSize() const noexcept;

    /** The transform length used at a sample rate: twice a frame of about 80 ms. */
    static std::size_t fftSizeFor (double sampleRate) noexcept;

private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace squalion::render
