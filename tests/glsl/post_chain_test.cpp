// The post-processing programs on small hand-made images.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "render/programs.h"
#include "tests/support/gl_harness.h"

namespace {

using gltest::Image;
using gltest::Input;
using gltest::Uniform;
using gltest::Vec4;

// Program indexes of the stand-alone post programs.
constexpr int kBlurProgram = 10;
constexpr int kAntialiasProgram = 13;
// The second depth-of-field pass is a separate program; dofModel stands for it by the smaller of
// two slanted lines.
constexpr int kDofFirstProgram = 14;
constexpr int kDofSecondProgram = 15;
constexpr int kDownsampleProgram = 16;
constexpr int kBloomProgram = 17;

// The seven weights are symmetric and sum to 1 (0.041 + 0.171 + 0.464 + 0.324); tap k sits at (k -
// 3) times the tap spacing.
constexpr std::array<float, 7> kBlurWeights = {0.0205f, 0.0855f, 0.232f, 0.324f, 0.232f, 0.0855f, 0.0205f};

class PostChainTest : public gltest::GlTest {
 protected:
  static gltest::Program tableProgram(int program) {
    // A link failure is recorded with the program number and log, but the program is still
    // returned, so the test goes on.
    gltest::Program p = gltest::compile(render::assembleProgramSource(program));
    EXPECT_TRUE(p.linked) << "program " << program << ": " << p.log;
    return p;
  }

  // A set-specific program: texts 0 (and 1, 2 where the set's row has them), a test
  // configuration, then the fragment.
  static gltest::Program setProgram(bool withLibraries, const std::string& configuration, render::TextId fragment) {
    // The configuration defines sit just ahead of the fragment text, so the fragment's
    // preprocessor branches see them.
    const std::string source = withLibraries ? gltest::joinTexts({0, 1, 2}, configuration + render::textOf(fragment))
                                             : gltest::joinTexts({0}, configuration + render::textOf(fragment));
    gltest::Program p = gltest::compile(source);
    EXPECT_TRUE(p.linked) << "text " << fragment << ": " << p.log;
    return p;
  }
};

Input clamped(Image image) { return {std::move(image), false, false}; }

// Deterministic pseudo-random values in [0, 1).
float noiseAt(int x, int y, int salt) {
  // Coordinates and salt are multiplied by large odd constants and xored, then mixed by a multiply
  // and two xor-shifts; the low 16 bits over 65536 give a value in [0, 1) in steps of 1/65536, the
  // same for the same arguments on every run.
  unsigned h = static_cast<unsigned>(x) * 73856093u ^ static_cast<unsigned>(y) * 19349663u ^ static_cast<unsigned>(salt) * 83492791u;
  h = (h ^ (h >> 13)) * 0x5bd1e995u;
  return static_cast<float>((h ^ (h >> 15)) & 0xffffu) / 65536.0f;
}

void expectSameImage(const Image& got, const Image& want, float tolerance = 0.0f) {
  ASSERT_EQ(got.rgba.size(), want.rgba.size());
  for (std::size_t i = 0; i < got.rgba.size(); ++i) {
    // A tolerance of 0 demands exact equality; ASSERT stops at the first differing channel and
    // names it as pixel i / 4, channel i % 4.
    if (tolerance == 0.0f) {
      ASSERT_EQ(got.rgba[i], want.rgba[i]) << "pixel " << i / 4 << " channel " << i % 4;
    } else {
      ASSERT_NEAR(got.rgba[i], want.rgba[i], tolerance) << "pixel " << i / 4 << " channel " << i % 4;
    }
  }
}

// --- blur ---

TEST_F(PostChainTest, BlurImpulseResponseIsTheSevenTapKernelAtTheBlurSpacing) {
  const gltest::Program blur = tableProgram(kBlurProgram);
  // With g = 0 the spacing equals the size and alpha plays no part; with g = 1 it is the size
  // times alpha, so size 2 at alpha 0.5 gives a spacing of 1.
  struct Case { float size, g, alpha; int spacing; };
  // g = 1 scales the step by the pixel's own alpha.
  const std::vector<Case> cases = {{1, 0, 1, 1}, {2, 0, 1, 2}, {3, 0, 0.25f, 3}, {2, 1, 0.5f, 1}, {3, 1, 1, 3}};
  for (const Case& c : cases) {
    Image row(31, 1, {0, 0, 0, c.alpha});
    // The impulse has blue 3 and red 1, so blue checks each weight times 3 and the red channel
    // summed across the row checks the total.
    row.set(15, 0, {1, 2, 3, c.alpha});
    const Image out = gltest::draw(blur, 31, 1, {clamped(row)},
                                   {{"uDirection", {1, 0}}, {"uBlurSize", {c.size}}, {"g", {c.g}}});
    float total = 0;
    for (int x = 0; x < 31; ++x) {
      const int offset = x - 15;
      // A pixel is a tap only on a multiple of the spacing and within three taps: with spacing 3,
      // offset 6 uses weight 3 + 2 = 5 and offset 4 gets nothing.
      const bool onTap = offset % c.spacing == 0 && std::abs(offset / c.spacing) <= 3;
      const float weight = onTap ? kBlurWeights[static_cast<std::size_t>(3 + offset / c.spacing)] : 0.0f;
      EXPECT_NEAR(out.at(x)[2], 3 * weight, 1e-6) << "size " << c.size << " g " << c.g << " x " << x;
      total += out.at(x)[0];
    }
    EXPECT_NEAR(total, 1.0f, 1e-5) << "the weights sum to 1";
  }
}

TEST_F(PostChainTest, BlurWithZeroAlphaAndGOneKeepsTheImage) {
  const gltest::Program blur = tableProgram(kBlurProgram);
  Image image(9, 9);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 9; ++x) image.set(x, y, {noiseAt(x, y, 1), noiseAt(x, y, 2), noiseAt(x, y, 3), 0});
  const Image out = gltest::draw(blur, 9, 9, {clamped(image)}, {{"uDirection", {0, 1}}, {"uBlurSize", {3}}, {"g", {1}}});
  // With zero alpha and g = 1 every tap lands on the pixel itself, so the weights' sum of 1 gives
  // the image back up to rounding.
  expectSameImage(out, image, 1e-6f);
}

