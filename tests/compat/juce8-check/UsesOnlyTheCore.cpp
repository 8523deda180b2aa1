// Compiles against any framework that has the core module (the report test of scripts/check-juce8).
#include <juce_core/juce_core.h>

int squalionCheckFixtureCore() { return juce::String ("core").length(); }
