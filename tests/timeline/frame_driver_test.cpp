// The frame driver's evaluation half: derived camera, frustum, shake and wheel values.
#include "timeline/frame_driver.h"

#include <gtest/gtest.h>

#include <cmath>

#include "render/text_table.h"
#include "timeline/tables.h"

namespace {

using namespace timeline;

// A 16:9 size; the frustum corners expected in the warm-up test depend on this aspect.
constexpr std::int32_t kWidth = 1280, kHeight = 720;

// Converts beats to seconds at 124 beats per minute, so beat 62 is 30 seconds.
float secondsAt(float beats) { return beats * 60.0f / 124.0f; }

// Returns the track's index within the section's own track range, which is the same index
// trackValues uses, or -1 if the section does not list the track.
int slotOf(int section, render::TextId name) {
  const Section& s = sections()[static_cast<std::size_t>(section)];
  for (int j = 0; j < s.trackCount; ++j) {
    if (paramTracks()[static_cast<std::size_t>(s.firstTrack + j)].name == name) return j;
  }
  return -1;
}

const ParamTrack& trackOf(int section, render::TextId name) {
  const int slot = slotOf(section, name);
  EXPECT_GE(slot, 0);
  return paramTracks()[static_cast<std::size_t>(sections()[static_cast<std::size_t>(section)].firstTrack + slot)];
}

// Evaluates one component of a track's keyframed curve at a section-local beat: the raw value,
// before shake or looping.
float curveAt(int section, render::TextId name, int component, float local) {
  return evalCurve(trackOf(section, name).curves[static_cast<std::size_t>(component)], local);
}

// Steps the driver with seconds derived from the beat, at a default 60 Hz frame delta.
bool advance(FrameState& state, float beats, float delta = 1.0f / 60.0f) {
  return advanceFrameState(state, secondsAt(beats), beats, kWidth, kHeight, delta);
}

// World direction of the camera's forward axis: R^T (0, 0, 1), R the 3x3 part of uV.
std::array<float, 3> viewForward(const Mat4& view) { return {view[2], view[6], view[10]}; }

// Forward vector from pitch upward and yaw about y. Pitch 0 and yaw 0 give (0, 0, 1).
std::array<float, 3> expectedForward(float pitch, float yaw) {
  return {std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
}

// Column-major: m[r], m[3 + r] and m[6 + r] are row r of the three columns.
std::array<float, 3> apply3(const Mat3& m, std::array<float, 3> v) {
  std::array<float, 3> out{};
  for (std::size_t r = 0; r < 3; ++r) out[r] = m[r] * v[0] + m[3 + r] * v[1] + m[6 + r] * v[2];
  return out;
}

// Uses only the upper-left 3x3 of a column-major 4x4, so any translation in elements 12..14 is
// ignored.
std::array<float, 3> apply4(const Mat4& m, std::array<float, 3> v) {
  std::array<float, 3> out{};
  for (std::size_t r = 0; r < 3; ++r) out[r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2];
  return out;
}

void expectNear3(std::array<float, 3> expected, std::array<float, 3> actual, float tolerance) {
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(expected[i], actual[i], tolerance) << "component " << i;
}

// Past the end, both steps return false, and the track values stay exactly as a default FrameState
// holds them.
TEST(FrameDriver, EndOfTheShowEvaluatesNothing) {
  FrameState state;
  EXPECT_FALSE(advance(state, 556.0f));
  EXPECT_FALSE(advance(state, 600.0f));
  EXPECT_EQ(FrameState{}.trackValues, state.trackValues);
}

// Every section's track count must fit the track slots, and every track's component count must fit
// one slot.
TEST(FrameDriver, EverySectionFitsTheTrackSlots) {
  for (const Section& s : sections()) EXPECT_LE(static_cast<std::size_t>(s.trackCount), FrameState{}.trackValues.size());
  for (const ParamTrack& track : paramTracks()) EXPECT_LE(track.components, static_cast<int>(FrameState{}.trackValues[0].size()));
}

// With no GL context, a call past the end must return false before it makes any GL call.
TEST(FrameDriver, RenderFrameEndsBeforeTouchingGl) {
  // No GL context exists in this test: any GL call would fail or crash.
  EXPECT_FALSE(renderFrame(secondsAt(556.0f), 556.0f, kWidth, kHeight, 0.016f, false));
}

TEST(FrameDriver, WarmUpPlacesTheCameraAndFrustum) {
  FrameState state;
  ASSERT_TRUE(advanceFrameState(state, 0.0f, 0.0f, kWidth, kHeight, 0.0f));
  // Elements 12..15 form the last column, and 3, 7 and 11 the bottom row of the upper three
  // columns.
  EXPECT_EQ(-8.0f, state.view[12]);
  EXPECT_EQ(8.5f, state.view[13]);
  EXPECT_EQ(-49.0f, state.view[14]);
  EXPECT_EQ(1.0f, state.view[15]);
  EXPECT_EQ(0.0f, state.view[3]);
  EXPECT_EQ(0.0f, state.view[7]);
  EXPECT_EQ(0.0f, state.view[11]);
  // uFovBias 0.40039062 at 16:9: corners (+-0.75245, +-0.42325, 1), bottom-left first.
  const float signs[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
  // Corner rays keep z = 1 and w = 0. Their x and y ratio is 0.75245 / 0.42325, about 16 / 9, in
  // the order given by `signs`.
  for (std::size_t c = 0; c < 4; ++c) {
    EXPECT_NEAR(signs[c][0] * 0.75245f, state.frustum[4 * c], 1e-5f) << "corner " << c;
    EXPECT_NEAR(signs[c][1] * 0.42325f, state.frustum[4 * c + 1], 1e-5f) << "corner " << c;
    EXPECT_EQ(1.0f, state.frustum[4 * c + 2]);
    EXPECT_EQ(0.0f, state.frustum[4 * c + 3]);
  }
}

TEST(FrameDriver, CameraLooksAlongItsAngles) {
  FrameState state;
  ASSERT_TRUE(advanceFrameState(state, 0.0f, 0.0f, kWidth, kHeight, 0.0f));
  // The warm-up applies no shake, so the raw pitch and yaw at local beat 0 must give the view's
  // forward axis.
  const float pitch = curveAt(0, render::text::uAngles, 0, 0), yaw = curveAt(0, render::text::uAngles, 1, 0);
  expectNear3(expectedForward(pitch, yaw), viewForward(state.view), 1e-5f);
}

TEST(FrameDriver, WarmUpGetsNoShakeButLeavesOnePending) {
  FrameState state;
  ASSERT_TRUE(advanceFrameState(state, 0.0f, 0.0f, kWidth, kHeight, 0.0f));
  // The angles are the raw curve values, yet a shake is already evaluated and held for the next
  // frame.
  const auto& angles = state.trackValues[static_cast<std::size_t>(slotOf(0, render::text::uAngles))];
  EXPECT_EQ(curveAt(0, render::text::uAngles, 0, 0), angles[0]);
  EXPECT_EQ(curveAt(0, render::text::uAngles, 1, 0), angles[1]);
  ASSERT_TRUE(state.shakePending);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(curveAt(0, render::text::uCameraShake, c, 0), state.pendingShake[static_cast<std::size_t>(c)]);
  }
}

// The shake a frame receives was evaluated in the frame before it.
TEST(FrameDriver, ShakeComesFromThePreviousFrame) {
  // The shake held after the frame at beat 10 is applied to the raw angles at 10.5, using 10.5's
  // seconds. Section 0 starts at beat 0, so the local beat equals the beat.
  FrameState state;
  ASSERT_TRUE(advance(state, 10.0f));
  const auto pending = state.pendingShake;
  ASSERT_TRUE(advance(state, 10.5f));
  float x = curveAt(0, render::text::uAngles, 0, 10.5f), y = curveAt(0, render::text::uAngles, 1, 10.5f);
  applyCameraShake(x, y, secondsAt(10.5f), pending);
  const auto& angles = state.trackValues[static_cast<std::size_t>(slotOf(0, render::text::uAngles))];
  EXPECT_EQ(x, angles[0]);
  EXPECT_EQ(y, angles[1]);
  EXPECT_NE(curveAt(0, render::text::uAngles, 0, 10.5f), angles[0]);
  expectNear3(expectedForward(x, y), viewForward(state.view), 1e-5f);
}

struct ShakeCase {
  float previousBeat, beat;
  int section;
  bool shaken;
};

TEST(FrameDriver, ShakeOnlyFollowsAFrameThatEvaluatedOne) {
  const ShakeCase cases[] = {
      {447.9f, 448.05f, 26, true},   // section 25's last shake reaches section 26's first frame
      {448.05f, 448.1f, 26, false},  // section 26 has no shake of its own
      {455.0f, 456.5f, 27, false},  {479.9f, 480.0f, 30, false},  // section 29 had none to leave
      {480.0f, 480.1f, 30, true},
  };
  // One state runs through every case. Each case first steps to its previous beat, so the pending
  // shake comes from that frame's section. That step's result is ignored.
  FrameState state;
  for (const ShakeCase& c : cases) {
    SCOPED_TRACE(c.beat);
    advance(state, c.previousBeat);
    ASSERT_TRUE(advance(state, c.beat));
    const float local = c.beat - sections()[static_cast<std::size_t>(c.section)].startBeat;
    const auto& angles = state.trackValues[static_cast<std::size_t>(slotOf(c.section, render::text::uAngles))];
    const float rawX = curveAt(c.section, render::text::uAngles, 0, local);
    const float rawY = curveAt(c.section, render::text::uAngles, 1, local);
    // A shaken frame is one whose stored angles differ from the raw curves.
    EXPECT_EQ(c.shaken, angles[0] != rawX || angles[1] != rawY);
  }
}

TEST(FrameDriver, CarLightsLoopEveryTwoBeats) {
  const int section = 25;
  const float start = sections()[section].startBeat;
  const CurveRef x = trackOf(section, render::text::uCarMid0).curves[0];
  const int slot = slotOf(section, render::text::uCarMid0);
  FrameState state;
  // Local beat 5.3 wraps to 1.3 in a two-beat loop, and 2.0 wraps to 0. Stepping back in time to
  // start + 2 is accepted.
  ASSERT_TRUE(advance(state, start + 5.3f));
  EXPECT_NEAR(evalCurve(x, 1.3f), state.trackValues[static_cast<std::size_t>(slot)][0], 1e-4f);
  EXPECT_NE(evalCurve(x, 5.3f), state.trackValues[static_cast<std::size_t>(slot)][0]);
  ASSERT_TRUE(advance(state, start + 2.0f));
  EXPECT_EQ(evalCurve(x, 0.0f), state.trackValues[static_cast<std::size_t>(slot)][0]);
}

TEST(FrameDriver, DerivedMatricesPersistAcrossSections) {
  FrameState state;
  ASSERT_TRUE(advance(state, 360.0f));  // a section with the sign and the satellite
  // Sections that do not list these tracks must leave the last derived matrices in place.
  const Mat3 sign = state.signOrientation, satellite = state.satellite;
  EXPECT_NE(Mat3{}, sign);
  EXPECT_NE(Mat3{}, satellite);
  ASSERT_TRUE(advance(state, 420.0f));  // the city: neither track is listed
  EXPECT_EQ(sign, state.signOrientation);
  EXPECT_EQ(satellite, state.satellite);
}

TEST(Wheel, WarmUpStepStartsFromTheOrigin) {
  FrameState state;
  ASSERT_TRUE(advanceFrameState(state, 0.0f, 0.0f, kWidth, kHeight, 0.0f));
  const WheelState& w = state.wheel;
  // The first step moves from the origin to `first`, a distance of 76.7557, and the angle grows by
  // 76.7557 * 2 * 3.1415. With delta 0, steering stays 0. The side direction is (-z, x) of the
  // motion, normalised in the ground plane.
  EXPECT_NEAR(482.256f, w.angle, 2e-3f);  // dist 76.7557 at 2 * 3.1415 per unit
  EXPECT_EQ(0.0f, w.steering);
  EXPECT_NEAR(0.99671f, w.previousSide[0], 1e-5f);
  EXPECT_NEAR(-0.08102f, w.previousSide[1], 1e-5f);
  const std::array<float, 3> first = {-6.21875f, 0.71875f, -76.5f};
  EXPECT_EQ(first, w.previous);
  // The wheel's axle (x) lies along the side direction and its forward axis (z) along the
  // motion, both then rolled by A about x.
  const float dist = 76.7557f;
  const std::array<float, 3> forward = {first[0] / dist, first[1] / dist, first[2] / dist};
  // Rolls the expected forward and side axes by the wheel angle about x and compares them with the
  // axes the wheel rotation produces.
  const Mat4 roll = rotationX(w.angle);
  expectNear3(apply4(roll, forward), apply3(state.wheelRotation, {0, 0, 1}), 1e-4f);
  expectNear3(apply4(roll, {w.previousSide[0], 0, w.previousSide[1]}), apply3(state.wheelRotation, {1, 0, 0}), 1e-4f);
}

struct SteeringCase {
  float delta;
  float expectedSteering;
};

// F.x = 0.1 / sqrt(1.01) gives a target near -1.99, clamped to -0.785375. Steering moves 5 * delta
// of the way there without passing it: 0.1 reaches half, and 0.2 or more reaches the target.
TEST(Wheel, SteeringFollowsItsTargetAtRateFive) {
  // Heading mostly along z while the previous side direction was +x: target -20 * F.x,
  // clamped to -3.1415 / 4.
  const SteeringCase cases[] = {{0.2f, -0.785375f}, {0.5f, -0.785375f}, {0.1f, -0.3926875f}, {0.0f, 0.0f}};
  for (const SteeringCase& c : cases) {
    FrameState state;
    state.wheel.previousSide = {1.0f, 0.0f};
    stepWheel(state, {0.1f, 0.0f, 1.0f}, c.delta);
    EXPECT_FLOAT_EQ(c.expectedSteering, state.wheel.steering) << "delta " << c.delta;
  }
}

TEST(Wheel, SmallLeanGivesAnUnclampedTarget) {
  FrameState state;
  state.wheel.previousSide = {1.0f, 0.0f};
  // F.x = 0.01 / sqrt(1.0001), so the target of -0.19999 is under the clamp. A delta of 1 reaches
  // it fully.
  stepWheel(state, {0.01f, 0.0f, 1.0f}, 1.0f);
  EXPECT_NEAR(-20.0f * 0.01f / std::sqrt(1.0001f), state.wheel.steering, 1e-6f);
}

TEST(Wheel, HeightOnlyMovementKeepsOrientationAndClearsSide) {
  FrameState state;
  stepWheel(state, {1.0f, 0.5f, 2.0f}, 0.1f);
  stepWheel(state, {1.5f, 0.5f, 3.0f}, 0.1f);
  const Mat3 rotation = state.wheelRotation;
  const float steering = state.wheel.steering, angle = state.wheel.angle;
  // A purely vertical move of 2 keeps rotation and steering and clears the side direction, yet it
  // still rolls the wheel by 2 * 2 * 3.1415.
  stepWheel(state, {1.5f, 2.5f, 3.0f}, 0.1f);
  EXPECT_EQ(rotation, state.wheelRotation);
  EXPECT_EQ(steering, state.wheel.steering);
  EXPECT_EQ(0.0f, state.wheel.previousSide[0]);
  EXPECT_EQ(0.0f, state.wheel.previousSide[1]);
  EXPECT_FLOAT_EQ(angle + 2.0f * 3.1415f * 2.0f, state.wheel.angle);
  // Standing still: nothing turns at all.
  stepWheel(state, {1.5f, 2.5f, 3.0f}, 0.1f);
  EXPECT_EQ(rotation, state.wheelRotation);
  // With the side direction cleared, the next sideways move steers towards 0.
  stepWheel(state, {2.5f, 2.5f, 3.0f}, 1.0f);
  EXPECT_EQ(0.0f, state.wheel.steering);
}

TEST(Wheel, BounceInTheOpeningShotOnlyRolls) {
  FrameState state;
  // While the wheel bounces in the opening shot, rotation and steering hold, and the angle never
  // decreases.
  ASSERT_TRUE(advance(state, 16.0f));
  const Mat3 rotation = state.wheelRotation;
  const float steering = state.wheel.steering;
  float angle = state.wheel.angle;
  for (float beat = 16.5f; beat <= 27.0f; beat += 0.5f) {
    ASSERT_TRUE(advance(state, beat));
    EXPECT_EQ(rotation, state.wheelRotation) << beat;
    EXPECT_EQ(steering, state.wheel.steering) << beat;
    EXPECT_GE(state.wheel.angle, angle);
    angle = state.wheel.angle;
  }
}

TEST(Wheel, ReturningToTheCanyonRollsTheWholeGapAtOnce) {
  FrameState state;
  ASSERT_TRUE(advance(state, 199.9f));
  const auto last = state.wheel.previous;
  const float angle = state.wheel.angle;
  // A section without the wheel freezes its position and angle. The next section with the wheel
  // rolls the full straight-line gap since the last position in a single step.
  ASSERT_TRUE(advance(state, 300.0f));  // no wheel in this section
  EXPECT_EQ(last, state.wheel.previous);
  EXPECT_EQ(angle, state.wheel.angle);
  ASSERT_TRUE(advance(state, 520.0f));
  const auto& now = state.wheel.previous;
  const float dx = now[0] - last[0], dy = now[1] - last[1], dz = now[2] - last[2];
  EXPECT_NEAR(angle + std::sqrt(dx * dx + dy * dy + dz * dz) * 3.1415f * 2.0f, state.wheel.angle, 1e-3f);
}

}  // namespace