TEST_F(PostChainTest, BlurRunsAlongTheGivenDirection) {
  const gltest::Program blur = tableProgram(kBlurProgram);
  Image column(1, 15, {0, 0, 0, 0});
  column.set(0, 7, {1, 1, 1, 1});
  const Image out = gltest::draw(blur, 1, 15, {clamped(column)}, {{"uDirection", {0, 1}}, {"uBlurSize", {1}}, {"g", {0}}});
  // The lit pixel's alpha is 1, so the column's alpha shows the kernel itself at spacing 1.
  for (int d = -3; d <= 3; ++d) EXPECT_NEAR(out.at(0, 7 + d)[3], kBlurWeights[static_cast<std::size_t>(3 + d)], 1e-6);
}

// --- reflection branch ---

TEST_F(PostChainTest, ReflectionUpsamplingAveragesTheTexelsAtAndAboveRight) {
  const gltest::Program upsample = setProgram(false, "#define REFL_FACTOR 1\n", 21);
  Image sparse(4, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) sparse.set(x, y, {static_cast<float>(x), static_cast<float>(10 * y), 1, noiseAt(x, y, 4)});
  // Each output averages its texel with the ones to the right, above and above-right, clamped at
  // the last column and row; the corner (3, 2) therefore reads one texel four times.
  const Image out = gltest::draw(upsample, 4, 3, {clamped(sparse)});
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      const int x1 = std::min(x + 1, 3), y1 = std::min(y + 1, 2);
      for (std::size_t c = 0; c < 4; ++c) {
        const float want = 0.25f * (sparse.at(x, y)[c] + sparse.at(x1, y)[c] + sparse.at(x, y1)[c] + sparse.at(x1, y1)[c]);
        EXPECT_NEAR(out.at(x, y)[c], want, 1e-6) << x << "," << y << " channel " << c;
      }
    }
  }
}

TEST_F(PostChainTest, WithoutReflectionsStepsOneToThreeLeaveTheSceneUnchanged) {
  const std::string noReflections = "#define AO_RADIUS 1.0\n";
  const gltest::Program upsample = setProgram(false, noReflections, 21);
  const gltest::Program blur = tableProgram(kBlurProgram);
  const gltest::Program add = setProgram(false, noReflections, 26);
  // The stale 5s would show in the result if the add used the reflection target, so the exact
  // comparison catches any use of it while reflections are off.
  Image scene(8, 6), leftover(8, 6, {5, 5, 5, 1});  // stale content of the reflection target
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) scene.set(x, y, {noiseAt(x, y, 5), noiseAt(x, y, 6), noiseAt(x, y, 7), 40.0f + x});
  Image reflection = gltest::draw(upsample, 8, 6, {clamped(leftover)});
  // The reflection passes through horizontal and vertical blurs at sizes 2 and 3 before it reaches
  // the add.
  for (float size : {2.0f, 3.0f}) {
    reflection = gltest::draw(blur, 8, 6, {clamped(reflection)}, {{"uDirection", {1, 0}}, {"uBlurSize", {size}}, {"g", {1}}});
    reflection = gltest::draw(blur, 8, 6, {clamped(reflection)}, {{"uDirection", {0, 1}}, {"uBlurSize", {size}}});
  }
  expectSameImage(gltest::draw(add, 8, 6, {clamped(scene), clamped(reflection)}), scene);
}

TEST_F(PostChainTest, ReflectionAddKeepsTheDepth) {
  const gltest::Program add = setProgram(false, "#define REFL_FACTOR 1\n", 26);
  const Image scene = Image::row({{0.1f, 0.2f, 0.3f, 25}, {1, 1, 1, 300}});
  const Image reflection = Image::row({{0.5f, 0.25f, 0, 0.9f}, {0, 0, 2, 7}});
  // The sum is taken in colour only: 0.1 + 0.5 gives 0.6 in red, while alpha keeps the scene's 25
  // and 300, not 25.9 or 307.
  const Image out = gltest::draw(add, 2, 1, {clamped(scene), {reflection, false, true}});
  EXPECT_EQ(out.at(0), (Vec4{0.6f, 0.45f, 0.3f, 25}));
  EXPECT_EQ(out.at(1), (Vec4{1, 1, 3, 300}));
}

