#pragma once

#include <array>
#include <cstdint>

namespace squalion
{

/** Recognises a held chord and picks the one partial an amp would feed back on.

    Only 38 to 1500 Hz matters, so the input is averaged down to some 6 kHz (whole samples at
    a time: the average's nulls fall on the new rate's multiples, where the aliases would come
    from) and fills a ring of 1024 samples (170 ms at 6 kHz: long enough to part the lowest
    strings' partials, 41 Hz apart in a low power chord, which the pitch detector's 43 ms frame
    cannot). Each analysis Hann-windows the ring, zero-pads it to 2048 points and transforms it
    (a 1024-point complex FFT of the packed real frame, one butterfly pass per step, so the work
    spreads over the blocks of a hop). The spectral peaks from 38 to 1500 Hz within 25 dB of the strongest are
    located to a fraction of a cent by a log-parabola through the three highest bins.

    A chord is there when a strong peak (within 15 dB of the strongest) is no whole multiple
    of the lowest peak, within 30 cents: a single string's partials always are. The lowest
    mains harmonics (50 to 240 Hz) are left out, and strong peaks that are all harmonics of
    the mains are hum or buzz, not a chord. A low string heard mostly through its upper
    partials (its fundamental more than 25 dB down, as from a bridge pickup) has its second
    or third harmonic as the lowest peak, a fifth or a fourth below the next: it is taken for
    one string when every strong peak is a harmonic of half or a third of the lowest and
    among them is the 11th or the 13th harmonic, which lie 40 cents or more from any note of
    a chord built on that lowest peak. (A lower 'odd' harmonic would not do: the fifth is a
    major third in tune with the chord's root within 14 cents, the seventh a minor seventh
    within 31.) A power chord has harmonics of half its root divisible by 2 or 3 only. Its chosen
    partial is the strongest peak from 150 to 1500 Hz, where a string and a loud speaker
    couple: the one whose loop gain is highest feeds back first. Once chosen it is kept while
    it stays within 6 dB of the strongest, so that two partials of about the same strength do
    not take turns; forgetChoice() (a new strum) lets the strongest win again. */
class ChordAnalyzer
{
public:
    static constexpr int frameLength = 1024;
    static constexpr int transformLength = 2048; // zero-padded real length
    static constexpr int complexLength = transformLength / 2;
    static constexpr int passes = 10; // log2 (complexLength)
    /** Steps of one analysis: the butterfly passes and the peak search. */
    static constexpr int stepsPerAnalysis = passes + 1;
    static constexpr int maxPeaks = 32;

    void prepare (double sampleRate) noexcept;

    /** Every input sample, in order. */
    void pushSample (float x) noexcept
    {
        sum += x;
        if (++sumCount < decimation)
            return;

        ring[static_cast<std::size_t> (writeIndex)] = sum * inverseDecimation;
        writeIndex = (writeIndex + 1) & (frameLength - 1);
        sum = 0.0f;
        sumCount = 0;
        ringZeroed = false;
    }

    /** Samples of digital silence, not pushed one by one: the ring is taken to hold zeros. */
    void skipZeros() noexcept;

    /** Windows the ring (oldest sample first) into the transform and starts an analysis; one
        still running is abandoned. */
    void start() noexcept;

    /** Runs up to stepBudget steps (at least one); true exactly when the analysis finished in
        this call. */
    bool advance (int stepBudget) noexcept;

    bool isRunning() const noexcept { return nextStep < stepsPerAnalysis; }

    /** The strongest partial no longer stays chosen: the next analysis picks afresh. */
    void forgetChoice() noexcept { chosenHz = 0.0f; }

    /** Abandons a running analysis and clears the result. */
    void clearResult() noexcept;

    /** The last finished analysis found a chord. */
    bool isChord() const noexcept { return chord; }
    /** The chosen partial of the last chord found, Hz (0 when none). */
    float getPartialHz() const noexcept { return chord ? chosenHz : 0.0f; }

    /** The peaks of the last finished analysis (frequencies in Hz, power), for the tests. */
    int getNumPeaks() const noexcept { return numPeaks; }
    float getPeakHz (int i) const noexcept { return peakHz[static_cast<std::size_t> (i)]; }
    float getPeakPower (int i) const noexcept { return peakPower[static_cast<std::size_t> (i)]; }

private:
    void butterflyPass (int pass) noexcept;
    void findPeaks() noexcept;
    void decide() noexcept;
    /** The strong peaks are the harmonics of the lowest one's half or third, among them the
        11th or the 13th. */
    bool isOneStringBelow (float lowestHz, const int* strings, int numStrings, float strongest) const noexcept;

    double rate = 44100.0; // of the ring
    std::int32_t decimation = 1;
    float inverseDecimation = 1.0f;
    float sum = 0.0f;
    std::int32_t sumCount = 0;
    std::array<float, frameLength> ring {};
    std::int32_t writeIndex = 0;
    bool ringZeroed = true;
    float binHz = 44100.0f / static_cast<float> (transformLength);
    int lowestBin = 1;
    int highestBin = 1;

    std::array<float, complexLength> re {};
    std::array<float, complexLength> im {};
    std::array<float, complexLength> cosine {}; // cos (2 pi k / transformLength)
    std::array<float, complexLength> sine {}; // sin (2 pi k / transformLength)
    std::array<std::uint16_t, complexLength> bitReversed {};
    std::array<float, frameLength> window {};
    std::array<float, complexLength> power {};

    int nextStep = stepsPerAnalysis;
    int numPeaks = 0;
    std::array<float, maxPeaks> peakHz {};
    std::array<float, maxPeaks> peakPower {};
    bool chord = false;
    float chosenHz = 0.0f;
};

} // namespace squalion
