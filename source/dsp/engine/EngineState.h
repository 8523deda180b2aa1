#pragma once

#include <cstdint>

namespace squalion
{

/** The feedback controller's state; published to the editor as its integer value. */
enum class EngineState : std::uint8_t
{
    Idle = 0,
    Listen = 1,
    Lock = 2,
    Bloom = 3,
    Sustain = 4,
    Decay = 5
};

} // namespace squalion