// --- overlays ---

TEST_F(PostChainTest, CopyOverlaysPassEveryChannelThrough) {
  Image image(5, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) image.set(x, y, {noiseAt(x, y, 8) * 4, -noiseAt(x, y, 9), noiseAt(x, y, 10), 1e3f * noiseAt(x, y, 11)});
  // Texts 27 and 100 must copy negative values, values above 1 and a large alpha without change.
  for (render::TextId overlay : {27, 100}) {
    const gltest::Program copy = setProgram(true, "#define SPACE_BG\n", overlay);
    expectSameImage(gltest::draw(copy, 5, 4, {clamped(image)}), image);
  }
}

// Camera for the set-G overlay: eye at height `eyeY`, corners all pointing along `dir`.
std::vector<Uniform> cameraLooking(float eyeY, std::array<float, 3> dir, float finalOverlay) {
  std::vector<float> frustum;
  // All four corners share one direction, so every pixel's ray is `dir` wherever it lies; uV is an
  // unrotated camera with its eye at (0, eyeY, 0) in the last column.
  for (int corner = 0; corner < 4; ++corner) frustum.insert(frustum.end(), {dir[0], dir[1], dir[2], 0});
  return {{"uV", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, eyeY, 0, 1}}, {"uFrustum", frustum},
          {"uFinalOverlay", {finalOverlay}}, {"uSeconds", {3}}};
}

TEST_F(PostChainTest, FinalOverlayDrawsNothingWhileOffAndAboveTheHorizon) {
  const gltest::Program overlay = setProgram(true, "#define REQUIRE_ROAD\n", 113);
  Image image(38, 16), noise(4, 4, {0.7f, 0.2f, 0.9f, 0.1f}), font(8, 8, {0, 0, 0, 0});
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 38; ++x) image.set(x, y, {noiseAt(x, y, 12), noiseAt(x, y, 13), noiseAt(x, y, 14), 50});
  // The camera below also passes uFinalOverlay 0, so no text may be drawn either.
  const std::vector<Input> inputs = {clamped(image), {noise, true, false}, {font, true, false}};
  // Rays going up never meet the water plane.
  // The copy is a filtered sample at the texel centre, exact up to filtering precision.
  expectSameImage(gltest::draw(overlay, 38, 16, inputs, cameraLooking(1, {0, 1, -1}, 0)), image, 1e-5f);
}

TEST_F(PostChainTest, FinalOverlayDarkensTheTextBoxAndWritesGlyphsWhite) {
  const gltest::Program overlay = setProgram(true, "#define REQUIRE_ROAD\n", 113);
  const Image image(38, 16, {0.5f, 0.5f, 0.5f, 50});
  const Image noise(4, 4, {0.4f, 0.4f, 0.4f, 0.4f});
  Image font(19, 8, {0, 0, 1, 0});  // channel z high: no glyph anywhere ...
  font.set(3, 3, {0, 0, 0, 0});     // ... except column 3 of row 3, counted from the bottom
  const std::vector<Input> inputs = {clamped(image), {noise, true, false}, {font, true, true}};
  const Image out = gltest::draw(overlay, 38, 16, inputs, cameraLooking(1, {0, 1, -1}, 1));
  // Screen cells are 1/38 x 1/16: atlas column c shows at x = c + 2, row r at y = r + 9.
  EXPECT_EQ(out.at(5, 12), (Vec4{1, 1, 1, 0})) << "glyph cell";
  // The box scales the grey 0.5 by 0.2 to 0.1, and the same factor takes alpha 50 to 10.
  EXPECT_NEAR(out.at(8, 11)[0], 0.1f, 1e-6) << "darkened box without glyph";
  EXPECT_NEAR(out.at(8, 11)[3], 10.0f, 1e-5) << "the box darkens all four channels";
  EXPECT_EQ(out.at(30, 3), (Vec4{0.5f, 0.5f, 0.5f, 50})) << "outside the box";
}

TEST_F(PostChainTest, FinalOverlayWaterShowsOnlyWhereThePlaneIsNearerThanTheScene) {
  const gltest::Program overlay = setProgram(true, "#define REQUIRE_ROAD\n", 113);
  const Image noise(4, 4, {0.4f, 0.4f, 0.4f, 0.4f});  // flat water: no ripple offset
  const Image font(4, 4, {0, 0, 1, 0});
  // Looking down at 45 degrees from height 1: the plane is sqrt(2) away.
  for (float depth : {1.0f, 100.0f}) {
    const Image image(6, 6, {0.8f, 0.6f, 0.4f, depth});
    const Image out = gltest::draw(overlay, 6, 6, {clamped(image), {noise, true, false}, {font, true, false}},
                                   cameraLooking(1, {0, -1, -1}, 0));
    // 1 - √0.5 ≈ 0.293 raised to the 8th is about 5.4e-5, so f ≈ 0.050 and the water shows the
    // scene at about a twentieth of its brightness.
    const float f = std::pow(1 - std::sqrt(0.5f), 8.0f) * 0.95f + 0.05f;
    // Depth 100 lies beyond the plane at √2 ≈ 1.414 and gets the water; depth 1 lies in front and
    // passes unchanged, alpha included.
    const Vec4 want = depth > std::sqrt(2.0f) ? Vec4{0.8f * f, 0.6f * f, 0.4f * f, depth} : Vec4{0.8f, 0.6f, 0.4f, depth};
    for (std::size_t c = 0; c < 4; ++c) EXPECT_NEAR(out.at(2, 3)[c], want[c], 1e-5) << "depth " << depth << " channel " << c;
  }
}

