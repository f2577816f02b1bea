// The planet and mirror ball: the tile mask, the faceted tile normals through the ray
// marcher, and the reflection chain that only the tiles feed.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "render/programs.h"
#include "tests/cars/car_source.h"
#include "tests/scene/scene_source.h"
#include "tests/support/gl_harness.h"

namespace {

using gltest::Image;
using gltest::Input;
using gltest::Uniform;
using gltest::Vec4;

float dot3(const Vec4& a, const Vec4& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float angleBetween(const Vec4& a, const Vec4& b) {
  return std::acos(std::fmin(1.0f, dot3(a, b) / std::sqrt(dot3(a, a) * dot3(b, b))));
}

// Points on the planet (centre at the origin) by azimuth and elevation over the pixel
// grid, away from the poles; each pixel also looks at a point 0.02 radian further
// along its band. Out: (facet normal, on), (neighbour's facet normal, on), (sphere
// normal, tile mask).
const char* kFacetMain = R"(
vec3 onPlanet(vec2 g, float shift) {
    float a = g.x * TAU + shift, b = mix(-1.3, 1.3, g.y);
    return 30.0 * vec3(cos(b) * sin(a), sin(b), -cos(b) * cos(a));
}
void main() {
    vec2 g = gl_FragCoord.xy / uResolution;
    vec3 q = onPlanet(g, 0.0);
    bool on, onNext;
    vec3 n = DiscoNormal(q, on);
    vec3 next = DiscoNormal(onPlanet(g, 0.02), onNext);
    float l;
    oc = vec4(n, on ? 1.0 : 0.0);
    outColor1 = vec4(next, onNext ? 1.0 : 0.0);
    outColor2 = vec4(normalize(q), A(q, l));
}
)";

std::vector<Uniform> tileUniforms(float mirrorFade) {
  return {{"uMirrorFade", {mirrorFade}}, {"uMirrorDirection", {1}}, {"uSeconds", {3.25f}}, {"uVenusPosition", {0, 0, 0}}};
}

using MirrorBall = gltest::GlTest;

TEST_F(MirrorBall, TileNormalsAreFlatFacetsThatDifferFromTheSphere) {
  const gltest::Program program = gltest::compiled(cartest::planetSource(kFacetMain));
  const auto out = gltest::drawAll(program, 128, 64, {}, tileUniforms(0.9f), 3);
  int on = 0, tilted = 0, pairs = 0, sameFacet = 0, total = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 128; ++x) {
      ++total;
      const Vec4 n = out[0].at(x, y), next = out[1].at(x, y), sphere = out[2].at(x, y);
      if (n[3] != 1.0f) continue;
      ++on;
      ASSERT_NEAR(dot3(n, n), 1.0f, 1e-4f);
      // A facet faces outward from its tile's centre: within a tile's half-diagonal.
      const float angle = angleBetween(n, sphere);
      EXPECT_LT(angle, 0.2f) << x << "," << y;
      tilted += angle > 0.005f ? 1 : 0;
      if (next[3] != 1.0f) continue;
      ++pairs;
      // The neighbour 0.02 radian on (whose sphere normal differs by at least 0.005) is
      // the same flat facet, or clearly another tile.
      const float between = angleBetween(n, next);
      if (between < 0.002f)
        ++sameFacet;
      else
        EXPECT_GT(between, 0.01f) << x << "," << y;
    }
  // Tiles at full size cover 0.9 x 0.9 of their cells.
  EXPECT_GT(on, total * 7 / 10);
  EXPECT_LT(on, total * 9 / 10);
  EXPECT_GT(tilted, on * 9 / 10) << "facet normals should differ from the sphere's";
  EXPECT_GT(sameFacet, pairs * 6 / 10);
}

struct MaskCase {
  const char* what;
  float mirrorFade;
  float maskMin, maskMax;  // share of the surface under a tile
  bool facets;
};

