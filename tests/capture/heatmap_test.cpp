// The march heat map on a real headless context: every camera ray counts at least one
// field evaluation and never more march steps than its scene's step limit, and every
// evaluation count covers the march's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "render/programs.h"
#include "tools/capture/capture.h"
#include "tools/capture/heatmap.h"

namespace {

constexpr float kBeatsPerSecond = 124.0f / 60.0f;

struct MarchCase {
  const char* name;
  double beat;
  float mainSteps;        // the set's step limit of camera rays
  float reflectionSteps;  // of reflection rays; 0 where the set has none
};

// Set B's canyon (150 steps, no reflections) and set A's mirror ball (150 steps,
// reflection rays of 60).
constexpr MarchCase kCases[] = {
    {"canyon", 120.0, 150.0f, 0.0f},
    {"mirror ball", 344.0, 150.0f, 60.0f},
};

class HeatmapTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    engine_ = new capture::Engine;
    started_ = engine_->start(96, 64, error_, capture::heatmapInstrumentation());
  }
  static void TearDownTestSuite() { delete engine_; }

  static capture::Engine* engine_;
  static bool started_;
  static std::string error_;
};

capture::Engine* HeatmapTest::engine_ = nullptr;
bool HeatmapTest::started_ = false;
std::string HeatmapTest::error_;

TEST_F(HeatmapTest, CountsAreBoundedByTheStepLimits) {
  ASSERT_TRUE(started_) << error_;
  for (const MarchCase& c : kCases) {
    SCOPED_TRACE(c.name);
    capture::HeatmapRecorder recorder;
    render::setPassObserver(&recorder);
    engine_->drawFrameAt(c.beat / kBeatsPerSecond, 60.0, kBeatsPerSecond);
    render::setPassObserver(nullptr);
    const auto passes = recorder.take();
    ASSERT_EQ(passes.size(), 2u) << "one main and one reflection pass per frame";
    for (const auto& pass : passes) {
      ASSERT_EQ(pass.marchSteps.size(), static_cast<std::size_t>(pass.width) * static_cast<std::size_t>(pass.height));
      const float limit = pass.reflection ? c.reflectionSteps : c.mainSteps;
      const auto [low, high] = std::minmax_element(pass.marchSteps.begin(), pass.marchSteps.end());
      EXPECT_LE(*high, limit) << (pass.reflection ? "reflection" : "main");
      if (!pass.reflection) {
        EXPECT_GE(*low, 1.0f) << "every camera ray evaluates the field";
      } else if (limit > 0.0f) {
        EXPECT_GT(*high, 0.0f) << "the mirror ball reflects";
      }
      for (std::size_t i = 0; i < pass.marchSteps.size(); ++i) {
        ASSERT_GE(pass.fieldCalls[i], pass.marchSteps[i]) << "pixel " << i;
      }
      const auto stats = capture::summarize(pass.marchSteps);
      EXPECT_LE(stats.mean, stats.p99);
      EXPECT_LE(stats.p99, stats.max);
    }
  }
}

TEST(HeatmapStats, MeanAndPercentileOfAKnownSpread) {
  std::vector<float> counts(200);
  for (std::size_t i = 0; i < counts.size(); ++i) counts[i] = static_cast<float>(i + 1);  // 1..200
  const auto stats = capture::summarize(counts);
  EXPECT_DOUBLE_EQ(stats.mean, 100.5);
  EXPECT_DOUBLE_EQ(stats.p99, 198.0);  // the 198th of 200 values
  EXPECT_DOUBLE_EQ(stats.max, 200.0);
}

}  // namespace
