// The texture generators: every texel finite, and the textures the scenes repeat across
// surfaces continue seamlessly over their edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/gl.h"
#include "render/lens_dirt.h"
#include "render/programs.h"
#include "render/targets.h"
#include "tests/support/gl_harness.h"

namespace {

struct Generator {
  const char* name;
  std::vector<render::TextId> texts;
  int width, height;               // a reduced size: the texels are a function of uv alone
  std::vector<int> periodic;       // channels that repeat with period 1 in uv
  std::vector<int> mirrored;       // channels mirrored about the centre, so their edges meet
};

std::ostream& operator<<(std::ostream& out, const Generator& g) { return out << g.name; }

const std::vector<Generator> kGenerators = {
    // The third channel of the tiling noise is an untiled grain in pixel units.
    {"tiling_noise", {0, 1, 2, 3}, 256, 256, {1, 3}, {0}},
    {"lens_dirt", {0, 1, 2, 4}, 160, 90, {}, {}},
    {"sky", {0, 1, 2, 5}, 256, 256, {}, {}},
    {"font_atlas", {6}, 512, 512, {}, {}},
    // Its third channel is a random switch per window cell: nothing to continue.
    {"tile_mask_noise", {0, 1, 2, 7}, 128, 128, {0, 1}, {}},
    {"lit_cells", {0, 1, 2, 8}, 128, 128, {}, {}},
    {"ground_detail", {0, 1, 2, 9}, 256, 256, {0, 1}, {2}},
};

// The generators that have channels of the given kind: the seam tests run only on those.
std::vector<Generator> generatorsWith(std::vector<int> Generator::*channels) {
  std::vector<Generator> chosen;
  for (const Generator& g : kGenerators)
    if (!(g.*channels).empty()) chosen.push_back(g);
  return chosen;
}

std::string generatorName(const testing::TestParamInfo<Generator>& info) { return info.param.name; }

gltest::Program compileGenerator(const Generator& g) {
  std::string source;
  for (const auto id : g.texts) source += render::textOf(id);
  return gltest::compile(source);
}

class Generators : public gltest::GlTest, public testing::WithParamInterface<Generator> {};

TEST_P(Generators, WriteOnlyFiniteValues) {
  const auto& g = GetParam();
  const auto program = compileGenerator(g);
  ASSERT_TRUE(program.linked) << program.log;
  const auto image = gltest::draw(program, g.width, g.height);
  int bad = 0;
  for (const float v : image.rgba) bad += std::isfinite(v) ? 0 : 1;
  EXPECT_EQ(bad, 0) << "non-finite channel values";
}

INSTANTIATE_TEST_SUITE_P(Cases, Generators, testing::ValuesIn(kGenerators), generatorName);

// Drawn over twice the size with uResolution left at the size, uv runs from 0 to 2 and
// the image shows the texture next to and above itself, as a repeating sampler does.
gltest::Image drawTwiceOver(const Generator& g) {
  const auto program = compileGenerator(g);
  EXPECT_TRUE(program.linked) << program.log;
  const std::vector<gltest::Uniform> size = {{"uResolution", {float(g.width), float(g.height)}}};
  return gltest::draw(program, 2 * g.width, 2 * g.height, {}, size);
}

// Periodic channels repeat texel for texel.
class PeriodicChannels : public Generators {};

TEST_P(PeriodicChannels, Repeat) {
  const auto& g = GetParam();
  const auto image = drawTwiceOver(g);
  for (const int channel : g.periodic) {
    const auto c = static_cast<size_t>(channel);
    double worst = 0, spread = 0;
    for (int y = 0; y < g.height; ++y)
      for (int x = 0; x < g.width; ++x) {
        const double v = image.at(x, y)[c];
        worst = std::max({worst, std::fabs(image.at(x + g.width, y)[c] - v), std::fabs(image.at(x, y + g.height)[c] - v)});
        spread = std::max(spread, std::fabs(v - image.at(0, 0)[c]));
      }
    EXPECT_GT(spread, 1e-3) << "channel " << channel << " is flat";
    EXPECT_LT(worst, 1e-3 * std::max(spread, 1.0)) << "channel " << channel << " does not repeat";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PeriodicChannels, testing::ValuesIn(generatorsWith(&Generator::periodic)),
                         generatorName);

// Mirrored channels are not periodic, yet a repeating sampler joins their last texel
// column to their first (and the top row to the bottom) without a jump: the step across
// that seam is no larger than an ordinary step between neighbouring texels.
class MirroredChannels : public Generators {};

TEST_P(MirroredChannels, MeetAtTheEdges) {
  const auto& g = GetParam();
  const auto program = compileGenerator(g);
  ASSERT_TRUE(program.linked) << program.log;
  const auto image = gltest::draw(program, g.width, g.height);
  for (const int channel : g.mirrored) {
    const auto c = static_cast<size_t>(channel);
    // The neighbour of the last column or row is the first one.
    auto value = [&](int x, int y) { return double(image.at(x % g.width, y % g.height)[c]); };
    double seam = 0, ordinary = 0;
    int seamSteps = 0, ordinarySteps = 0;
    for (int y = 0; y < g.height; ++y)
      for (int x = 0; x < g.width; ++x) {
        const double across = std::fabs(value(x + 1, y) - value(x, y)), up = std::fabs(value(x, y + 1) - value(x, y));
        const bool seamX = x == g.width - 1, seamY = y == g.height - 1;
        seam += (seamX ? across : 0) + (seamY ? up : 0);
        seamSteps += int(seamX) + int(seamY);
        ordinary += (seamX ? 0 : across) + (seamY ? 0 : up);
        ordinarySteps += int(!seamX) + int(!seamY);
      }
    seam /= seamSteps;
    ordinary /= ordinarySteps;
    EXPECT_GT(ordinary, 1e-6) << "channel " << channel << " is flat";
    EXPECT_LT(seam, 2.0 * ordinary) << "channel " << channel << " jumps at the texture's edges";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MirroredChannels, testing::ValuesIn(generatorsWith(&Generator::mirrored)),
                         generatorName);

using LensDirt = gltest::GlTest;

TEST_F(LensDirt, AlphaIsOnePlusSmudgeNotCoverage) {
  const auto program = gltest::compile(gltest::joinTexts({0, 1, 2, 4}));
  ASSERT_TRUE(program.linked) << program.log;
  const auto image = gltest::draw(program, 64, 36);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) ASSERT_GE(image.at(x, y)[3], 1.0f) << x << "," << y;
}

// The start-up draws the lens dirt blob by blob; it must be the one-pass generator's
// texture: each blob is computed alike and summed in the same order, so any difference
// is float rounding, far below what a picture shows.
TEST_F(LensDirt, BlobByBlobEqualsTheOnePassGenerator) {
  constexpr int kWidth = 192, kHeight = 108;
  const auto onePass = gltest::compiled(gltest::joinTexts({0, 1, 2, 4}));
  ASSERT_TRUE(onePass.linked);
  const auto expected = gltest::draw(onePass, kWidth, kHeight);

  const std::uint32_t previous = render::replaceProgramName(render::program::kLensDirt, onePass.name);
  ASSERT_TRUE(render::buildLensDirtStages());
  render::createRenderTargets(kWidth, kHeight);
  glBindFramebuffer(GL_FRAMEBUFFER, render::framebufferOfSlot(render::target::kLensDirt + 1));
  glViewport(0, 0, kWidth, kHeight);
  render::drawLensDirt();
  std::vector<float> staged(static_cast<std::size_t>(kWidth * kHeight * 4));
  glBindTexture(GL_TEXTURE_2D, render::textureName(render::texture::kLensDirt));
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, staged.data());
  render::replaceProgramName(render::program::kLensDirt, previous);
  ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  double largest = 0.0, sum = 0.0;
  for (std::size_t i = 0; i < staged.size(); ++i) {
    largest = std::max(largest, static_cast<double>(std::fabs(staged[i] - expected.rgba[i])));
    sum += expected.rgba[i];
  }
  EXPECT_GT(sum, 0.0);
  EXPECT_LT(largest, 1e-5) << "largest difference of a channel";
}

}  // namespace
