#pragma once

#include <juce_events/juce_events.h>

// The framework is built without modal loops (a plug-in must never run one), so its
// runDispatchLoopUntil is not there; the tests pump the message queue through the same
// per-platform dispatcher the framework's loop uses.
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace squalion::test
{

/** Delivers pending messages (async updates, timers) for a bounded time. */
inline void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

} // namespace squalion::test
