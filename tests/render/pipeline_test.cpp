// The whole pipeline on the headless GL: programs, targets, the warm-up and the pass
// lists, driven through the same engine as the capture tool.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cmath>
#include <functional>
#include <numeric>

#include "render/passes.h"
#include "render/programs.h"
#include "render/targets.h"
#include "timeline/frame_driver.h"
#include "timeline/tables.h"
#include "tools/capture/capture.h"

namespace {

// The size the engine renders at; a screen readback is 128 × 72 × 4 = 36864 bytes.
constexpr std::int32_t kWidth = 128, kHeight = 72;
// 124 bpm is about 2.067 beats a second, and the tests divide a beat by this to get seconds, e.g.
// beat 100 ≈ 48.39 s.
constexpr float kBeatsPerSecond = 124.0f / 60.0f;

// One engine is started once for the whole suite and shared, so the GL state and timeline position
// one test leaves are what the next test starts from. Every test fails in `SetUp` when the start
// failed.
class Pipeline : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    engine = new capture::Engine;
    std::string error;
    started = engine->start(kWidth, kHeight, error);
    startError = error;
  }
  void SetUp() override { ASSERT_TRUE(started) << startError; }

  // The sum of absolute texel values: 0 means an empty texture, and any NaN or infinity adds 1e30,
  // so a sum of at least 1e30 marks non-finite content.
  static double checksum(int texture) {
    std::int32_t w = 0, h = 0;
    const auto texels = engine->readTexture(texture, w, h);
    double sum = 0.0;
    for (float v : texels) sum += std::isfinite(v) ? std::fabs(v) : 1e30;
    return sum;
  }

  // Returns NaN when the program has no active uniform of that name, which callers read as "not
  // declared"; only the first component is returned.
  static float uniformValue(std::uint32_t program, const char* name) {
    const GLint location = glGetUniformLocation(program, name);
    if (location < 0) return NAN;
    float value[4] = {};
    glGetUniformfv(program, location, value);
    return value[0];
  }

  // The viewport and uResolution (where the program declares it) that pass `pass` is set up with.
  static void expectViewportAndResolution(int pass, render::Size viewport, render::Size resolution) {
    GLint box[4] = {};
    glGetIntegerv(GL_VIEWPORT, box);
    EXPECT_EQ(box[2], viewport.width) << "pass " << pass;
    EXPECT_EQ(box[3], viewport.height) << "pass " << pass;
    const int program = render::kPassTable[static_cast<std::size_t>(pass)].program;
    const float declared = uniformValue(render::programName(program), "uResolution");
    if (!std::isnan(declared)) {
      EXPECT_EQ(declared, static_cast<float>(resolution.width)) << "pass " << pass;
    }
  }

  static inline capture::Engine* engine = nullptr;
  static inline bool started = false;
  static inline std::string startError;
};

// Forwards each `beforeDraw` to `before`, which must be set before the observer is installed,
// since an empty `std::function` throws when called.
class CallbackObserver final : public render::PassObserver {
 public:
  std::function<void(int)> before;
  void beforeDraw(int pass) override { before(pass); }
  void afterDraw(int) override {}
};

TEST_F(Pipeline, TheLoaderProgramBuilds) {
  std::uint32_t name = 0;
  const auto result = render::compileFragmentProgram(render::kLoaderSource, name);
  EXPECT_TRUE(result.linked) << result.log;
}

TEST_F(Pipeline, WarmUpFillsTheStaticTargetsAndLaterFramesLeaveThemAlone) {
  std::vector<double> before;
  // Textures 0 to 6 must already hold finite, non-zero content from the warm-up in `start`, and a
  // later frame must leave their sums exactly unchanged.
  for (int texture = 0; texture < 7; ++texture) {
    before.push_back(checksum(texture));
    EXPECT_GT(before.back(), 0.0) << "texture " << texture << " was not generated";
    EXPECT_LT(before.back(), 1e30) << "texture " << texture << " holds NaN or infinity";
  }
  ASSERT_TRUE(engine->drawFrameAt(100.0 / kBeatsPerSecond, 60.0, kBeatsPerSecond));
  for (int texture = 0; texture < 7; ++texture) EXPECT_EQ(checksum(texture), before[static_cast<std::size_t>(texture)]);
}

TEST_F(Pipeline, ViewportAndResolutionFollowEachTarget) {
  CallbackObserver observer;
  int checked = 0;
  observer.before = [&](int pass) {
    const auto& desc = render::kPassTable[static_cast<std::size_t>(pass)];
    // Destination 0 is the screen at the full frame size; any other destination is a render target
    // index plus one.
    const render::Size expected = desc.destination == 0 ? render::Size{kWidth, kHeight}
                                                        : render::targetSize(desc.destination - 1, kWidth, kHeight);
    expectViewportAndResolution(pass, expected, expected);
    ++checked;
  };
  render::setPassObserver(&observer);
  engine->drawFrameAt(250.0 / kBeatsPerSecond, 60.0, kBeatsPerSecond);
  render::setPassObserver(nullptr);
  // The 51 passes but the seven generators and, set C not reflecting, the four reflection blurs.
  EXPECT_EQ(checked, 40);
}

