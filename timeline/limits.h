// Limits of the timeline tables that both the timeline compiler and the frame driver
// rely on.
#pragma once

namespace timeline {

// The frame driver keeps one value slot per track of the current section.
inline constexpr int kMaxTracksPerSection = 32;

// A track animates a float, vec2, vec3 or vec4 uniform.
inline constexpr int kMaxComponents = 4;

// Keys are kept within this magnitude so that curve evaluation (differences of times
// and values, the cubic's coefficients) stays finite in single precision.
inline constexpr float kMaxKeyMagnitude = 1e30f;

}  // namespace timeline