// --- antialiasing ---

TEST_F(PostChainTest, AntialiasingLeavesFlatLumaAndLowContrastUnchanged) {
  const gltest::Program fxaa = tableProgram(kAntialiasProgram);
  Image flat(12, 10), faint(12, 10);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 12; ++x) {
      // Very different colours of one luma.
      const float r = noiseAt(x, y, 15), g = 0.3f * noiseAt(x, y, 16);
      // Blue is solved from 0.299 r + 0.587 g + 0.114 b = 0.45, so every pixel has luma 0.45
      // whatever its colour.
      flat.set(x, y, {r, g, (0.45f - 0.299f * r - 0.587f * g) / 0.114f, 20.0f + y});
      // Luma spread 0.07, below max(0.0833, 0.166 * max).
      const float v = 0.4f + 0.07f * noiseAt(x, y, 17);
      faint.set(x, y, {v, v, v, 3});
    }
  }
  expectSameImage(gltest::draw(fxaa, 12, 10, {clamped(flat)}), flat);
  // Both must come back exactly: flat luma has no edge at all, and the faint image stays below the
  // contrast threshold.
  expectSameImage(gltest::draw(fxaa, 12, 10, {clamped(faint)}), faint);
}

TEST_F(PostChainTest, AntialiasingSoftensAStraightEdgeOnlyByTheSubpixelTerm) {
  const gltest::Program fxaa = tableProgram(kAntialiasProgram);
  Image edge(16, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) edge.set(x, y, x < 8 ? Vec4{0, 0, 0, 1} : Vec4{1, 1, 1, 1});
  const Image out = gltest::draw(fxaa, 16, 8, {clamped(edge)});
  // A straight edge has no ends, so only the sub-pixel term moves the sample: the
  // 3 x 3 average differs from the centre by a third of the range.
  const float c = 1.0f / 3.0f;
  // With c = 1/3, (3 - 2c) c² = 7/27 ≈ 0.259; squared that is 0.067, times 0.75 about 0.050, so
  // the dark side rises to 0.050 and the bright side falls to 0.950.
  const float s = std::pow((-2 * c + 3) * c * c, 2.0f) * 0.75f;
  for (int y = 0; y < 8; ++y) {
    EXPECT_NEAR(out.at(7, y)[0], s, 1e-5) << "dark side, row " << y;
    EXPECT_NEAR(out.at(8, y)[0], 1 - s, 1e-5) << "bright side, row " << y;
    // Columns 5 and 10 see no contrast in their 3 × 3 neighbourhood and must stay exact.
    EXPECT_EQ(out.at(5, y), edge.at(5, y));
    EXPECT_EQ(out.at(10, y), edge.at(10, y));
  }
}

TEST_F(PostChainTest, AntialiasingShiftsByThePositionOnTheSpanNearAnEdgeEnd) {
  const gltest::Program fxaa = tableProgram(kAntialiasProgram);
  // Black below, white above; the edge steps up by one row at x = 8.
  Image step(16, 10);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 16; ++x) step.set(x, y, y < (x < 8 ? 4 : 5) ? Vec4{0, 0, 0, 1} : Vec4{1, 1, 1, 1});
  const Image out = gltest::draw(fxaa, 16, 10, {clamped(step)});
  // Pixel (6, 4), white above the edge. The search from (6.5, 4.0) finds the right end
  // at x = 9.0 after one 1.5-pixel step; the left end runs off through 1.5, 2, 4 and 12
  // to x = -14. The nearer end lies 2.5 pixels away on a 23-pixel span, so the sample
  // moves 0.5 - 2.5 / 23 pixels down, which beats the sub-pixel term.
  const float offset = 0.5f - 2.5f / 23.0f;
  // 0.5 - 2.5 / 23 ≈ 0.391, so the sample reaches 0.391 pixel into the black row and white 1 drops
  // to about 0.609.
  EXPECT_NEAR(out.at(6, 4)[0], 1 - offset, 1e-3);
}