const MaskCase kMaskCases[] = {
    {"no mirror yet", -1.0f, 0.0f, 0.0f, false},
    {"sweeping on", 0.0f, 0.15f, 0.5f, false},
    {"complete", 0.9f, 0.7f, 0.9f, true},
};

TEST_F(MirrorBall, TilesSweepOnAsTheFadeRises) {
  const gltest::Program program = gltest::compiled(cartest::planetSource(kFacetMain));
  for (const MaskCase& c : kMaskCases) {
    SCOPED_TRACE(c.what);
    const auto out = gltest::drawAll(program, 128, 64, {}, tileUniforms(c.mirrorFade), 3);
    int masked = 0, facets = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 128; ++x) {
        masked += out[2].at(x, y)[3] == 1.0f ? 1 : 0;
        facets += out[0].at(x, y)[3] == 1.0f ? 1 : 0;
        if (out[0].at(x, y)[3] != 1.0f) {
          ASSERT_EQ(dot3(out[0].at(x, y), out[0].at(x, y)), 0.0f);
        }
      }
    EXPECT_GE(masked, static_cast<int>(c.maskMin * 128 * 64));
    EXPECT_LE(masked, static_cast<int>(c.maskMax * 128 * 64));
    if (c.facets) {
      EXPECT_GT(facets, 0);
    } else {
      EXPECT_EQ(facets, 0);
    }
  }
}

// The marcher takes the facet normal on a tile and the sphere's own normal on the grout.
const char* kTraceMain = R"(
void main() {
    vec2 g = gl_FragCoord.xy / uResolution;
    vec3 target = uVenusPosition + 30.0 * normalize(vec3(mix(-0.7, 0.7, g.x), mix(-0.7, 0.7, g.y), -1.0));
    vec3 origin = uVenusPosition + vec3(0.0, 0.0, -80.0);
    Hit h = Trace(Ray(origin, normalize(target - origin)), STEPS, NEAR, FAR);
    bool on;
    vec3 facet = DiscoNormal(h.b - uVenusPosition, on);
    oc = vec4(h.c, h.d.w);
    outColor1 = vec4(on ? facet : normalize(h.b - uVenusPosition), on ? 1.0 : 0.0);
}
)";

TEST_F(MirrorBall, MarcherUsesTheFacetNormalOnTiles) {
  const gltest::Program program = gltest::compiled(cartest::planetSource(kTraceMain));
  // Far from the road; the road dissolved besides.
  std::vector<Uniform> uniforms = tileUniforms(0.9f);
  uniforms[3] = {"uVenusPosition", {0, 300, 0}};
  uniforms.push_back({"uRoadVanish", {-1000}});
  uniforms.push_back({"uFrustum", {0, 0, 1, 0, 0, 0, 1, 0, 0, 0.001f, 1, 0, 0, 0.001f, 1, 0}});
  const auto out = gltest::drawAll(program, 48, 48, {}, uniforms, 2);
  int facets = 0, grout = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x) {
      const Vec4 normal = out[0].at(x, y), expected = out[1].at(x, y);
      ASSERT_EQ(normal[3], 4.0f) << "missed the planet at " << x << "," << y;
      (expected[3] == 1.0f ? facets : grout) += 1;
      EXPECT_LT(angleBetween(normal, expected), expected[3] == 1.0f ? 1e-3f : 0.02f) << x << "," << y;
    }
  EXPECT_GT(facets, 0);
  EXPECT_GT(grout, 0);
}

// --- The planet's main and reflection programs, as the show builds them -------------

