// The shared math routines and the noise generator.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>
#include <optional>

#include "synth/allocator.h"
#include "synth/stereo_math.h"
#include "synth/synth.h"
#include "synth/synth_state.h"

namespace synth {

namespace {

// One known point of fastSin. A tolerance of zero demands an exact result. The tolerances widen
// with distance from zero, from exact at 0 to 5e-4 at x = 4.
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
    // Both lanes get the same input, so they must agree bit for bit, not just within the
    // tolerance.
    EXPECT_EQ(left(y), right(y));
  }
}

TEST(FastSin, LanesAreIndependent) {
  // Each lane has its own input: the left lane gives exactly 0 for 0 while the right gives about 1
  // for pi/2, so no lane is computed from the other's value.
  const StereoValue y = fastSin(lanes(0.0, std::numbers::pi / 2));
  EXPECT_EQ(left(y), 0.0);
  EXPECT_NEAR(right(y), 1.0, 1e-10);
}

}  // namespace

namespace {

// The polynomial of fastExp2 on its own, to tell which integer split was used.
double exp2Polynomial(double f) {
  // Horner form, highest degree first, with the same coefficients as fastExp2. Its result for a
  // fraction f is scaled by 2^n for the integer part n.
  double p = 1.5465324084118492e-4 * f + 1.339529154378738e-3;
  p = p * f + 9.618039911742926e-3;
  p = p * f + 5.550340654008323e-2;
  p = p * f + 0.24022651101404335;
  p = p * f + 0.693147200072417;
  return p * f + 0.9999999999708962;
}

TEST(FastExp2, ApproximatesPowersOfTwo) {
  const double inputs[] = {-20.0, -3.25, -1.0, 0.0, 0.5, 1.0, 7.75, 30.0};
  for (double x : inputs) {
    const StereoValue y = fastExp2(both(x));
    // Compared as a ratio, because the outputs span 2^-20 to 2^30 and only the relative error is
    // meaningful.
    EXPECT_NEAR(left(y) / std::exp2(x), 1.0, 5e-9) << "x = " << x;
    EXPECT_EQ(left(y), right(y));
  }
}

// The checks are exact, so they show which integer and fraction fastExp2 chose. Under nearest
// rounding, -1.5 becomes n = -2 and f = 0.5, so the result is exp2Polynomial(0.5) * 2^-2. In the
// render environment it becomes n = -1 and f = -0.5, so the result is exp2Polynomial(-0.5) * 2^-1.
TEST(FastExp2, SplitsByTheCurrentRoundingMode) {
  // Nearest rounding splits -1.5 as -2 + 0.5; the render loop truncates it to -1 - 0.5.
  EXPECT_EQ(left(fastExp2(both(-1.5))), exp2Polynomial(0.5) * 0.25);
  // From here to the end of the test, fastExp2 runs under the render loop's floating-point
  // environment.
  RenderFloatEnvironment environment;
  const StereoValue inRenderLoop = fastExp2(both(-1.5));
  EXPECT_EQ(left(inRenderLoop), exp2Polynomial(-0.5) * 0.5);
}

TEST(FastLog2, ExactOnPowersOfTwoAndCloseElsewhere) {
  const struct {
    double x;
    double expected;
    double tolerance;
  } cases[] = {{1.0, 0.0, 0.0}, {8.0, 3.0, 0.0}, {0.125, -3.0, 0.0}, {3.0, std::log2(3.0), 1e-6},
               {1e-5, std::log2(1e-5), 1e-6}, {1000.0, std::log2(1000.0), 1e-6}};
  for (const auto& c : cases) {
    // The right lane stays at 2.0 and must give exactly 1 in every case, so its result never picks
    // up the left lane's input.
    const StereoValue y = fastLog2(lanes(c.x, 2.0));
    EXPECT_NEAR(left(y), c.expected, c.tolerance) << "x = " << c.x;
    EXPECT_EQ(right(y), 1.0);
  }
}

// resetSynth puts the noise seeds back at their start. A draw maps each signed 32-bit seed to a
// double by scaling with 2^-31. Its left lane holds seed 1 and its right lane holds seed 0, as the
// third draw shows.
TEST(NoisePair, FollowsTheSeedSequenceWithCrossedLanes) {
  resetSynth();
  constexpr double scale = 1.0 / 2147483648.0;
  const StereoValue first = noisePair();
  EXPECT_EQ(left(first), 501611359 * scale);
  EXPECT_DOUBLE_EQ(left(first), 0.23358099116012454);
  EXPECT_EQ(right(first), 16007 * scale);
  // The second draw is discarded; it only advances both seeds.
  noisePair();
  const StereoValue third = noisePair();
  EXPECT_EQ(synthState.noiseSeeds[0], -315415337);
  EXPECT_EQ(synthState.noiseSeeds[1], -1450667473);
  EXPECT_EQ(left(third), -1450667473 * scale);
  EXPECT_EQ(right(third), -315415337 * scale);
  // Reset again so later tests do not start from the advanced seeds.
  resetSynth();
}

TEST(WholeParts, TruncateAndFloorInEveryRoundingMode) {
  const struct {
    double x;
    double truncated;
    double floored;
  } cases[] = {{2.5, 2.0, 2.0},   {-2.5, -2.0, -3.0}, {-0.5, -0.0, -1.0}, {0.999999, 0.0, 0.0},
               {-3.0, -3.0, -3.0}, {1e300, 1e300, 1e300}, {4503599627370497.0, 4503599627370497.0, 4503599627370497.0},
               {5e9 + 0.5, 5e9, 5e9}};
  // Every case runs twice, once in the caller's rounding mode and once inside the render
  // environment. The optional ends that environment when each iteration ends.
  for (int roundTowardZero = 0; roundTowardZero < 2; ++roundTowardZero) {
    std::optional<RenderFloatEnvironment> environment;
    if (roundTowardZero) environment.emplace();
    for (const auto& c : cases) {
      EXPECT_EQ(left(truncate(both(c.x))), c.truncated) << c.x;
      EXPECT_EQ(left(floor(both(c.x))), c.floored) << c.x;
    }
  }
}

// Every value is paired with every value, including itself, so each combination of small and large
// lanes is covered.
TEST(WholeParts, MatchTheLibraryBitForBitAcrossTheIntegerRange) {
  // Each value paired with a partner from the other side of 2^31, so one lane
  // can be small while the other is not; the sign of a zero result counts.
  const double values[] = {-0.0,          0.0,           -0.5,          0.75,          -1.0,
                           2147483647.5,  -2147483647.5, 2147483648.0,  -2147483648.5, 2147483649.25,
                           -3e9 - 0.5,    1e15 + 0.5,    -1e300,        123456.875,    -98765.125};
  for (int roundTowardZero = 0; roundTowardZero < 2; ++roundTowardZero) {
    std::optional<RenderFloatEnvironment> environment;
    if (roundTowardZero) environment.emplace();
    for (double a : values)
      for (double b : values) {
        const StereoValue x = lanes(a, b);
        const StereoValue t = truncate(x);
        const StereoValue f = floor(x);
        // Compared as bits, so -0.0 and +0.0 count as different, for example trunc(-0.5) must be
        // -0.0.
        EXPECT_EQ(std::bit_cast<uint64_t>(left(t)), std::bit_cast<uint64_t>(std::trunc(a))) << a << " beside " << b;
        EXPECT_EQ(std::bit_cast<uint64_t>(right(t)), std::bit_cast<uint64_t>(std::trunc(b))) << b << " beside " << a;
        // Floor results are compared by value only, so the sign of a zero floor is not checked
        // here.
        EXPECT_EQ(left(f), std::floor(a)) << a;
        EXPECT_EQ(right(f), std::floor(b)) << b;
      }
  }
}

TEST(LaneOps, MasksSelectAndTestLanes) {
  // The mask is set per lane: 1 < 3 in the left lane, 5 < 3 fails in the right. select then takes
  // its first value where the mask is set.
  const StereoValue mask = lessThan(lanes(1.0, 5.0), both(3.0));
  EXPECT_TRUE(anyLane(mask));
  EXPECT_FALSE(allLanes(mask));
  const StereoValue chosen = select(mask, both(10.0), both(20.0));
  EXPECT_EQ(left(chosen), 10.0);
  EXPECT_EQ(right(chosen), 20.0);
  EXPECT_EQ(left(swapLanes(lanes(1.0, 2.0))), 2.0);
  EXPECT_EQ(right(maskToUnit(mask)), 0.0);
  // Negative zero counts as zero.
  EXPECT_TRUE(isZeroInBothLanes(lanes(0.0, -0.0)));
}

TEST(ReadInterpolated, WrapsOnceAndInterpolatesPerLane) {
  // Four frames; the right lane holds ten times the left.
  StereoValue frames[4];
  // The right lane is ten times the left, so each case checks both lanes against one expected
  // value.
  for (int i = 0; i < 4; ++i) frames[i] = lanes(i, 10.0 * i);
  const StereoValue length = both(4.0);
  const struct {
    double position;
    double expectedLeft;
  } cases[] = {{0.0, 0.0}, {1.25, 1.25}, {3.5, 1.5}, {-0.5, 1.5}, {4.5, 0.5}};
  for (const auto& c : cases) {
    const StereoValue v = readInterpolated(length, frames, both(c.position));
    EXPECT_DOUBLE_EQ(left(v), c.expectedLeft) << c.position;
    EXPECT_DOUBLE_EQ(right(v), 10.0 * c.expectedLeft) << c.position;
  }
  // Each lane reads at its own position: the left lane at 1 reads 1, the right lane at 2 reads 20.
  const StereoValue split = readInterpolated(length, frames, lanes(1.0, 2.0));
  EXPECT_EQ(left(split), 1.0);
  EXPECT_EQ(right(split), 20.0);
}

TEST(Allocator, BlocksAreZeroedAlignedAndFreedOnlyWhenDrained) {
  // Start from a reset synth, so the baseline block count holds no blocks left over from other
  // tests.
  resetSynth();
  const size_t before = liveBlockCount();
  auto* block = static_cast<unsigned char*>(allocAligned(100));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(block[i], 0);
  block[99] = 7;
  releaseDeferred(block);
  EXPECT_EQ(block[99], 7);  // still readable until the end of the sample
  // A deferred release still counts as live; only drainReleases frees the block.
  EXPECT_EQ(liveBlockCount(), before + 1);
  drainReleases();
  EXPECT_EQ(liveBlockCount(), before);
}

}  // namespace

}  // namespace synth
