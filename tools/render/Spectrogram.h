#pragma once

#include <cstddef>
#include <vector>

namespace squalion::render
{

/** The columns of a spectrogram: for each of `columns` moments spread evenly over the stretch
    [first, end) of the signal, the level in dB of every bin of a Hann-windowed frame of about 80 ms centred there (zero
    padded to twice its length, which smooths the picture along frequency). */
struct Spectrogram
{
    std::vector<std::vector<float>> columns; // [column][bin], dB re full-scale sine amplitude
    std::size_t fftSize = 0; // bins are sampleRate / fftSize apart

    static Spectrogram of (const std::vector<float>& mono, double sampleRate, int columns, std::size_t first, std::size_t end);
};

} // namespace squalion::render