// Camera at `eye` looking at `target`, y up; half the vertical field of view 0.4.
std::array<Uniform, 2> camera(std::array<float, 3> eye, std::array<float, 3> target, float aspect) {
  std::array<float, 3> f{target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
  const float fl = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
  for (float& c : f) c /= fl;
  std::array<float, 3> r{f[2], 0.0f, -f[0]};
  const float rl = std::sqrt(r[0] * r[0] + r[2] * r[2]);
  r[0] /= rl;
  r[2] /= rl;
  const std::array<float, 3> u{f[1] * r[2] - f[2] * r[1], f[2] * r[0] - f[0] * r[2], f[0] * r[1] - f[1] * r[0]};
  // Rows of the view block are right, up and forward; column-major storage.
  std::vector<float> v(16, 0.0f);
  for (int c = 0; c < 3; ++c) {
    v[static_cast<std::size_t>(4 * c)] = r[static_cast<std::size_t>(c)];
    v[static_cast<std::size_t>(4 * c + 1)] = u[static_cast<std::size_t>(c)];
    v[static_cast<std::size_t>(4 * c + 2)] = f[static_cast<std::size_t>(c)];
  }
  v[12] = eye[0];
  v[13] = eye[1];
  v[14] = eye[2];
  v[15] = 1.0f;
  const float h = std::tan(0.4f), w = h * aspect;
  return {Uniform{"uV", v}, Uniform{"uFrustum", {-w, -h, 1, 0, w, -h, 1, 0, -w, h, 1, 0, w, h, 1, 0}}};
}

TEST_F(MirrorBall, ReflectionsComeOnlyFromTheTiles) {
  constexpr int kPlanetMain = 7, kPlanetReflection = 8;
  const gltest::Program main = gltest::compiled(render::assembleProgramSource(kPlanetMain));
  const gltest::Program reflection = gltest::compiled(render::assembleProgramSource(kPlanetReflection));
  constexpr int w = 64, h = 36;
  const std::array<float, 3> venus{-46, 18, 110};
  const auto view = camera({4, 23, 134}, {-20, 14, 112}, static_cast<float>(w) / h);
  const std::vector<Uniform> uniforms = {view[0], view[1],
                                         {"uVenusPosition", {venus[0], venus[1], venus[2]}},
                                         {"uMirrorFade", {0.9f}},
                                         {"uSunDir", {1, 0.3f, -0.3f}},
                                         {"uRoadVanish", {300}},
                                         {"uRoadShape", {0}},
                                         {"uCarTravel", {288}},
                                         {"uCarCells", {4, 2}},
                                         {"uFovBias", {0.4f}},
                                         {"uSeconds", {165}},
                                         {"uBeats", {344}}};
  std::vector<Input> inputs(6, Input{Image(4, 4, {0.2f, 0.2f, 0.3f, 0.5f}), true});
  const auto scene = gltest::drawAll(main, w, h, inputs, uniforms, 3);
  inputs.push_back({scene[1]});
  inputs.push_back({scene[2], false, true});
  const Image reflected = gltest::draw(reflection, w, h, inputs, uniforms);

  int reflecting = 0, reflectionsSeen = 0, road = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      const Vec4 factor = scene[1].at(x, y), geometry = scene[2].at(x, y), out = reflected.at(x, y);
      const float dx = geometry[0] - venus[0], dy = geometry[1] - venus[1], dz = geometry[2] - venus[2];
      const bool onPlanet = std::abs(std::sqrt(dx * dx + dy * dy + dz * dz) - 30.0f) < 0.05f;
      const bool hit = scene[0].at(x, y)[3] < 300.0f;
      road += hit && !onPlanet ? 1 : 0;
      // The tiles reflect without blur.
      EXPECT_EQ(factor[3], 0.0f);
      EXPECT_EQ(out[3], 0.0f);
      if (factor[0] == 0.0f && factor[1] == 0.0f && factor[2] == 0.0f) {
        // The pass reads the factor filtered at the pixel centre; rounding of that
        // position lets at most a trace of a neighbouring tile's factor through.
        for (float c : out) ASSERT_LT(std::abs(c), 1e-5f);
        continue;
      }
      ++reflecting;
      ASSERT_TRUE(hit && onPlanet) << "a reflecting pixel off the mirror ball";
      reflectionsSeen += out[0] + out[1] + out[2] > 0.0f ? 1 : 0;
    }
  EXPECT_GT(reflecting, w * h / 10);
  EXPECT_GT(reflectionsSeen, reflecting / 2);
  EXPECT_GT(road, 0) << "the road should be in the picture too";
}

}  // namespace
