// Transform math, noise and camera shake.
#include "timeline/transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using namespace timeline;

// Applies only the upper 3x3 of a column-major matrix, without translation. Column c is
// m[4c..4c+2], so out[r] is the sum of m[4c + r] * v[c].
std::array<float, 3> apply(const Mat4& m, std::array<float, 3> v) {
  std::array<float, 3> out{};
  for (std::size_t r = 0; r < 3; ++r) out[r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2];
  return out;
}

// An absolute tolerance per component.
void expectNear(std::array<float, 3> expected, std::array<float, 3> actual, float tolerance = 1e-6f) {
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(expected[i], actual[i], tolerance) << "component " << i;
}

TEST(SimplexNoise, OriginIsExactlyZero) { EXPECT_EQ(0.0f, simplexNoise3(0, 0, 0)); }

// Reference values for this implementation's gradients, to within 5e-5.
TEST(SimplexNoise, KnownValuesOfThisGradientSet) {
  struct Case {
    float x, y, z, value;
  } cases[] = {
      {0.5f, 0, 0, 0.42976f},
      {0, 0.5f, 0, 0.05364f},
      {0, 0, 0.5f, 0.00320f},
      {1.3f, 0, 0, -0.11636f},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(c.value, simplexNoise3(c.x, c.y, c.z), 5e-5f) << c.x << ", " << c.y << ", " << c.z;
  }
}

TEST(SimplexNoise, AxisNoiseSamplesAlongXThenY) {
  const auto n = axisNoise(0.5f);
  EXPECT_EQ(simplexNoise3(0.5f, 0, 0), n[0]);
  EXPECT_EQ(simplexNoise3(0, 0.5f, 0), n[1]);
}

// 4000 samples, covering v from 0 to about 69.
TEST(SimplexNoise, StaysWithinRangeAlongTheShakeAxes) {
  for (int i = 0; i < 4000; ++i) {
    const float v = static_cast<float>(i) * 0.0173f;
    const auto n = axisNoise(v);
    EXPECT_LE(std::abs(n[0]), 1.0f);
    EXPECT_LE(std::abs(n[1]), 1.0f);
  }
}

TEST(Trigonometry, TangentOfTheOpeningFieldOfView) {
  // tan(0.40039062) is about 0.42325; the approximation must land within 1e-5.
  EXPECT_NEAR(0.42325f, tangent(0.40039062f), 1e-5f);
  EXPECT_NEAR(std::cos(0.7f), cosine(0.7f), 1e-6f);
}

TEST(Rotations, RotationYTurnsXTowardsZ) {
  expectNear({0, 0, 1}, apply(rotationY(std::numbers::pi_v<float> / 2), {1, 0, 0}));
}

TEST(Rotations, RotationXTurnsYTowardsZAndRotationZTurnsXTowardsY) {
  const float quarter = std::numbers::pi_v<float> / 2;
  expectNear({0, 0, 1}, apply(rotationX(quarter), {0, 1, 0}));
  expectNear({0, 1, 0}, apply(rotationZ(quarter), {1, 0, 0}));
}

// mat4Mul(A, B) applies B first, as the two orders show.
TEST(Rotations, ProductAppliesTheRightFactorFirst) {
  const float quarter = std::numbers::pi_v<float> / 2;
  // About x first: y goes to z, which a turn about z leaves alone.
  const Mat4 zx = mat4Mul(rotationZ(quarter), rotationX(quarter));
  expectNear({0, 0, 1}, apply(zx, {0, 1, 0}));
  // The other order: y first turns to -x under z, then x leaves it.
  const Mat4 xz = mat4Mul(rotationX(quarter), rotationZ(quarter));
  expectNear({-1, 0, 0}, apply(xz, {0, 1, 0}));
}

TEST(Rotations, MatMulKeepsTranslationColumn) {
  // rotationZ(0) serves as the identity, with the translation written into elements 12 to 14.
  Mat4 translate = rotationZ(0.0f);
  translate[12] = 3;
  translate[13] = -2;
  translate[14] = 5;
  const Mat4 m = mat4Mul(translate, rotationY(0.3f));
  EXPECT_FLOAT_EQ(3, m[12]);
  EXPECT_FLOAT_EQ(-2, m[13]);
  EXPECT_FLOAT_EQ(5, m[14]);
  EXPECT_FLOAT_EQ(1, m[15]);
}

// With m[i] = i, the upper 3x3 must pick indices 0 to 2, 4 to 6 and 8 to 10.
TEST(Rotations, Upper3x3TakesTheFirstThreeColumns) {
  Mat4 m{};
  for (int i = 0; i < 16; ++i) m[static_cast<std::size_t>(i)] = static_cast<float>(i);
  const Mat3 expected = {0, 1, 2, 4, 5, 6, 8, 9, 10};
  EXPECT_EQ(expected, upper3x3(m));
}

TEST(CameraShake, ZeroAmplitudeLeavesTheAnglesAlone) {
  float x = 0.25f, y = -1.5f;
  // Zero amplitudes must leave both angles bit-for-bit unchanged.
  applyCameraShake(x, y, 12.34f, {0, 0, 0});
  EXPECT_EQ(0.25f, x);
  EXPECT_EQ(-1.5f, y);
}

// The shake adds to x and y, which start at 0 here. x takes noise component [0] and y takes [1].
// The first amplitude sums noise at 0.15 s and 0.9 s, scaled by 1.5. The second uses 7 s scaled by
// 0.5, and the third 20 s scaled by 0.1.
TEST(CameraShake, EachAmplitudeDrivesItsOwnFrequencies) {
  const float seconds = 3.7f;
  float x = 0, y = 0;
  applyCameraShake(x, y, seconds, {1, 0, 0});
  const auto slow = axisNoise(0.15f * seconds), slower = axisNoise(0.9f * seconds);
  EXPECT_NEAR(1.5f * (slow[0] + slower[0]), x, 1e-6f);
  EXPECT_NEAR(1.5f * (slow[1] + slower[1]), y, 1e-6f);

  x = y = 0;
  applyCameraShake(x, y, seconds, {0, 1, 0});
  EXPECT_NEAR(0.5f * axisNoise(7 * seconds)[0], x, 1e-6f);
  EXPECT_NEAR(0.5f * axisNoise(7 * seconds)[1], y, 1e-6f);

  x = y = 0;
  applyCameraShake(x, y, seconds, {0, 0, 1});
  EXPECT_NEAR(0.1f * axisNoise(20 * seconds)[0], x, 1e-6f);
  EXPECT_NEAR(0.1f * axisNoise(20 * seconds)[1], y, 1e-6f);
}

}  // namespace
