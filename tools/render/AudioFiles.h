#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace squalion::render
{

/** A whole recording in memory. */
struct AudioClip
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
};

/** Reads a mono or stereo WAV, AIFF, FLAC or Ogg Vorbis file; on failure returns false with a
    message naming the file and the problem. */
bool readAudioFile (const juce::File& file, AudioClip& clip, juce::String& error);

/** Writes 24-bit audio (32-bit float WAV with asFloat) to `file` in the format that `extension`
    (".wav", ".aiff", ".flac") names; the caller writes to a temporary file and renames it only
    when this succeeds. */
bool writeAudioFile (const juce::File& file, const juce::String& extension, const juce::AudioBuffer<float>& samples,
                     double sampleRate, juce::String& error, bool asFloat = false);

} // namespace squalion::render
