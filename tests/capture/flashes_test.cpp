// Flash counting after the general flash threshold: which luminance sequences count as
// large-area flashes and how many fall in one second.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tools/capture/flashes.h"

namespace {

constexpr std::size_t kPixels = 100;
constexpr int kWindow = 3;  // a tenth of a second at 30 frames per second

// A frame whose first `share` of pixels has luminance `inside` and the rest `outside`.
std::vector<float> frame(float inside, float share, float outside) {
  std::vector<float> pixels(kPixels, outside);
  for (std::size_t i = 0; i < static_cast<std::size_t>(share * kPixels); ++i) pixels[i] = inside;
  return pixels;
}

struct FlashCase {
  const char* name;
  int frames;
  std::function<std::vector<float>(int)> frameAt;
  std::size_t expectedFlashes;
};
void PrintTo(const FlashCase& c, std::ostream* os) { *os << c.name; }

class FlashCountTest : public testing::TestWithParam<FlashCase> {};

TEST_P(FlashCountTest, CountsPairsOfOpposingLargeChanges) {
  const FlashCase& c = GetParam();
  capture::FlashCounter counter(kPixels, kWindow);
  for (int f = 0; f < c.frames; ++f) counter.addFrame(c.frameAt(f));
  EXPECT_EQ(counter.flashFrames().size(), c.expectedFlashes);
}

const FlashCase kFlashCases[] = {
    {"steady picture", 60, [](int) { return frame(0.5f, 1.0f, 0.5f); }, 0},
    // Black and white swapped every five frames over the whole frame: six transitions.
    {"whole frame blinking", 31, [](int f) { return frame((f / 5) % 2 ? 1.0f : 0.0f, 1.0f, 0.0f); }, 3},
    {"blinking over a fifth of the frame", 31, [](int f) { return frame((f / 5) % 2 ? 1.0f : 0.0f, 0.2f, 0.0f); }, 0},
    {"blinking over a third of the frame", 31, [](int f) { return frame((f / 5) % 2 ? 1.0f : 0.0f, 0.34f, 0.0f); }, 3},
    // Both states brighter than 0.8: no flash however often.
    {"bright blinking", 31, [](int f) { return frame((f / 5) % 2 ? 1.0f : 0.85f, 1.0f, 0.0f); }, 0},
    {"changes below the step", 31, [](int f) { return frame((f / 5) % 2 ? 0.35f : 0.3f, 1.0f, 0.0f); }, 0},
    // A slow ramp up and down again is one pair of opposing changes.
    {"slow fade up and down", 60,
     [](int f) { return frame(f < 30 ? f / 30.0f * 0.6f : (60 - f) / 30.0f * 0.6f, 1.0f, 0.0f); }, 1},
    // Many small steps in one direction are one change, not many.
    {"staircase up", 60, [](int f) { return frame(static_cast<float>(f / 4) * 0.06f, 1.0f, 0.0f); }, 0},
};

INSTANTIATE_TEST_SUITE_P(Sequences, FlashCountTest, testing::ValuesIn(kFlashCases),
                         [](const testing::TestParamInfo<FlashCase>& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

TEST(MostFlashesInOneSecond, CountsTheBusiestWindowStartingInTheRange) {
  const std::vector<std::size_t> flashes = {2, 10, 20, 29, 31, 100};
  EXPECT_EQ(capture::mostFlashesInOneSecond(flashes, 30.0, 0, 60), 5);  // 2 to 31 within frames 2-31
  EXPECT_EQ(capture::mostFlashesInOneSecond(flashes, 30.0, 40, 90), 1);  // only 100 is reached
  EXPECT_EQ(capture::mostFlashesInOneSecond(flashes, 30.0, 12, 13), 3);  // 20, 29, 31 in frames 12-41
  EXPECT_EQ(capture::mostFlashesInOneSecond({}, 30.0, 0, 60), 0);
}

TEST(RelativeLuminance, FollowsTheSrgbCurve) {
  EXPECT_FLOAT_EQ(capture::relativeLuminance(0, 0, 0), 0.0f);
  EXPECT_NEAR(capture::relativeLuminance(255, 255, 255), 1.0f, 1e-6f);
  EXPECT_NEAR(capture::relativeLuminance(128, 128, 128), 0.2158605f, 1e-5f);
  EXPECT_NEAR(capture::relativeLuminance(0, 255, 0), 0.7152f, 1e-6f);
}

}  // namespace
