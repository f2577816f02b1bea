// The city set's overlay: the closing text only while uFinalOverlay is on, the water in
// every frame.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/city/city_source.h"

namespace {

using gltest::Image;
using gltest::Input;
using gltest::Uniform;
using gltest::Vec4;

constexpr int kOverlayProgram = 53;  // role 5 of the city set
constexpr int kWidth = 380, kHeight = 160;  // atlas cells come out 10 x 10 pixels
const Vec4 kScene = {0.5f, 0.4f, 0.3f, 1000.0f};

std::vector<Input> overlayInputs() {
  static const Image atlas =
      gltest::draw(gltest::compiled(render::assembleProgramSource(3)), 512, 512);
  // A small noise tile for the water's ripples.
  Image noise(16, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const float v = 0.5f + 0.5f * std::sin(1.7f * static_cast<float>(x) + 2.3f * static_cast<float>(y * y));
      noise.set(x, y, {v, 1.0f - v, v * v, 0.5f * v});
    }
  return {{Image(kWidth, kHeight, kScene), false}, {noise, true}, {atlas, true}};
}

// Camera at height 5; the view's rays all point up (no water) or all down (water).
std::vector<Uniform> camera(bool down, float overlay) {
  const float y0 = down ? -1.0f : 0.2f, y1 = down ? -0.2f : 1.0f;
  return {{"uV", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 5, 0, 1}},
          {"uFrustum", {-1, y0, 1, 0, 1, y0, 1, 0, -1, y1, 1, 0, 1, y1, 1, 0}},
          {"uFinalOverlay", {overlay}},
          {"uSeconds", {3.0f}}};
}

Image drawOverlay(bool down, float overlay) {
  static const gltest::Program program = gltest::compiled(render::assembleProgramSource(kOverlayProgram));
  return gltest::draw(program, kWidth, kHeight, overlayInputs(), camera(down, overlay));
}

using FinalOverlay = gltest::GlTest;

TEST_F(FinalOverlay, DrawsNothingWhileOff) {
  const Image out = drawOverlay(false, 0.0f);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      for (int c = 0; c < 4; ++c) ASSERT_EQ(out.at(x, y)[c], kScene[static_cast<std::size_t>(c)]) << x << ", " << y;
}

TEST_F(FinalOverlay, ShowsFourLinesOfTextOnADarkBoxWhileOn) {
  const Image out = drawOverlay(false, 1.0f);
  // Each text line is one sixteenth of the screen high, from 11/16 up to 15/16.
  for (int line = 0; line < 4; ++line) {
    int white = 0, dark = 0;
    for (int y = (11 + line) * kHeight / 16; y < (12 + line) * kHeight / 16; ++y)
      for (int x = 2 * kWidth / 38; x < 21 * kWidth / 38; ++x) {
        const Vec4 v = out.at(x, y);
        if (v[0] > 0.6f && v[1] > 0.6f && v[2] > 0.6f) ++white;  // strokes blend toward white
        if (std::abs(v[0] - 0.2f * kScene[0]) < 1e-4f) ++dark;
      }
    EXPECT_GT(white, 5) << "line " << line;
    EXPECT_GT(dark, 100) << "line " << line;
  }
  // Outside the box the picture is untouched.
  EXPECT_EQ(out.at(kWidth - 5, kHeight / 2)[0], kScene[0]);
  EXPECT_EQ(out.at(kWidth / 4, kHeight / 4)[0], kScene[0]);
}

TEST_F(FinalOverlay, TheWaterRipplesInEveryFrame) {
  for (float overlay : {0.0f, 1.0f}) {
    const Image out = drawOverlay(true, overlay);
    int changed = 0;
    for (int y = 0; y < kHeight / 2; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const Vec4 v = out.at(x, y);
        if (std::abs(v[0] - kScene[0]) > 1e-3f) ++changed;
        ASSERT_EQ(v[3], kScene[3]) << "the water keeps the depth";
      }
    EXPECT_GT(changed, kWidth * kHeight / 4) << "overlay " << overlay;
  }
}

}  // namespace
