// The loading bar's picture at the progress values that define it.
#include <gtest/gtest.h>

#include "render/text_table.h"
#include "tests/support/gl_harness.h"

namespace {

constexpr int kWidth = 320, kHeight = 180;

gltest::Image drawLoader(float progress) {
  const auto program = gltest::compile(render::kLoaderSource);
  EXPECT_TRUE(program.linked) << program.log;
  return gltest::draw(program, kWidth, kHeight, {},
                      {{"u", {progress, static_cast<float>(kWidth), static_cast<float>(kHeight), 0.0f}}});
}

// Pixel centre of the view coordinate t (x from -W/H to W/H, y from -1 to 1).
int pixelX(float tx) { return static_cast<int>((tx * kHeight + kWidth) / 2.0f); }
int pixelY(float ty) { return static_cast<int>((ty * kHeight + kHeight) / 2.0f); }

bool lit(const gltest::Image& image, float tx, float ty) {
  const auto p = image.at(pixelX(tx), pixelY(ty));
  return p[0] + p[1] + p[2] > 0.05f;
}

using LoadingBar = gltest::GlTest;

TEST_F(LoadingBar, FillGrowsWithProgressInsideAConstantFrame) {
  struct Case {
    float progress;
    float tx;
    bool filled;
  };
  const Case cases[] = {
      {0.0f, -0.9f, false}, {0.0f, 0.0f, false},   // empty: only the frame
      {0.5f, -0.5f, true},  {0.5f, 0.05f, false},  // half: up to t.x = 0
      {0.99f, 0.95f, true}, {1.475f, 0.95f, true}, // full from 0.99 on
  };
  for (const auto& c : cases) {
    const auto image = drawLoader(c.progress);
    EXPECT_EQ(lit(image, c.tx, 0.0f), c.filled) << "progress " << c.progress << " at t.x " << c.tx;
  }
  // Outside the box everything is black, whatever the progress.
  const auto full = drawLoader(1.0f);
  EXPECT_FALSE(lit(full, 0.0f, 0.5f));
  EXPECT_FALSE(lit(full, 1.5f, 0.0f));
}

}  // namespace
