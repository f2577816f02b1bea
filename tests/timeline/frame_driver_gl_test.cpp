// The frame driver's pass loop in a headless GL context: which passes draw in the
// warm-up and in a normal frame.
#include <gtest/gtest.h>

#include <vector>

#include "render/passes.h"
#include "render/targets.h"
#include "tests/support/gl_harness.h"
#include "timeline/frame_driver.h"

namespace {

struct DrawRecorder : render::PassObserver {
  std::vector<int> before, after;
  void beforeDraw(int pass) override { before.push_back(pass); }
  void afterDraw(int pass) override { after.push_back(pass); }
};

class FrameDriverGl : public gltest::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    if (HasFatalFailure()) return;
    static bool targetsMade = false;
    if (!targetsMade) render::createRenderTargets(kWidth, kHeight);
    targetsMade = true;
    timeline::resetFrameState();
    render::setPassObserver(&recorder);
  }
  void TearDown() override { render::setPassObserver(nullptr); }

  static constexpr std::int32_t kWidth = 64, kHeight = 36;
  DrawRecorder recorder;
};

TEST_F(FrameDriverGl, WarmUpDrawsEveryPassIntoATarget) {
  ASSERT_TRUE(timeline::renderFrame(0.0f, 0.0f, kWidth, kHeight, 0.0f, true));
  // Section 0 runs list 1: all 51 passes but the last, which draws to the screen, and
  // (set B does not reflect) the four reflection blurs.
  std::vector<int> expected;
  for (int i = 0; i < render::kPassListLength - 1; ++i) {
    const int pass = render::kPassLists[static_cast<std::size_t>(render::kPassListStride + 1 + i)];
    if (!render::blursOnlyTheReflection(pass)) expected.push_back(pass);
  }
  EXPECT_EQ(expected.size(), static_cast<std::size_t>(render::kPassListLength - 5));
  EXPECT_EQ(expected, recorder.before);
  EXPECT_EQ(expected, recorder.after);
}

TEST_F(FrameDriverGl, FrameSkipsTheGeneratorsAndEndsOnTheScreen) {
  ASSERT_TRUE(timeline::renderFrame(1.0f, 2.0f, kWidth, kHeight, 1.0f / 60, false));
  // The generators and the reflection blurs of a set that does not reflect are left out.
  ASSERT_EQ(static_cast<std::size_t>(render::kPassListLength - 7 - 4), recorder.before.size());
  EXPECT_EQ(render::kPassLists[render::kPassListStride + 1 + 7], recorder.before.front());
  EXPECT_EQ(render::kPassLists[2 * render::kPassListStride - 1], recorder.before.back());
}

TEST_F(FrameDriverGl, EndOfTheShowDrawsNothing) {
  EXPECT_FALSE(timeline::renderFrame(300.0f, 556.0f, kWidth, kHeight, 1.0f / 60, false));
  EXPECT_TRUE(recorder.before.empty());
}

}  // namespace
