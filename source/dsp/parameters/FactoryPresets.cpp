#include "FactoryPresets.h"

namespace squalion::params
{

// Every value lies on its parameter's interval grid and inside its range.
const std::array<FactoryPreset, numFactoryPresets> factoryPresets { {
    // name                    amount sens  atk   rel   mode mix   gain  gate    stab  growl wander
    { "Natural Sustain", { 0.35f, 0.6f, 2.0f, 2.0f, 0.0f, 0.25f, 0.0f, -40.0f, 0.5f, 0.15f, 0.25f } },
    { "Classic Rock Feedback", { 0.6f, 0.7f, 1.5f, 1.5f, 0.0f, 0.4f, 0.0f, -40.0f, 0.45f, 0.35f, 0.35f } },
    { "Octave Squeal", { 0.7f, 0.75f, 1.0f, 1.0f, 2.0f, 0.45f, 0.0f, -35.0f, 0.4f, 0.45f, 0.3f } },
    { "Harmonic Chaos", { 0.85f, 0.8f, 0.8f, 2.5f, 3.0f, 0.5f, 0.0f, -45.0f, 0.3f, 0.7f, 0.7f } },
    { "Ambient Drone", { 0.5f, 0.65f, 4.0f, 5.0f, 1.0f, 0.35f, 0.0f, -40.0f, 0.6f, 0.2f, 0.45f } },
} };

} // namespace squalion::params
