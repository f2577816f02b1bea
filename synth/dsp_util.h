// Small helpers shared by the node types that shape and buffer audio.
#pragma once

#include "synth/stereo_math.h"

namespace synth {

// Stereo frame buffers are indexed per lane: the left lane reads and writes
// the left value of the frame at its own index, the right lane the right value
// at its own index. Indexes are whole numbers that callers keep in range.
inline StereoValue readFrameLanes(const StereoValue* frames, StereoValue index) {
  const double* values = reinterpret_cast<const double*>(frames);
  return lanes(values[2 * laneIndex(index, 0)], values[2 * laneIndex(index, 1) + 1]);
}

inline void writeFrameLanes(StereoValue* frames, StereoValue index, StereoValue value) {
  double* values = reinterpret_cast<double*>(frames);
  values[2 * laneIndex(index, 0)] = left(value);
  values[2 * laneIndex(index, 1) + 1] = right(value);
}

// Where the mask is set: index + 1, wrapped to 0 once it reaches length.
inline StereoValue advanceIndex(StereoValue index, StereoValue length) {
  const StereoValue next = index + both(1.0);
  return select(greaterEqual(next, length), next - length, next);
}

// Amplitude factor of a value in the level scale: 0.75 is unity and every
// step of 6/128 doubles or halves.
inline StereoValue levelScaleGain(StereoValue value) {
  return fastExp2((value - both(0.75)) * both(128.0) / both(6.0));
}

// 2^-16: the level below which envelopes count as silent and decays as done.
inline constexpr double kEnvelopeFloor = 0.0000152587890625;

}  // namespace synth
