/*
 * Writes the engine's per-block state as CSV rows, with the header written by the constructor. The
 * flag ok records whether every write so far succeeded; once one write has failed, write returns
 * false without writing anything.
 */
#include "StateCsv.h"

namespace squalion::render
{
namespace
{
    // CSV's own line end (RFC 4180), which spreadsheets on every system read.
    const juce::String lineEnd ("\r\n");
} // namespace

StateCsvWriter::StateCsvWriter (juce::OutputStream& stream, double rate) : out (stream), sampleRate (rate)
{
    const juce::String header ("time_s,state,state_name,pitch_hz,pitch_valid,pitch_confidence,target_hz" + lineEnd);
    ok = out.write (header.toRawUTF8(), header.getNumBytesAsUTF8());
}

bool StateCsvWriter::write (const BlockState& b)
{
    if (! ok)
        return false;
    // Time is the block's end in seconds to six places, so endSample 96000 at 48000 Hz gives
    // 2.000000.
    const auto row = juce::String (static_cast<double> (b.endSample) / sampleRate, 6) + ',' + juce::String (static_cast<int> (b.state)) + ','
                     + engineStateName (b.state) + ',' + juce::String (b.pitchHz, 3) + ',' + (b.pitchValid ? "1" : "0") + ','
                     + juce::String (b.pitchConfidence, 4) + ',' + (b.locked ? juce::String (b.targetHz, 3) : juce::String()) + lineEnd;
    ok = out.write (row.toRawUTF8(), row.getNumBytesAsUTF8());
    return ok;
}

} // namespace squalion::render