TEST_F(PostChainTest, AntialiasingBlendsAStaircaseAcrossItsSteps) {
  const gltest::Program fxaa = tableProgram(kAntialiasProgram);
  // A shallow staircase: the bright region rises one pixel every four columns.
  Image stairs(24, 12);
  // Rows below 3 + x / 4 are white, so columns 0 to 3 switch at row 3, columns 4 to 7 at row 4,
  // and so on up to row 8 at the right.
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 24; ++x) stairs.set(x, y, y < 3 + x / 4 ? Vec4{1, 1, 1, 7} : Vec4{0, 0, 0, 7});
  const Image out = gltest::draw(fxaa, 24, 12, {clamped(stairs)});
  int changed = 0;
  float strongest = 0;
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 24; ++x) {
      const Vec4 v = out.at(x, y);
      EXPECT_GE(v[0], 0.0f);
      EXPECT_LE(v[0], 1.0f);
      EXPECT_NEAR(v[3], 7.0f, 1e-5) << "alpha is blended like colour, and here it is flat";
      const float moved = std::fabs(v[0] - stairs.at(x, y)[0]);
      if (moved > 1e-6f) ++changed;
      strongest = std::max(strongest, moved);
    }
  }
  EXPECT_GT(changed, 12);
  EXPECT_GT(strongest, 0.2f) << "the edge offset, not only the sub-pixel term, moves samples near the steps";
}

// --- depth of field ---

TEST_F(PostChainTest, DepthOfFieldKeepsPixelsWithinTheSharpRange) {
  for (int program : {kDofFirstProgram, kDofSecondProgram}) {
    const gltest::Program dof = tableProgram(program);
    struct Case { float depth, sharpDist, sharpRange; };
    // In every case the radius is 0: at depth 18 against 15 ± 4 the excess |18 - 15| - 4 is
    // negative and clamps to 0, so all taps read the pixel itself.
    for (const Case& c : std::vector<Case>{{15, 15, 0}, {18, 15, 4}, {11.5f, 15, 4}}) {
      Image image(10, 10);
      for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) image.set(x, y, {noiseAt(x, y, 18), noiseAt(x, y, 19), noiseAt(x, y, 20), c.depth});
      const Image out = gltest::draw(dof, 10, 10, {clamped(image)},
                                     {{"uSharpDist", {c.sharpDist}}, {"uSharpRange", {c.sharpRange}}, {"uSeconds", {1.5f}}});
      expectSameImage(out, image, 1e-6f);
    }
  }
}

TEST_F(PostChainTest, DepthOfFieldKernelSpansSixteenPixelsAtFullBlur) {
  const gltest::Program dof = tableProgram(kDofFirstProgram);
  constexpr int kHeight = 61, kLine = 30;
  Image image(3, kHeight, {0, 0, 0, 2000});
  for (int x = 0; x < 3; ++x) image.set(x, kLine, {16, 16, 16, 2000});
  // At full blur the radius is uMaxBlur = 16 and the taps span about ±0.53 of it, roughly 8.5
  // pixels each way, which the bounds of 6 to 9 rows either side allow.
  const Image out = gltest::draw(dof, 3, kHeight, {clamped(image)}, {{"uMaxBlur", {16}}, {"uBlurFalloff", {10}}});
  float total = 0;
  int lowest = kHeight, highest = 0;
  for (int y = 0; y < kHeight; ++y) {
    const float v = out.at(1, y)[1];
    total += v;
    if (v > 0) lowest = std::min(lowest, y), highest = std::max(highest, y);
    EXPECT_EQ(out.at(1, y)[3], 2000.0f) << "depth passes through";
  }
  EXPECT_NEAR(total, 16.0f, 2.0f) << "the line's light is spread, not lost";
  EXPECT_GE(lowest, kLine - 9);
  EXPECT_LE(lowest, kLine - 6);
  EXPECT_LE(highest, kLine + 9);
  EXPECT_GE(highest, kLine + 6);
}

TEST_F(PostChainTest, DepthOfFieldKeepsAFlatColourAtEveryDepth) {
  Image image(12, 12);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) image.set(x, y, {0.25f, 0.5f, 2.0f, 1.0f + 300.0f * noiseAt(x, y, 21)});
  for (int program : {kDofFirstProgram, kDofSecondProgram}) {
    const gltest::Program dof = tableProgram(program);
    // Every tap and re-take reads the same colour, so whatever radii the random depths give, the
    // output keeps the colour.
    const Image out = gltest::draw(dof, 12, 12, {clamped(image)}, {{"uBlurFalloff", {20}}});
    expectSameImage(out, image, 1e-5f);
  }
}

// For jittered taps: the jitter hash rounds differently in GL's arithmetic than on the
// host (its last step scales a product of about a thousand), moving single taps by a
// little; a misplaced tap, side or re-take shows as a large error or a large mean.
void expectCloseOnAverage(const Image& got, const Image& want, float meanTolerance, float maxTolerance) {
  ASSERT_EQ(got.rgba.size(), want.rgba.size());
  double total = 0;
  float largest = 0;
  for (std::size_t i = 0; i < got.rgba.size(); ++i) {
    // The mean runs over all four channels, alpha included, which the model copies from the input.
    const float error = std::abs(got.rgba[i] - want.rgba[i]);
    total += error;
    largest = std::max(largest, error);
  }
  EXPECT_LE(total / static_cast<double>(got.rgba.size()), meanTolerance);
  EXPECT_LE(largest, maxTolerance);
}

