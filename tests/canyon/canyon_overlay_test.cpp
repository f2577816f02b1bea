// The canyon's overlay program as the show builds it: rainbow sleeve and credit callouts
// drawn over a scene image whose w is the distance along the camera ray.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/gl_harness.h"

namespace {

using gltest::Image;
using gltest::Uniform;
using gltest::Vec4;

constexpr int kSize = 33;  // odd, so the middle pixel's ray is the camera's axis

gltest::Program overlayProgram() {
  gltest::Program program = gltest::compile(gltest::joinTexts({0, 1, 2, 57, 63}));
  EXPECT_TRUE(program.linked) << program.log;
  return program;
}

// A camera at `eye` looking along +z (identity orientation) with a 90-degree field of view.
std::vector<Uniform> camera(float x, float y, float z) {
  return {{"uV", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}},
          {"uFrustum", {-1, -1, 1, 0, 1, -1, 1, 0, -1, 1, 1, 0, 1, 1, 1, 0}}};
}

// A scene image of varied colours at a uniform distance.
Image sceneAt(float depth) {
  Image image(kSize, kSize);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x)
      image.set(x, y, {0.1f + 0.02f * static_cast<float>(x), 0.3f, 0.05f * static_cast<float>(y % 7), depth});
  return image;
}

// An atlas whose layer 3 (w) has strokes everywhere in row `row` and none elsewhere.
Image atlasWithRow(int row) {
  Image atlas(19, 64, {99, 99, 99, 99});
  for (int y = row * 8; y < row * 8 + 8; ++y)
    for (int x = 0; x < 19; ++x) atlas.set(x, y, {99, 99, 99, 0});
  return atlas;
}

Image run(const Image& scene, const Image& atlas, std::vector<Uniform> uniforms) {
  static const gltest::Program program = overlayProgram();
  const Image noise(4, 4);
  return gltest::draw(program, kSize, kSize, {{scene, false, true}, {noise, true}, {atlas, true, true}},
                      std::move(uniforms));
}

