#pragma once

namespace squalion::plugin::ids
{

// The parameter identifiers: the vocabulary shared by the processor, presets, saved state
// and editor. They are stored in hosts' projects and must never change.
inline constexpr const char* feedbackAmount = "feedback_amount";
inline constexpr const char* sensitivity = "sensitivity";
inline constexpr const char* attack = "attack";
inline constexpr const char* release = "release";
inline constexpr const char* harmonicMode = "harmonic_mode";
inline constexpr const char* mix = "mix";
inline constexpr const char* outputGain = "output_gain";
inline constexpr const char* gateThreshold = "gate_threshold";
inline constexpr const char* stability = "stability";
inline constexpr const char* growl = "growl";
inline constexpr const char* wander = "wander";

/** Layout order, as the host lists the parameters. */
inline constexpr const char* all[] = { feedbackAmount, sensitivity, attack, release, harmonicMode, mix,
                                       outputGain, gateThreshold, stability, growl, wander };

inline constexpr int versionHint = 1;

/** The root tag of the saved state and the state type of the parameter tree. */
inline constexpr const char* stateType = "Squalion";
/** Root property of the saved state: 1 for the additive mix law, 0 for the cross-fade law. */
inline constexpr const char* additiveMix = "additiveMix";

} // namespace squalion::plugin::ids