// The depth of field as written down: every tap a filtered read (bilinear, clamped to
// the edge), re-taken with its own radius where it is nearer than the centre, unless
// that radius is within a quarter pixel of the centre's at the farthest tap (8/15 of the
// radius out), where the re-take would read about the same place.
constexpr float kRetakeTolerance = 0.25f * 15.0f / 8.0f;
struct DofSettings {
  // Fields follow uSharpDist, uSharpRange, uBlurFalloff, uMaxBlur and uSeconds, which the test
  // sets from them.
  float sharpDist, sharpRange, falloff, maxBlur, seconds;
};

float fractOf(float v) { return v - std::floor(v); }

float dofRadius(const DofSettings& s, float z) {
  // The radius grows linearly with the distance beyond the sharp range and stops at maxBlur:
  // sharpDist 20, range 2, falloff 30, maxBlur 3 and z = 24 give 3 × (4 - 2) / 30 = 0.2 pixels.
  return s.maxBlur * std::min(1.0f, std::max(0.0f, std::abs(z - s.sharpDist) - s.sharpRange) / s.falloff);
}

float dofJitter(float x, float y) {
  x = fractOf(x * 5.3987f);
  y = fractOf(y * 5.4421f);
  const float d = y * (x + 21.5351f) + x * (y + 14.3137f);
  x += d;
  y += d;
  // The result ends with a fract, so it lies in [0, 1).
  return fractOf(x * y * 95.4307f);
}

// Filtered read at a position in pixels (texel centres at half-integers).
Vec4 bilinearAt(const Image& image, float px, float py) {
  // Shifting by half a pixel puts texel centres on integers: px = 3.5 gives tx = 3, fx = 0 and
  // texel 3 unblended.
  const float tx = px - 0.5f, ty = py - 0.5f;
  const int x0 = static_cast<int>(std::floor(tx)), y0 = static_cast<int>(std::floor(ty));
  const float fx = tx - static_cast<float>(x0), fy = ty - static_cast<float>(y0);
  // Indices are clamped to the image, so taps past an edge repeat the edge texel.
  auto texel = [&](int x, int y) { return image.at(std::clamp(x, 0, image.width - 1), std::clamp(y, 0, image.height - 1)); };
  Vec4 out{};
  for (std::size_t c = 0; c < 4; ++c) {
    const float low = texel(x0, y0)[c] + fx * (texel(x0 + 1, y0)[c] - texel(x0, y0)[c]);
    const float high = texel(x0, y0 + 1)[c] + fx * (texel(x0 + 1, y0 + 1)[c] - texel(x0, y0 + 1)[c]);
    out[c] = low + fy * (high - low);
  }
  return out;
}

std::array<float, 3> dofLine(const Image& image, const DofSettings& s, int x, int y, float dx, float dy) {
  const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
  const float z0 = image.at(x, y)[3], r0 = dofRadius(s, z0);
  // The jitter is seeded with the pixel's normalised position plus the tap number and uSeconds, so
  // it depends on the pixel, the tap and the time.
  const float u = px / static_cast<float>(image.width), v = py / static_cast<float>(image.height);
  std::array<float, 3> total{};
  for (int i = 0; i < 16; ++i) {
    // t runs from (0 + 0 - 0.5) / 15 - 0.5 ≈ -0.533 for the first tap to +0.533 for the last, each
    // tap jittered within its own slot of 1/15.
    const float t = (static_cast<float>(i) + dofJitter(u + static_cast<float>(i) + s.seconds, v + static_cast<float>(i) + s.seconds) - 0.5f) / 15.0f - 0.5f;
    Vec4 tap = bilinearAt(image, px + t * r0 * dx, py + t * r0 * dy);
    const float r = dofRadius(s, tap[3]);
    // Only nearer taps whose radius differs by more than the tolerance are read again; the
    // farthest tap sits at 8/15 of the radius, so a gap of 0.25 × 15 / 8 ≈ 0.469 moves it a
    // quarter pixel.
    if (tap[3] < z0 && std::abs(r - r0) > kRetakeTolerance) tap = bilinearAt(image, px + t * r * dx, py + t * r * dy);
    for (std::size_t c = 0; c < 3; ++c) total[c] += tap[c];
  }
  // The sum of 16 taps is averaged and negative results are clamped to 0; alpha is not summed.
  for (float& c : total) c = std::max(c / 16.0f, 0.0f);
  return total;
}

Image dofModel(const Image& image, const DofSettings& s, bool second) {
  Image out(image.width, image.height);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      // The first pass blurs along y only.
      std::array<float, 3> rgb = dofLine(image, s, x, y, 0.0f, 1.0f);
      if (second) {
        const std::array<float, 3> right = dofLine(image, s, x, y, 0.866f, 0.5f);
        const std::array<float, 3> left = dofLine(image, s, x, y, -0.866f, 0.5f);
        // The second pass keeps, channel by channel, the smaller of two lines slanted 30 degrees
        // above +x and -x, and the vertical result is overwritten.
        for (std::size_t c = 0; c < 3; ++c) rgb[c] = std::min(right[c], left[c]);
      }
      out.set(x, y, {rgb[0], rgb[1], rgb[2], image.at(x, y)[3]});
    }
  }
  return out;
}

