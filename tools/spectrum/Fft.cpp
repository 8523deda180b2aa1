/*
 * Computes an unnormalised forward transform of size n in place. perform first reorders the data
 * into bit-reversed order, then combines it in butterfly stages of doubling length. Those stages
 * use the twiddles the constructor precomputed.
 */
#include "Fft.h"

#include <cmath>
#include <utility>

namespace squalion::spectrum
{

Fft::Fft (std::size_t powerOfTwoSize) : n (powerOfTwoSize), cosines (powerOfTwoSize / 2), sines (powerOfTwoSize / 2)
{
    constexpr double twoPi = 6.283185307179586;
    for (std::size_t k = 0; k < n / 2; ++k)
    {
        // These are e^(-2πik/n) for k below n/2, the forward sign.
        const double angle = -twoPi * static_cast<double> (k) / static_cast<double> (n);
        cosines[k] = static_cast<float> (std::cos (angle));
        sines[k] = static_cast<float> (std::sin (angle));
    }
}

void Fft::perform (std::vector<float>& re, std::vector<float>& im) const noexcept
{
    // j follows i with its bits reversed, incremented from the top bit down. Swapping only when i
    // < j exchanges each pair once; for n = 8, 1 swaps with 4 and 3 swaps with 6.
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        std::size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
        {
            std::swap (re[i], re[j]);
            std::swap (im[i], im[j]);
        }
    }

    // Complex arithmetic is spelt out: the library's complex product checks for infinities
    // on every call, which made the transform the slow part of a plot.
    for (std::size_t length = 2; length <= n; length <<= 1)
    {
        // At length L the twiddle index k × n/L gives e^(-2πik/L). Each butterfly replaces a and b
        // with a + wb and a - wb.
        const std::size_t half = length / 2, stride = n / length;
        for (std::size_t i = 0; i < n; i += length)
        {
            for (std::size_t k = 0; k < half; ++k)
            {
                const float wr = cosines[k * stride], wi = sines[k * stride];
                const std::size_t a = i + k, b = a + half;
                const float vr = re[b] * wr - im[b] * wi;
                const float vi = re[b] * wi + im[b] * wr;
                re[b] = re[a] - vr;
                im[b] = im[a] - vi;
                re[a] += vr;
                im[a] += vi;
            }
        }
    }
}

} // namespace squalion::spectrum
