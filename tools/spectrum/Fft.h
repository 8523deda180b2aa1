#pragma once

#include <cstddef>
#include <vector>

namespace squalion::spectrum
{

/** An in-place radix-2 transform of a fixed power-of-two size, with its twiddle factors
    computed once. Single precision: plenty for pictures and level measurements, and twice
    as fast as double. */
class Fft
{
public:
    explicit Fft (std::size_t powerOfTwoSize);

    std::size_t getSize() const noexcept { return n; }

    /** Transforms (re, im), each of getSize() values, in place. */
    void perform (std::vector<float>& re, std::vector<float>& im) const noexcept;

private:
    std::size_t n;
    std::vector<float> cosines, sines;
};

} // namespace squalion::spectrum
