// The shared math routines and the noise generator.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "synth/core.h"

namespace {

struct SinCase {
  double x;
  double expected;
  double tolerance;
};

TEST(FastSin, MatchesKnownPoints) {
  const SinCase cases[] = {
      {0.0, 0.0, 0.0},
      {std::numbers::pi / 2, 0.99999999999, 5e-12},
      {std::numbers::pi / 6, 0.50000002, 5e-9},
      {4.0, -0.7576, 5e-4},
      {-std::numbers::pi / 2, -0.99999999999, 5e-12},
  };
  for (const SinCase& c : cases) {
    const StereoValue y = fastSin(both(c.x));
    EXPECT_NEAR(left(y), c.expected, c.tolerance) << "x = " << c.x;
    EXPECT_EQ(left(y), right(y));
  }
}

TEST(FastSin, LanesAreIndependent) {
  const StereoValue y = fastSin(lanes(0.0, std::numbers::pi / 2));
  EXPECT_EQ(left(y), 0.0);
  EXPECT_NEAR(right(y), 1.0, 1e-10);
}

}  // namespace
