#pragma once

#include "Signals.h"

#include <vector>

namespace squalion::test
{

/** A low E picked and held, picked again, a note change with a whole-tone bend, a note left to
    die, and a high note: locks, blooms, bends, releases and ring-outs. The golden renders play
    it through the processor; the Windows build's tests play it through both builds' modules. */
inline std::vector<float> goldenPhrase (double sampleRate)
{
    PluckedNote lowE { 0.05, 82.41, 5.0, 0.4f };
    PluckedNote lowEAgain { 1.3, 82.41, 5.0, 0.4f };
    PluckedNote bentA { 2.2, 110.0, 4.0, 0.35f };
    bentA.bendAtSeconds = 2.9;
    bentA.bendCents = 200.0;
    bentA.bendGlideSeconds = 0.15;
    PluckedNote dyingD { 3.6, 146.83, 3.0, 0.3f };
    dyingD.dieAtSeconds = 4.3;
    PluckedNote highB { 5.0, 493.88, 3.0, 0.3f };
    return renderNotes ({ lowE, lowEAgain, bentA, dyingD, highB }, sampleRate, 6.0);
}

/** How the golden phrase is rendered: rate, block size, factory program (-1: the defaults) and
    channels (1: mono in and out; 2: stereo in and out, the right input the left inverted and
    halved). */
struct GoldenSetting
{
    double sampleRate;
    int blockSize;
    int preset;
    int channels;
};

inline constexpr GoldenSetting goldenSettings[] = {
    { 44100.0, 64, -1, 1 },
    { 44100.0, 16, -1, 1 },
    { 44100.0, 1024, -1, 1 },
    { 48000.0, 256, 0, 1 },
    { 48000.0, 256, 1, 1 },
    { 48000.0, 256, 2, 1 },
    { 48000.0, 256, 3, 1 },
    { 48000.0, 256, 4, 1 },
    { 96000.0, 128, -1, 2 },
    { 96000.0, 480, 2, 1 },
};

} // namespace squalion::test
