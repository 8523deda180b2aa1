#include "ChordAnalyzer.h"

#include "MainsHum.h"
#include "dsp/common/EngineMaths.h"

#include <algorithm>
#include <cmath>

namespace squalion
{

namespace
{
    constexpr double twoPiDouble = 6.283185307179586;

    // Below the lowest string (a bass's E1 is 41 Hz): a low note's fundamental must be seen, or
    // its second and third harmonics (a fifth apart) would read as two strings.
    constexpr float lowestPeakHz = 38.0f;
    constexpr float lowestPartialHz = 150.0f; // where a string and a loud speaker couple
    constexpr float highestPartialHz = 1500.0f;

    constexpr float peakRange = 0.0031622776f; // -25 dB: peaks found
    constexpr float strongRange = 0.031622777f; // -15 dB: peaks that must be harmonics of the lowest
    constexpr float keepRange = 0.25f; // -6 dB: a chosen partial stays chosen
    constexpr float harmonicCents = 30.0f;
    constexpr float sameChoiceCents = 25.0f;
    constexpr float powerGuard = 1.0e-30f;

    float centsBetween (float hz, float referenceHz) noexcept
    {
        return 1200.0f * maths::log2f (hz / referenceHz);
    }

    // The lowest mains harmonics are left out (no string's partial); a sound whose strong
    // peaks are all harmonics of the mains is hum or buzz, never a chord.
    constexpr float lowMainsCents = 15.0f;
    constexpr float mainsHarmonicCents = 8.0f;
    constexpr int anyMainsHarmonic = 1000;
} // namespace

void ChordAnalyzer::prepare (double sampleRate) noexcept
{
    // Some 6 kHz, never below 4 kHz: well above the highest partial looked at.
    decimation = std::max (1, static_cast<std::int32_t> (std::lround (sampleRate / 6000.0)));
    if (decimation > 1 && sampleRate / decimation < 4000.0)
        --decimation;
    inverseDecimation = 1.0f / static_cast<float> (decimation);
    rate = sampleRate / decimation;
    binHz = static_cast<float> (rate / transformLength);
    sum = 0.0f;
    sumCount = 0;
    ring.fill (0.0f);
    writeIndex = 0;
    ringZeroed = true;
    lowestBin = std::max (2, static_cast<int> (std::ceil (lowestPeakHz / binHz)));
    highestBin = std::min (complexLength - 2, static_cast<int> (highestPartialHz / binHz) + 1);

    for (int k = 0; k < complexLength; ++k)
    {
        const double angle = twoPiDouble * static_cast<double> (k) / transformLength;
        cosine[static_cast<std::size_t> (k)] = static_cast<float> (maths::cos (angle));
        sine[static_cast<std::size_t> (k)] = static_cast<float> (maths::sin (angle));

        int reversed = 0;
        for (int bit = 0; bit < passes; ++bit)
            reversed |= ((k >> bit) & 1) << (passes - 1 - bit);
        bitReversed[static_cast<std::size_t> (k)] = static_cast<std::uint16_t> (reversed);
    }

    for (int n = 0; n < frameLength; ++n)
        window[static_cast<std::size_t> (n)] = static_cast<float> (0.5 - 0.5 * maths::cos (twoPiDouble * n / (frameLength - 1)));

    re.fill (0.0f);
    im.fill (0.0f);
    power.fill (0.0f);
    clearResult();
    chosenHz = 0.0f;
}

void ChordAnalyzer::clearResult() noexcept
{
    nextStep = stepsPerAnalysis;
    numPeaks = 0;
    chord = false;
}

void ChordAnalyzer::skipZeros() noexcept
{
    if (! ringZeroed)
        ring.fill (0.0f);
    ringZeroed = true;
    sum = 0.0f;
    sumCount = 0;
}

void ChordAnalyzer::start() noexcept
{
    // The real frame packed as even samples + i odd samples, zero-padded, in bit-reversed order.
    re.fill (0.0f);
    im.fill (0.0f);
    for (int n = 0; n < frameLength / 2; ++n)
    {
        const auto even = static_cast<std::size_t> (2 * n);
        const auto slot = bitReversed[static_cast<std::size_t> (n)];
        const auto oldest = static_cast<std::size_t> (writeIndex);
        re[slot] = window[even] * ring[(oldest + even) & (frameLength - 1)];
        im[slot] = window[even + 1] * ring[(oldest + even + 1) & (frameLength - 1)];
    }
    nextStep = 0;
}

bool ChordAnalyzer::advance (int stepBudget) noexcept
{
    if (! isRunning())
        return false;

    const int end = std::min (nextStep + std::max (stepBudget, 1), stepsPerAnalysis);
    for (; nextStep < end; ++nextStep)
    {
        if (nextStep < passes)
        {
            butterflyPass (nextStep);
        }
        else
        {
            findPeaks();
            decide();
        }
    }
    return nextStep == stepsPerAnalysis;
}

void ChordAnalyzer::butterflyPass (int pass) noexcept
{
    const int half = 1 << pass;
    const int length = half << 1;
    const int twiddleStep = transformLength / length; // W_length^j = W_transformLength^(j * step)

    for (int first = 0; first < complexLength; first += length)
    {
        for (int j = 0; j < half; ++j)
        {
            const auto w = static_cast<std::size_t> (j * twiddleStep);
            const float c = cosine[w];
            const float s = sine[w];
            const auto a = static_cast<std::size_t> (first + j);
            const auto b = a + static_cast<std::size_t> (half);
            const float tr = c * re[b] + s * im[b];
            const float ti = c * im[b] - s * re[b];
            re[b] = re[a] - tr;
            im[b] = im[a] - ti;
            re[a] += tr;
            im[a] += ti;
        }
    }
}

void ChordAnalyzer::findPeaks() noexcept
{
    // The spectrum of the real frame from the packed one, only where peaks are looked for.
    for (int k = lowestBin - 1; k <= highestBin + 1; ++k)
    {
        const auto i = static_cast<std::size_t> (k);
        const auto j = static_cast<std::size_t> (complexLength - k);
        const float ar = re[i];
        const float ai = im[i];
        const float br = re[j];
        const float bi = -im[j];
        const float evenRe = 0.5f * (ar + br);
        const float evenIm = 0.5f * (ai + bi);
        const float oddRe = 0.5f * (ai - bi);
        const float oddIm = -0.5f * (ar - br);
        const float c = cosine[i];
        const float s = sine[i];
        const float xr = evenRe + c * oddRe + s * oddIm;
        const float xi = evenIm + c * oddIm - s * oddRe;
        power[i] = xr * xr + xi * xi;
    }

    float strongest = 0.0f;
    for (int k = lowestBin; k <= highestBin; ++k)
        strongest = std::max (strongest, power[static_cast<std::size_t> (k)]);

    numPeaks = 0;
    if (! (strongest > powerGuard))
        return;

    const float threshold = peakRange * strongest;
    for (int k = lowestBin; k <= highestBin && numPeaks < maxPeaks; ++k)
    {
        const float b = power[static_cast<std::size_t> (k)];
        const float a = power[static_cast<std::size_t> (k - 1)];
        const float c = power[static_cast<std::size_t> (k + 1)];
        if (! (b >= threshold && b > a && b >= c))
            continue;

        // A log-parabola through the three bins: a Hann peak is close to a Gaussian, so with
        // twice zero padding its top lies within a hundredth of a bin of the vertex.
        const float la = maths::logf (std::max (a, powerGuard));
        const float lb = maths::logf (b);
        const float lc = maths::logf (std::max (c, powerGuard));
        const float curvature = la - 2.0f * lb + lc;
        const float delta = curvature < 0.0f ? std::clamp (0.5f * (la - lc) / curvature, -0.5f, 0.5f) : 0.0f;

        peakHz[static_cast<std::size_t> (numPeaks)] = (static_cast<float> (k) + delta) * binHz;
        peakPower[static_cast<std::size_t> (numPeaks)] = b;
        ++numPeaks;
    }
}

bool ChordAnalyzer::isOneStringBelow (float lowestHz, const int* strings, int numStrings, float strongest) const noexcept
{
    for (const float divisor : { 2.0f, 3.0f })
    {
        const float fundamentalHz = lowestHz / divisor;
        if (fundamentalHz < lowestPeakHz)
            continue;

        bool harmonics = true;
        bool eleventhOrThirteenth = false;
        for (int s = 0; s < numStrings && harmonics; ++s)
        {
            const auto p = static_cast<std::size_t> (strings[s]);
            if (peakPower[p] < strongRange * strongest)
                continue;
            const float ratio = peakHz[p] / fundamentalHz;
            const float harmonic = std::max (1.0f, std::round (ratio));
            harmonics = std::abs (centsBetween (ratio, harmonic)) <= harmonicCents;
            eleventhOrThirteenth = eleventhOrThirteenth || harmonic == 11.0f || harmonic == 13.0f;
        }
        if (harmonics && eleventhOrThirteenth)
            return true;
    }
    return false;
}

void ChordAnalyzer::decide() noexcept
{
    chord = false;

    // The peaks that may be strings: the lowest mains harmonics left out.
    int strings[maxPeaks] {};
    int numStrings = 0;
    float strongest = 0.0f;
    for (int i = 0; i < numPeaks; ++i)
    {
        if (mains::isLowHarmonic (peakHz[static_cast<std::size_t> (i)], lowMainsCents))
            continue;
        strings[numStrings++] = i;
        strongest = std::max (strongest, peakPower[static_cast<std::size_t> (i)]);
    }
    if (numStrings < 2)
        return;

    // One string's partials are whole multiples of its lowest: a strong peak between them is
    // another string.
    const float lowestHz = peakHz[static_cast<std::size_t> (strings[0])];
    bool allMains[2] = { true, true };
    for (int s = 0; s < numStrings; ++s)
    {
        const auto p = static_cast<std::size_t> (strings[s]);
        if (peakPower[p] < strongRange * strongest)
            continue;
        for (int m = 0; m < 2; ++m)
            allMains[m] = allMains[m] && mains::isHarmonicOf (peakHz[p], mains::frequenciesHz[m], anyMainsHarmonic, mainsHarmonicCents);
        const float ratio = peakHz[p] / lowestHz;
        const float harmonic = std::max (1.0f, std::round (ratio));
        chord = chord || std::abs (centsBetween (ratio, harmonic)) > harmonicCents;
    }
    if (allMains[0] || allMains[1])
        chord = false;
    if (chord && isOneStringBelow (lowestHz, strings, numStrings, strongest))
        chord = false;
    if (! chord)
        return;

    // The partial: the strongest peak in the feedback range, unless the one chosen before is
    // still nearly as strong.
    int best = -1;
    for (int s = 0; s < numStrings; ++s)
    {
        const auto p = static_cast<std::size_t> (strings[s]);
        if (peakHz[p] >= lowestPartialHz && peakHz[p] <= highestPartialHz && (best < 0 || peakPower[p] > peakPower[static_cast<std::size_t> (best)]))
            best = strings[s];
    }
    if (best < 0)
    {
        chord = false;
        return;
    }

    const float bestPower = peakPower[static_cast<std::size_t> (best)];
    if (chosenHz > 0.0f)
    {
        for (int s = 0; s < numStrings; ++s)
        {
            const auto p = static_cast<std::size_t> (strings[s]);
            if (peakPower[p] >= keepRange * bestPower && std::abs (centsBetween (peakHz[p], chosenHz)) <= sameChoiceCents)
            {
                chosenHz = peakHz[p];
                return;
            }
        }
    }
    chosenHz = peakHz[static_cast<std::size_t> (best)];
}

} // namespace squalion