std::vector<Uniform> with(std::vector<Uniform> a, const std::vector<Uniform>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

int changedPixels(const Image& a, const Image& b) {
  int changed = 0;
  for (std::size_t i = 0; i < a.rgba.size(); i += 4)
    for (std::size_t k = 0; k < 4; ++k)
      if (a.rgba[i + k] != b.rgba[i + k]) {
        ++changed;
        break;
      }
  return changed;
}

// Camera 5.3 units from the sleeve's axis (vertical through (-2, y, -4.7) when the cannon
// is upright), looking across it; the slide puts the brightest band at the eye's height.
const std::vector<Uniform> kNearTheCannon = with(camera(-2.0f, 4.0f, -10.0f), {{"uCannonRtate", {0, 0, 0}},
                                                                              {"uRainbowSlide", {-1.383f}},
                                                                              {"uBeats", {3.0f}}});

using CanyonOverlay = gltest::GlTest;

TEST_F(CanyonOverlay, NothingChangesWithoutRainbowOrCredits) {
  const Image scene = sceneAt(100.0f);
  for (float state : {0.0f, 8.0f, -1.0f, 7.5f}) {
    SCOPED_TRACE(state);
    const Image out = run(scene, atlasWithRow(1),
                          with(kNearTheCannon, {{"uRainbowOpacity", {0.0f}},
                                                {"uCreditsState", {state}},
                                                {"uCredits", {-2.0f, 4.0f, 0.0f}},
                                                {"uCreditsAngle", {0.0f}},
                                                {"uCreditsDistance", {0.2f}}}));
    EXPECT_EQ(changedPixels(out, scene), 0);
  }
}

TEST_F(CanyonOverlay, TheRainbowShowsInFrontOfFarSurfacesAndHidesBehindNearOnes) {
  const std::vector<Uniform> rainbow = with(kNearTheCannon, {{"uRainbowOpacity", {1.0f}}, {"uCreditsState", {0.0f}}});
  const Image far = sceneAt(100.0f);
  EXPECT_GT(changedPixels(run(far, atlasWithRow(1), rainbow), far), kSize * kSize / 20)
      << "the sleeve, 4 to 8 units ahead, covers part of the view";
  const Image near = sceneAt(0.5f);
  EXPECT_EQ(changedPixels(run(near, atlasWithRow(1), rainbow), near), 0) << "a wall half a unit ahead hides it";
}

TEST_F(CanyonOverlay, TheRainbowFadesOutTwentyUnitsAway) {
  // From 40 units down the axis' side the first shell is more than 20 units away.
  const Image scene = sceneAt(1000.0f);
  const Image out = run(scene, atlasWithRow(1),
                        with(camera(-2.0f, 4.0f, -50.0f), {{"uCannonRtate", {0, 0, 0}},
                                                           {"uRainbowOpacity", {1.0f}},
                                                           {"uCreditsState", {0.0f}},
                                                           {"uBeats", {3.0f}}}));
  EXPECT_EQ(changedPixels(out, scene), 0);
}

// The callout faces the camera 10 units ahead; its anchor dot lies on the middle pixel.
std::vector<Uniform> calloutAhead(float state, float distance) {
  return with(camera(0.0f, 0.0f, 0.0f), {{"uRainbowOpacity", {0.0f}},
                                         {"uCannonRtate", {0, 0, 0}},
                                         {"uCreditsState", {state}},
                                         {"uCredits", {0.0f, 0.0f, 10.0f}},
                                         {"uCreditsAngle", {0.0f}},
                                         {"uCreditsDistance", {distance}}});
}

TEST_F(CanyonOverlay, TheAnchorDotIsHiddenBehindANearerSurface) {
  const int middle = kSize / 2;
  const Image open = run(sceneAt(50.0f), atlasWithRow(1), calloutAhead(1.0f, 2.0f));
  const Vec4 dot = open.at(middle, middle);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(dot[k], 1.0f, 1e-4f) << "the dot is white and pulls w to 1";

  const Image wall = sceneAt(9.0f);
  const Image hidden = run(wall, atlasWithRow(1), calloutAhead(1.0f, 2.0f));
  EXPECT_EQ(changedPixels(hidden, wall), 0) << "a surface at 9 hides the callout at 10";
}

TEST_F(CanyonOverlay, ACalloutBehindTheCameraDrawsNothing) {
  const Image scene = sceneAt(50.0f);
  std::vector<Uniform> behind = calloutAhead(1.0f, 2.0f);
  behind.push_back({"uCredits", {0.0f, 0.0f, -10.0f}});
  EXPECT_EQ(changedPixels(run(scene, atlasWithRow(1), behind), scene), 0);
}

// The text box starts at (D, D) from the anchor, 10 wide and 0.5 high. With D = 2 and
// the anchor at (-7, -2.25) the box's middle (D + 5, D + 0.25) lies on the camera's axis,
// far from the dot and the leader line.
TEST_F(CanyonOverlay, EachStateShowsItsOwnAtlasRow) {
  const int middle = kSize / 2;
  const Image scene = sceneAt(50.0f);
  for (int row = 1; row <= 7; ++row) {
    for (int state = 1; state <= 7; ++state) {
      SCOPED_TRACE(testing::Message() << "row " << row << ", state " << state);
      std::vector<Uniform> u = with(camera(0.0f, 0.0f, 0.0f), {{"uRainbowOpacity", {0.0f}},
                                                               {"uCannonRtate", {0, 0, 0}},
                                                               {"uCreditsState", {static_cast<float>(state)}},
                                                               {"uCredits", {-7.0f, -2.25f, 10.0f}},
                                                               {"uCreditsAngle", {0.0f}},
                                                               {"uCreditsDistance", {2.0f}}});
      const Vec4 text = run(scene, atlasWithRow(row), u).at(middle, middle);
      if (row == state) {
        EXPECT_NEAR(text[0], 1.0f, 1e-3f);
      } else {
        EXPECT_EQ(text[0], scene.at(middle, middle)[0]);
      }
    }
  }
}

}  // namespace
