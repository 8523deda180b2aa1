#include "StateCsv.h"

namespace squalion::render
{

juce::String formatStatesCsv (const std::vector<BlockState>& blocks, double sampleRate)
{
    juce::MemoryOutputStream csv;
    csv << "time_s,state,state_name,pitch_hz,pitch_valid,pitch_confidence,target_hz\n";
    for (const auto& b : blocks)
    {
        csv << juce::String (static_cast<double> (b.endSample) / sampleRate, 6) << ','
            << static_cast<int> (b.state) << ','
            << engineStateName (b.state) << ','
            << juce::String (b.pitchHz, 3) << ','
            << (b.pitchValid ? 1 : 0) << ','
            << juce::String (b.pitchConfidence, 4) << ','
            << (b.locked ? juce::String (b.targetHz, 3) : juce::String()) << '\n';
    }
    return csv.toString();
}

} // namespace squalion::render
