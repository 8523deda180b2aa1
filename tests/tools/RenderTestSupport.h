#pragma once

#include "AudioFiles.h"
#include "GuitarPhrase.h"
#include "RenderCommand.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdlib.h>
#include <string>

namespace squalion::test
{

/** A fresh folder under the system's temporary folder, removed with everything in it. Made
    by mkdtemp, so test processes running in parallel never share one. */
class TemporaryFolder
{
public:
    TemporaryFolder()
    {
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("squalion-render-XXXXXX").getFullPathName().toStdString();
        if (mkdtemp (pattern.data()) == nullptr)
            ADD_FAILURE() << "cannot make a temporary folder from " << pattern;
        folder = juce::File (pattern);
    }

    ~TemporaryFolder() { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    const juce::File& path() const { return folder; }

    /** The names of everything in the folder, sorted. */
    juce::StringArray names() const
    {
        juce::StringArray result;
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
            result.add (f.getFileName());
        result.sort (false);
        return result;
    }

private:
    juce::File folder;
};

/** The start of the built-in phrase, as a buffer with `channels` channels (the second one
    quieter and a little late, so that stereo is really stereo). */
inline juce::AudioBuffer<float> phraseStart (double seconds, double sampleRate, int channels = 1)
{
    const auto phrase = render::synthesiseGuitarPhrase (sampleRate);
    const auto length = static_cast<int> (seconds * sampleRate);
    juce::AudioBuffer<float> buffer (channels, length);
    buffer.clear();
    buffer.copyFrom (0, 0, phrase.data(), length);
    if (channels > 1)
    {
        constexpr int delay = 37;
        buffer.copyFrom (1, delay, phrase.data(), length - delay, 0.6f);
    }
    return buffer;
}

inline void writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    juce::String error;
    ASSERT_TRUE (render::writeAudioFile (file, ".wav", buffer, sampleRate, error)) << error;
}

/** One in-process run of the command with its exit code and both streams. */
struct CommandRun
{
    int exitCode = -1;
    std::string out, err;
};

inline CommandRun runCommand (const juce::StringArray& arguments, const juce::File& workingDirectory)
{
    std::ostringstream out, err;
    CommandRun run;
    run.exitCode = render::runRenderCommand (arguments, workingDirectory, out, err, false);
    run.out = out.str();
    run.err = err.str();
    return run;
}

/** One row of a state CSV. */
struct StateRow
{
    double seconds = 0.0;
    int state = 0;
    juce::String name;
    double pitchHz = 0.0;
    bool pitchValid = false;
};

inline std::vector<StateRow> readStateCsv (const juce::File& file)
{
    juce::StringArray lines;
    file.readLines (lines);
    std::vector<StateRow> rows;
    for (int i = 1; i < lines.size(); ++i)
    {
        if (lines[i].isEmpty())
            continue;
        const auto cells = juce::StringArray::fromTokens (lines[i], ",", "");
        if (cells.size() < 6) // the target cell is empty while nothing is locked
        {
            ADD_FAILURE() << "short CSV line " << i << ": " << lines[i];
            continue;
        }
        rows.push_back ({ cells[0].getDoubleValue(), cells[1].getIntValue(), cells[2], cells[3].getDoubleValue(), cells[4] == "1" });
    }
    return rows;
}

} // namespace squalion::test