TEST_F(Pipeline, WarmUpDrawsThePerFrameChainIntoOneCornerAtItsFullResolution) {
  // The warm-up render changes the timeline's frame state, which is restored afterwards so the
  // suite's later tests see it as it was.
  const timeline::FrameState before = timeline::frameState();
  CallbackObserver observer;
  int perFrame = 0;
  observer.before = [&](int pass) {
    const auto& desc = render::kPassTable[static_cast<std::size_t>(pass)];
    ASSERT_NE(desc.destination, 0) << "the warm-up draws nothing to the screen";
    const int target = desc.destination - 1;
    const render::Size full = render::targetSize(target, kWidth, kHeight);
    const bool isStatic = render::kRenderTargets[static_cast<std::size_t>(target)].isStatic != 0;
    // Static targets are drawn at full size; per-frame targets are drawn only into
    // `kWarmUpChainViewport`, yet `uResolution` still holds their full size.
    expectViewportAndResolution(pass, isStatic ? full : render::kWarmUpChainViewport, full);
    if (!isStatic) ++perFrame;
  };
  render::setPassObserver(&observer);
  timeline::renderFrame(0.0f, 0.0f, kWidth, kHeight, 0.0f, true);
  render::setPassObserver(nullptr);
  timeline::frameState() = before;
  // The first section's chain: 51 passes but the seven generators, the screen pass and
  // the four reflection blurs of a set that does not reflect.
  EXPECT_EQ(perFrame, 39);
}

// What makes the warm-up's one-pixel chain safe: every pass of a frame reads only what
// an earlier pass of the same frame wrote in full.
TEST_F(Pipeline, AFrameDoesNotDependOnWhatEarlierDrawsLeftInThePerFrameTargets) {
  // Clears every colour attachment of each per-frame target to `value`. Framebuffer slot t + 1
  // uses the destination numbering, and `glDrawBuffers` enables the first `attachments` entries of
  // `kAll` so the clear reaches all of them.
  auto fillPerFrameTargets = [](float value) {
    static constexpr GLenum kAll[3] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2};
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(value, value, value, value);
    for (int t = 0; t < render::kTargetCount; ++t) {
      const auto& target = render::kRenderTargets[static_cast<std::size_t>(t)];
      if (target.isStatic) continue;
      glBindFramebuffer(GL_FRAMEBUFFER, render::framebufferOfSlot(t + 1));
      glDrawBuffers(target.attachments, kAll);
      glClear(GL_COLOR_BUFFER_BIT);
    }
  };
  for (const double beat : {0.0, 344.0}) {  // set B's first frame, and set A with its reflection chain
    std::vector<std::vector<std::uint8_t>> pictures;
    // The screen after clearing to 0 and after clearing to 1000 must match byte for byte; a pass
    // reading stale texels would tell the two apart.
    for (const float junk : {0.0f, 1000.0f}) {
      fillPerFrameTargets(junk);
      // Rewinding before each draw makes both renders start from the same timeline state.
      engine->rewind();
      ASSERT_TRUE(engine->drawFrameAt(beat / kBeatsPerSecond, 60.0, kBeatsPerSecond));
      pictures.push_back(engine->readScreen());
    }
    EXPECT_TRUE(pictures[0] == pictures[1]) << "beat " << beat;
  }
  // Leaves the shared engine rewound for the tests that follow.
  engine->rewind();
}

TEST_F(Pipeline, BlurSwitchPersistsAcrossPasses) {
  const std::uint32_t blur = render::programName(10);
  if (glGetUniformLocation(blur, "g") < 0) GTEST_SKIP() << "the blur program does not declare g yet";
  CallbackObserver observer;
  observer.before = [&](int pass) {
    if (render::kPassTable[static_cast<std::size_t>(pass)].program != 10) return;
    // Passes up to 13 must see `g` = 1 and later blur passes 0, read from the program's own
    // uniform state at each draw.
    const float expected = pass <= 13 ? 1.0f : 0.0f;
    EXPECT_EQ(uniformValue(blur, "g"), expected) << "pass " << pass;
  };
  render::setPassObserver(&observer);
  engine->drawFrameAt(260.0 / kBeatsPerSecond, 60.0, kBeatsPerSecond);
  render::setPassObserver(nullptr);
}

TEST_F(Pipeline, EveryPassListRunsWithoutAGlError) {
  bool seen[render::kPassListCount] = {};
  for (const auto& section : timeline::sections()) {
    // The pass list is derived from the section's first entry, e.g. an entry of 2 ×
    // `kPassListStride` gives list 2. Only the first section using each list is drawn, at its
    // middle beat.
    const int list = section.firstPassEntry / render::kPassListStride;
    if (seen[list]) continue;
    seen[list] = true;
    const double beat = 0.5 * (section.startBeat + section.endBeat);
    ASSERT_TRUE(engine->drawFrameAt(beat / kBeatsPerSecond, 60.0, kBeatsPerSecond));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "pass list " << list;
    const auto pixels = engine->readScreen();
    EXPECT_EQ(pixels.size(), static_cast<std::size_t>(kWidth * kHeight * 4));
  }
  // Each pass list must be used by at least one section.
  for (bool s : seen) EXPECT_TRUE(s);
}

TEST_F(Pipeline, TheEndOfTheTimelineTouchesNoGlState) {
  // Program 16 and framebuffer slot 5 are bound as markers. A frame past the timeline's end must
  // return false and leave both bindings, the view and the wheel angle as they were.
  const std::uint32_t program = render::programName(16);
  glUseProgram(program);
  glBindFramebuffer(GL_FRAMEBUFFER, render::framebufferOfSlot(5));
  const timeline::FrameState before = timeline::frameState();
  EXPECT_FALSE(timeline::renderFrame(269.1f, 556.0f, kWidth, kHeight, 0.1f, false));
  GLint current = 0, framebuffer = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
  EXPECT_EQ(static_cast<std::uint32_t>(current), program);
  EXPECT_EQ(static_cast<std::uint32_t>(framebuffer), render::framebufferOfSlot(5));
  EXPECT_EQ(timeline::frameState().view, before.view);
  EXPECT_EQ(timeline::frameState().wheel.angle, before.wheel.angle);
}

}  // namespace
