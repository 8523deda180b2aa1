// Needs the events module, which the report test's second framework lacks (scripts/check-juce8).
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

bool squalionCheckFixtureEvents() { return juce::MessageManager::getInstanceWithoutCreating() != nullptr; }