// Radii from sharp to a pixel or two (the taps stay beside the centre), to the largest
// blur over a far background, with sharp and blurred foreground in front of both, and
// fields sloping toward the camera, where the taps' own radii differ from the centre's
// by more or less than the re-take tolerance.
TEST_F(PostChainTest, DepthOfFieldFollowsTheLineBlurAtEveryRadius) {
  constexpr int kSize = 20;
  struct Case {
    const char* name;
    DofSettings settings;
    float nearDepth, farDepth;  // the scene: a far field with a nearer square in it
    float slope;                // of the far field's depth, per row
  };
  const std::vector<Case> cases = {
      {"sharp square on a slightly blurred slope", {20, 2, 30, 3, 0.25f}, 20, 24, 0},
      {"everything within two pixels", {20, 0, 40, 12, 7.5f}, 14, 26, 0},
      {"far background at the largest blur", {10, 2, 8, 12, 3.0f}, 10, 900, 0},
      {"blurred foreground over a sharp field", {30, 1, 10, 8, 11.0f}, 3, 30, 0},
      {"field sloping steeply toward the camera", {0, 0, 100, 16, 2.0f}, 20, 80, -3.0f},
      {"field sloping gently toward the camera", {0, 0, 100, 16, 5.0f}, 20, 60, -0.3f},
  };
  for (const Case& c : cases) {
    Image image(kSize, kSize);
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        // The nearer square covers columns 6 to 12 and rows 7 to 13.
        const bool inSquare = x >= 6 && x < 13 && y >= 7 && y < 14;
        // Depth also gets noise of up to 0.4 per row; with far depth 80 and slope -3, row 19 lies
        // near 23, much nearer the camera than row 0.
        const float depth = (inSquare ? c.nearDepth : c.farDepth + c.slope * static_cast<float>(y)) +
                            0.4f * static_cast<float>(y) * noiseAt(x, y, 22);
        image.set(x, y, {noiseAt(x, y, 23), noiseAt(x, y, 24), 2.0f * noiseAt(x, y, 25), depth});
      }
    }
    const std::vector<Uniform> uniforms = {{"uSharpDist", {c.settings.sharpDist}}, {"uSharpRange", {c.settings.sharpRange}},
                                           {"uBlurFalloff", {c.settings.falloff}},  {"uMaxBlur", {c.settings.maxBlur}},
                                           {"uSeconds", {c.settings.seconds}}};
    for (int program : {kDofFirstProgram, kDofSecondProgram}) {
      SCOPED_TRACE(std::string(c.name) + (program == kDofFirstProgram ? ", first pass" : ", second pass"));
      // The program is built for each case and pass, and the whole image is compared with the
      // model at a mean error of 0.001 and a largest error of 0.1.
      const Image got = gltest::draw(tableProgram(program), kSize, kSize, {clamped(image)}, uniforms);
      expectCloseOnAverage(got, dofModel(image, c.settings, program == kDofSecondProgram), 1e-3f, 0.1f);
    }
  }
}

// --- bloom ---

TEST_F(PostChainTest, DownsamplingAveragesTheFourByFourFootprint) {
  const gltest::Program down = tableProgram(kDownsampleProgram);
  Image source(16, 12);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) source.set(x, y, {static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + 16 * y), 1});
  const Image out = gltest::draw(down, 8, 6, {clamped(source)});
  for (int y = 1; y < 5; ++y) {
    for (int x = 1; x < 7; ++x) {
      // A 4 × 4 footprint over columns 2x - 1 to 2x + 2 averages to 2x + 0.5; only interior pixels
      // are checked, where the footprint does not reach the clamped edge.
      EXPECT_NEAR(out.at(x, y)[0], 2 * x + 0.5f, 1e-5);
      EXPECT_NEAR(out.at(x, y)[1], 2 * y + 0.5f, 1e-5);
      EXPECT_NEAR(out.at(x, y)[3], 1.0f, 1e-6);
    }
  }
}

