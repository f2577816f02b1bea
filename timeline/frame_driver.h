// The per-frame driver: finds the section for the beat time, evaluates its tracks,
// derives the camera, frustum, wheel, sign and satellite matrices and runs the
// section's passes.
#pragma once

#include <array>
#include <cstdint>

#include "timeline/limits.h"
#include "timeline/transform.h"

namespace timeline {

struct WheelState {
  float angle = 0.0f;                   // A: rolling angle
  std::array<float, 3> previous{};      // P: previous wheel position
  float steering = 0.0f;                // S
  std::array<float, 2> previousSide{};  // Q: previous side direction (x, z)
};

struct FrameState {
  std::array<std::array<float, kMaxComponents>, kMaxTracksPerSection> trackValues{};  // slot j: track j
  std::array<float, 3> pendingShake{};
  bool shakePending = false;
  Mat4 view{};                                    // uV
  Mat4 frustum{};                                 // uFrustum
  Mat3 wheelRotation{1, 0, 0, 0, 1, 0, 0, 0, 1};  // uWheelRot
  Mat3 signOrientation{};                         // uSignOrientation
  Mat3 satellite{};                               // uSceneSat
  WheelState wheel;
  int section = -1;  // the section of the last evaluated frame
};

// The state carried between frames (the show has exactly one).
FrameState& frameState();
void resetFrameState();

// Evaluates the section's tracks and updates the derived values, without any GL.
// Returns false past the end of the timeline. The frame driver's first half.
bool advanceFrameState(FrameState& state, float seconds, float beats, std::int32_t width, std::int32_t height,
                       float delta);

// One wheel step for the evaluated wheel position v.
void stepWheel(FrameState& state, const std::array<float, 3>& v, float delta);

// Draws one frame (or the warm-up); false when the timeline has ended, with no GL call.
bool renderFrame(float seconds, float beats, std::int32_t width, std::int32_t height, float delta, bool warmUp);

}  // namespace timeline
