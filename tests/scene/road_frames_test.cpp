// The road sections through the show's own frame driver: every pixel of the scene pass
// is finite and the road is in the picture.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cmath>
#include <string>
#include <vector>

#include "render/passes.h"
#include "render/programs.h"
#include "render/targets.h"
#include "tests/support/gl_harness.h"
#include "timeline/frame_driver.h"

namespace {

// At least 64 pixels each way, so that the smallest bloom level has a pixel.
constexpr std::int32_t kWidth = 128, kHeight = 72;
constexpr float kBeatsPerSecond = 124.0f / 60.0f;
constexpr int kRoadScenePass = 57;  // scene main pass of the warped-road set
constexpr float kRoadFar = 120.0f;

struct SceneImages {
  std::vector<float> colour, reflection, geometry;  // textures 7, 8, 9
};

std::vector<float> textureTexels(int texture) {
  std::vector<float> texels(static_cast<std::size_t>(kWidth * kHeight * 4));
  glBindTexture(GL_TEXTURE_2D, render::textureName(texture));
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, texels.data());
  return texels;
}

// Keeps what the road's scene pass drew, before the post-processing reuses the target.
class SceneGrabber final : public render::PassObserver {
 public:
  bool seen = false;
  SceneImages images;
  void beforeDraw(int) override {}
  void afterDraw(int pass) override {
    if (pass != kRoadScenePass) return;
    seen = true;
    images = {textureTexels(7), textureTexels(8), textureTexels(9)};
  }
};

// Texture generators, the shared post-processing programs and the road's scene set.
bool usedByTheRoad(int program) {
  return program <= 6 || program == 10 || (program >= 13 && program <= 17) || (program >= 25 && program <= 30);
}

class RoadFrames : public gltest::GlTest {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    if (!gltest::contextReady(error)) {
      startError = error;
      return;
    }
    // Only the programs of the road's pass list have to build here.
    for (const auto& result : render::buildPrograms({}))
      if (!result.linked && usedByTheRoad(result.program)) startError += "program " + std::to_string(result.program) + ": " + result.log + "\n";
    if (!startError.empty()) return;
    render::createRenderTargets(kWidth, kHeight);
    // No window here: the screen pass draws into an image of our own.
    if (render::createScreenImage(kWidth, kHeight) == 0) {
      startError = "no offscreen screen image";
      return;
    }
    timeline::resetFrameState();
    timeline::renderFrame(0.0f, 0.0f, kWidth, kHeight, 0.0f, true);
    started = true;
  }
  void SetUp() override {
    GlTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(started) << startError;
  }
  static inline bool started = false;
  static inline std::string startError;
};

struct RoadFrame {
  float beats;
  bool roadInView;  // the first section starts with the road still dissolved
};

// Two frames in every road section: near its start and near its end.
constexpr RoadFrame kRoadFrames[] = {{200.5f, false}, {215.5f, true}, {216.5f, true}, {231.5f, true}, {232.5f, true},
                                     {239.5f, true},  {240.5f, true}, {247.5f, true}, {248.5f, true}, {255.5f, true}};

TEST_F(RoadFrames, EveryPixelIsFiniteAndTheRoadIsInView) {
  SceneGrabber grabber;
  render::setPassObserver(&grabber);
  for (const auto& [beats, roadInView] : kRoadFrames) {
    SCOPED_TRACE("beat " + std::to_string(beats));
    grabber.seen = false;
    const float seconds = beats / kBeatsPerSecond;
    // The frame before sets the camera shake this one applies.
    timeline::renderFrame(seconds - 1.0f / 60.0f, beats - kBeatsPerSecond / 60.0f, kWidth, kHeight, 1.0f / 60.0f, false);
    timeline::renderFrame(seconds, beats, kWidth, kHeight, 1.0f / 60.0f, false);
    ASSERT_TRUE(grabber.seen) << "the road's scene pass did not run";
    int nonFinite = 0, road = 0, sky = 0;
    const auto& colour = grabber.images.colour;
    for (std::size_t i = 0; i < colour.size(); i += 4) {
      for (std::size_t c = 0; c < 4; ++c) nonFinite += std::isfinite(colour[i + c]) ? 0 : 1;
      (colour[i + 3] < kRoadFar ? road : sky) += 1;
    }
    EXPECT_EQ(nonFinite, 0);
    if (roadInView) {
      EXPECT_GT(road, kWidth * kHeight / 50) << "hardly any road in the picture";
    }
    EXPECT_GT(sky, 0);
    // Without reflections the scene writes nothing to its G-buffer.
    for (float v : grabber.images.reflection) ASSERT_EQ(v, 0.0f);
    for (float v : grabber.images.geometry) ASSERT_EQ(v, 0.0f);
  }
  render::setPassObserver(nullptr);
}

}  // namespace