TEST_F(PostChainTest, BloomCompositeFollowsTheLensDirt) {
  const gltest::Program bloom = tableProgram(kBloomProgram);
  const Vec4 base = {0.3f, 0.6f, 0.1f, 42};
  const std::array<float, 6> levels = {0.9f, 0.4f, 2.0f, 0.7f, 1.5f, 3.0f};
  // Input 0 is the base, inputs 1 to 6 are the one-texel bloom levels, and input 7 is the dirt.
  std::vector<Input> inputs = {clamped(Image(2, 2, base))};
  for (float v : levels) inputs.push_back(clamped(Image(1, 1, {v, v * 0.5f, v * 0.25f, 9})));
  const std::array<float, 6> scale = {1, 0.6f, 0.18f, 0.45f, 0.35f, 0.23f};
  std::array<float, 3> wide{}, dirty{};
  for (std::size_t ch = 0; ch < 3; ++ch) {
    std::array<float, 6> l{};
    // Level colours are v, v/2 and v/4 per channel, each level scaled by its own factor before the
    // weighted sums.
    for (std::size_t i = 0; i < 6; ++i) l[i] = levels[i] * (ch == 0 ? 1 : ch == 1 ? 0.5f : 0.25f) * scale[i];
    wide[ch] = (l[0] * 0.5f + l[1] * 0.6f + l[2] + l[3] + l[4] + l[5]) / 2.2f;
    dirty[ch] = (l[0] + l[1] * 0.8f + l[2] + l[3] + l[4] + l[5]) / 3.2f;
  }
  struct Case { std::array<float, 3> dirt; };
  // Black, saturating (10/3 and more), and partial dirt per channel.
  for (const Case& c : std::vector<Case>{{{0, 0, 0}}, {{10.0f / 3.0f, 5, 100}}, {{1, 0, 2}}}) {
    // Trimming back to seven inputs drops the previous case's dirt, so the new dirt image is
    // always input 7.
    inputs.resize(7);
    inputs.push_back(clamped(Image(2, 2, {c.dirt[0], c.dirt[1], c.dirt[2], 0})));
    const Image out = gltest::draw(bloom, 2, 2, inputs);
    for (std::size_t ch = 0; ch < 3; ++ch) {
      // Dirt is scaled by 0.3 and clamped to [0, 1]: 10/3 gives about 1 in red and 5 and 100 clamp
      // to 1, while dirt 1 gives 0.3 and dirt 2 gives 0.6.
      const float amount = std::clamp(c.dirt[ch] * 0.3f, 0.0f, 1.0f);
      const float plain = base[ch] * 0.8f + wide[ch] * 0.2f;
      // The composite blends from the plain mix (80% base, 20% wide bloom) toward the dirty bloom
      // by that amount, then raises the result to the power 0.45.
      const float want = std::pow(plain + (dirty[ch] - plain) * amount, 0.45f);
      EXPECT_NEAR(out.at(1, 1)[ch], want, 1e-5) << "dirt " << c.dirt[ch] << " channel " << ch;
    }
    EXPECT_EQ(out.at(1, 1)[3], 42.0f) << "alpha stays the base's";
  }
}

// --- grading ---

TEST_F(PostChainTest, GradingAtDefaultsKeepsTheImageIncludingTheBorderRows) {
  const gltest::Program grade = setProgram(true, "#define SPACE_BG\n", 35);
  Image image(6, 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) image.set(x, y, {noiseAt(x, y, 22), 2 * noiseAt(x, y, 23), noiseAt(x, y, 24), 9});
  // No uniforms are set, so the program runs on its defaults; the whole image, top and bottom rows
  // included, must come back within 1e-5.
  expectSameImage(gltest::draw(grade, 6, 5, {clamped(image)}), image, 1e-5f);
}

TEST_F(PostChainTest, GradingScalesSaturationValueAndGamma) {
  const gltest::Program grade = setProgram(true, "#define SPACE_BG\n", 35);
  const Image image = Image::row({{0.8f, 0.4f, 0.2f, 1}, {0.1f, 0.5f, 0.9f, 2}});
  struct Case { float saturation, luminance, gamma; };
  for (const Case& c : std::vector<Case>{{0, 1, 1}, {1, 0.5f, 1}, {1, 1, 2}, {0.5f, 1, 1}}) {
    const Image out = gltest::draw(grade, 2, 1, {clamped(image)},
                                   {{"uSaturation", {c.saturation}}, {"uLuminance", {c.luminance}}, {"uGamma", {c.gamma}}});
    for (int x = 0; x < 2; ++x) {
      const Vec4 in = image.at(x);
      const float value = std::max({in[0], in[1], in[2]});
      for (std::size_t ch = 0; ch < 3; ++ch) {
        // Scaling the saturation moves each channel toward the value linearly.
        const float desaturated = value - (value - in[ch]) * c.saturation;
        // Luminance multiplies before gamma is applied: pixel (0.8, 0.4, 0.2) at saturation 0.5
        // has green 0.8 - 0.4 × 0.5 = 0.6, and at luminance 0.5 its red is 0.4.
        const float want = std::pow(desaturated * c.luminance, c.gamma);
        EXPECT_NEAR(out.at(x)[ch], want, 1e-5) << "sat " << c.saturation << " lum " << c.luminance << " gamma " << c.gamma;
      }
      EXPECT_EQ(out.at(x)[3], in[3]);
    }
  }
}

TEST_F(PostChainTest, LetterboxBlackensTheOuterRows) {
  const gltest::Program grade = setProgram(true, "#define SPACE_BG\n", 35);
  const Image image(4, 20, {1, 1, 1, 5});
  const Image out = gltest::draw(grade, 4, 20, {clamped(image)}, {{"uLetterBox", {0.5f}}});
  for (int y = 0; y < 20; ++y) {
    // Row 0 is 0.95 from the centre and row 6 is 0.35; rows 4, 5, 14 and 15 fall at 0.45 or 0.55,
    // where the edge is left unchecked.
    const float distance = std::fabs(2 * (y + 0.5f) / 20 - 1);  // from the centre line, 1 at the border
    if (distance < 0.45f) {
      EXPECT_EQ(out.at(1, y)[0], 1.0f) << "row " << y;
    } else if (distance > 0.55f) {
      EXPECT_EQ(out.at(1, y)[0], 0.0f) << "row " << y;
    }
    // Alpha stays 5 even in the blackened rows.
    EXPECT_EQ(out.at(1, y)[3], 5.0f);
  }
}

}  // namespace
