// The scene frame on the GPU: the ray marcher against known fields, the normal packing
// through a float target, and the reflection pass with and without reflections.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "render/programs.h"
#include "render/text_table.h"
#include "tests/scene/scene_source.h"
#include "tests/support/gl_harness.h"

namespace {

using gltest::Image;
using gltest::Input;
using gltest::Uniform;
using gltest::Vec4;



// uFrustum with a pixel height of `pixel` world units at distance 1 on a one-pixel-high target.
Uniform frustumWithPixel(float pixel) {
  return {"uFrustum", {0, 0, 1, 0, 0, 0, 1, 0, 0, pixel, 1, 0, 0, pixel, 1, 0}};
}

// --- Trace -------------------------------------------------------------------------

const char* kTestFieldConfig = R"(#define NEAR 0.001
#define FAR 120.0
)";

// A unit sphere at the origin and a box of half-size (1, 2, 3) around (20, 0, 0).
const char* kTestField = R"(float fField(vec3 p, out vec4 m) {
    float sphere = length(p) - 1.0;
    float box = fBox(p - vec3(20.0, 0.0, 0.0), vec3(1.0, 2.0, 3.0));
    m = vec4(p, 7.0);
    float d = sphere;
    MERGE(d, box, m, vec4(p, 9.0));
    return d;
}
)";

// Input 0 holds ray origins, input 1 directions; out: (distance, normal), (position, id).
const char* kTraceMain = R"(void main() {
    ivec2 i = ivec2(gl_FragCoord.xy);
    Ray r = Ray(texelFetch(uImages[0], i, 0).xyz, normalize(texelFetch(uImages[1], i, 0).xyz));
    Hit h = Trace(r, 200, NEAR, FAR);
    oc = vec4(h.e, h.c);
    outColor1 = vec4(h.b, h.d.w);
}
)";

struct TraceCase {
  const char* what;
  Vec4 origin;
  Vec4 direction;
  float distance;  // FAR on a miss
  Vec4 normal;     // zero on a miss
  float id;
};

constexpr float kFar = 120.0f;

const TraceCase kTraceCases[] = {
    {"sphere head on", {0, 0, -5, 0}, {0, 0, 1, 0}, 4.0f, {0, 0, -1, 0}, 7},
    {"sphere off centre", {0, 0.6f, -5, 0}, {0, 0, 1, 0}, 4.2f, {0, 0.6f, -0.8f, 0}, 7},
    {"sphere from the side", {3, 0, 0, 0}, {-1, 0, 0, 0}, 2.0f, {1, 0, 0, 0}, 7},
    {"box face", {20, 0, -10, 0}, {0, 0, 1, 0}, 7.0f, {0, 0, -1, 0}, 9},
    {"box at a slant", {25, 1, 0, 0}, {-1, -0.25f, 0, 0}, std::sqrt(4.0f * 4.0f + 1.0f), {1, 0, 0, 0}, 9},
    {"passes above the sphere", {0, 2, -5, 0}, {0, 0, 1, 0}, kFar, {0, 0, 0, 0}, 0},
    {"points away", {0, 0, -5, 0}, {0, 0, -1, 0}, kFar, {0, 0, 0, 0}, 0},
};

using Trace = gltest::GlTest;

TEST_F(Trace, HitsTestFieldAtTheRightDistanceAndMissesWithFar) {
  const gltest::Program program = gltest::compiled(scenetest::testScene(kTestFieldConfig, kTestField, kTraceMain));
  std::vector<Vec4> origins, directions;
  for (const TraceCase& c : kTraceCases) {
    origins.push_back(c.origin);
    directions.push_back(c.direction);
  }
  const int n = static_cast<int>(origins.size());
  const auto out = gltest::drawAll(program, n, 1, {{Image::row(origins)}, {Image::row(directions)}},
                                   {frustumWithPixel(0.0005f)}, 2);
  for (int i = 0; i < n; ++i) {
    const TraceCase& c = kTraceCases[i];
    SCOPED_TRACE(c.what);
    const Vec4 result = out[0].at(i);
    const Vec4 position = out[1].at(i);
    if (c.distance == kFar) {
      EXPECT_EQ(result[0], kFar);
      for (int k = 1; k < 4; ++k) EXPECT_EQ(result[k], 0.0f);
      for (int k = 0; k < 4; ++k) EXPECT_EQ(position[k], 0.0f);
      continue;
    }
    // The refinement counts the full distance each time while the position holds back
    // 0.002, so the reported distance runs up to 0.004 past the surface.
    EXPECT_NEAR(result[0], c.distance + 0.002f, 0.0025f);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(result[k + 1], c.normal[k], 0.01f);
    EXPECT_EQ(position[3], c.id);
    // The position stops just short of the surface, along the ray.
    const float along = c.distance - 0.002f;
    const float length = std::sqrt(c.direction[0] * c.direction[0] + c.direction[1] * c.direction[1] +
                                   c.direction[2] * c.direction[2]);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(position[k], c.origin[k] + c.direction[k] / length * along, 0.001f);
  }
}

// --- Main pass ---------------------------------------------------------------------

const char* kMainPassConfig = R"(#define NEAR 0.001
#define FAR 120.0
#define STEPS 200
#define REFL_FACTOR 1
#define SPACE_BG
)";

const char* kUnitSphere = "float fField(vec3 p, out vec4 m) { m = vec4(p, 0.0); return length(p) - 1.0; }\n";

// Albedo 0.5, emission 0.25, reflectivity 0.8, blur 0.3, fully metallic.
const char* kReflectiveMaterial = "M(vec3(0.5), vec3(0.25), 0.0, 0.5, 0.8, 0.3, 1.0)";

// A camera at (0, 0, -5) with a narrow view along +z (or -z), sky of constant grey.
std::vector<Image> mainPass(float forward) {
  const gltest::Program program =
      gltest::compiled(scenetest::testScene(kMainPassConfig, kUnitSphere, render::textOf(19), kReflectiveMaterial));
  const float s = 0.05f;
  const Uniform camera = {"uV", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, forward, 0, 0, 0, -5, 1}};
  const Uniform frustum = {"uFrustum", {-s, -s, 1, 0, s, -s, 1, 0, -s, s, 1, 0, s, s, 1, 0}};
  std::vector<Input> inputs(3, Input{Image(4, 4, {0.5f, 0.5f, 0.5f, 0.5f}), true});
  return gltest::drawAll(program, 4, 4, inputs, {camera, frustum}, 3);
}

// Where the ray of pixel (x, y) of the 4 x 4 view above meets the unit sphere.
struct SphereHit {
  std::array<float, 3> direction;
  float distance;
};

SphereHit expectedHit(int x, int y) {
  const float s = 0.05f;
  float dx = -s + 2.0f * s * (x + 0.5f) / 4.0f, dy = -s + 2.0f * s * (y + 0.5f) / 4.0f, dz = 1.0f;
  const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
  dx /= length, dy /= length, dz /= length;
  // |o + t d| = 1 with o = (0, 0, -5): t^2 - 10 dz t + 24 = 0, the nearer root.
  const float t = 5.0f * dz - std::sqrt(25.0f * dz * dz - 24.0f);
  return {{dx, dy, dz}, t};
}

using MainPass = gltest::GlTest;

TEST_F(MainPass, WritesShadedColourDistanceAndTheGBuffer) {
  const auto out = mainPass(1.0f);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      const Vec4 colour = out[0].at(x, y), reflection = out[1].at(x, y), geometry = out[2].at(x, y);
      const SphereHit hit = expectedHit(x, y);
      // Lighting 1 plus emission 0.25; the fog at 4 of 120 units is (4/120)^3, negligible.
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(colour[k], 1.25f, 1e-3f);
      EXPECT_NEAR(colour[3], hit.distance + 0.002f, 0.0025f);
      // Metallic: the tint is the albedo, times the reflectivity; w is the blur.
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(reflection[k], 0.4f, 1e-6f);
      EXPECT_NEAR(reflection[3], 0.3f, 1e-6f);
      const std::array<float, 3> origin = {0.0f, 0.0f, -5.0f};
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(geometry[k], origin[k] + hit.direction[k] * (hit.distance - 0.002f), 0.001f);
      // The packed normal is the sphere's outward normal at the hit, to within the bias of
      // its one-sided differences over one pixel (0.1 units at this distance).
      const std::uint32_t bits = std::bit_cast<std::uint32_t>(geometry[3]);
      EXPECT_EQ(bits & 1u, 0u) << "the normal faces -z";
      EXPECT_NEAR(static_cast<float>(bits >> 15) / 8191.5f - 1.0f, geometry[0], 0.06f);
      EXPECT_NEAR(static_cast<float>((bits >> 1) & 16383u) / 8191.5f - 1.0f, geometry[1], 0.06f);
    }
}

TEST_F(MainPass, AMissWritesTheSkyAtTheFarLimitAndAnEmptyGBuffer) {
  const auto out = mainPass(-1.0f);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      const Vec4 colour = out[0].at(x, y);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(colour[k], 0.5f, 1e-5f);
      EXPECT_EQ(colour[3], 120.0f);
      for (float v : out[1].at(x, y)) EXPECT_EQ(v, 0.0f);
      for (float v : out[2].at(x, y)) EXPECT_EQ(v, 0.0f);
    }
}

// --- Normal packing ----------------------------------------------------------------

const char* kPackMain = R"(void main() {
    vec4 n = texelFetch(uImages[0], ivec2(gl_FragCoord.xy), 0);
    oc = vec4(n.xyz, PackNormal(n.xyz));
}
)";

const char* kUnpackMain = R"(void main() {
    vec4 g = texelFetch(uImages[0], ivec2(gl_FragCoord.xy), 0);
    oc = vec4(UnpackNormal(g.w), g.w);
}
)";

struct PackCase {
  const char* what;
  Vec4 normal;
  std::uint32_t x, y, zBit;  // quantised fields expected in the bits
};

const PackCase kPackCases[] = {
    {"minus x (pattern is a denormal)", {-1, 0, 0, 0}, 0, 8191, 1},
    {"plus x", {1, 0, 0, 0}, 16383, 8191, 1},
    {"plus y", {0, 1, 0, 0}, 8191, 16383, 1},
    {"minus y", {0, -1, 0, 0}, 8191, 0, 1},
    {"plus z", {0, 0, 1, 0}, 8191, 8191, 1},
    {"minus z", {0, 0, -1, 0}, 8191, 8191, 0},
    {"z exactly zero", {0.6f, 0.8f, 0, 0}, 13106, 14744, 1},
    {"negative z", {0.48f, -0.6f, -0.64f, 0}, 12123, 3276, 0},
};

using NormalPacking = gltest::GlTest;

TEST_F(NormalPacking, SurvivesAFloatTargetBitForBitAndDecodes) {
  const gltest::Program pack = gltest::compiled(scenetest::testScene(kTestFieldConfig, kTestField, kPackMain));
  const gltest::Program unpack = gltest::compiled(scenetest::testScene(kTestFieldConfig, kTestField, kUnpackMain));
  std::vector<Vec4> normals;
  for (const PackCase& c : kPackCases) normals.push_back(c.normal);
  const int n = static_cast<int>(normals.size());
  const Image packed = gltest::draw(pack, n, 1, {{Image::row(normals), false, true}});
  const Image decoded = gltest::draw(unpack, n, 1, {{packed, false, true}});
  for (int i = 0; i < n; ++i) {
    const PackCase& c = kPackCases[i];
    SCOPED_TRACE(c.what);
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(packed.at(i)[3]);
    EXPECT_EQ(bits, (c.x << 15) | (c.y << 1) | c.zBit);
    // Read back through a texture and out again: the pattern is untouched.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(decoded.at(i)[3]), bits);
    const Vec4 normal = decoded.at(i);
    for (int k = 0; k < 2; ++k) EXPECT_NEAR(normal[k], c.normal[k], 1.0f / 8191.5f);
    EXPECT_NEAR(normal[2], c.normal[2], 0.02f);
    EXPECT_EQ(normal[2] < 0.0f, c.zBit == 0);
  }
  // Decoding the minus-x pattern gives x = -1 and y just below zero.
  EXPECT_EQ(decoded.at(0)[0], -1.0f);
  EXPECT_NEAR(decoded.at(0)[1], -0.00006f, 0.000002f);
}

// --- Reflection pass ---------------------------------------------------------------

// Inputs of a reflection pass: the generated-texture slots, a sky of constant grey in
// slot 2, the reflection factor in slot 6 and position with packed normal in slot 7.
std::vector<Input> reflectionInputs(const Image& factor, const Image& geometry) {
  std::vector<Input> inputs(8, Input{Image(4, 4, {0.5f, 0.5f, 0.5f, 0.5f}), true});
  inputs[6] = {factor, false, true};
  inputs[7] = {geometry, false, true};
  return inputs;
}

Image reflectingEverywhere(int w, int h) { return Image(w, h, {1.0f, 0.5f, 0.25f, 0.75f}); }

Image facingUp(int w, int h) {
  const float upPacked = std::bit_cast<float>((8191u << 15) | (16383u << 1) | 1u);
  return Image(w, h, {0.0f, 0.0f, 0.0f, upPacked});
}

using ReflectionPass = gltest::GlTest;

TEST_F(ReflectionPass, WritesZeroWithoutReflections) {
  // The warped road's reflection program: its configuration has no reflections.
  const gltest::Program program = gltest::compiled(render::assembleProgramSource(26));
  const Image out = gltest::draw(program, 8, 8, reflectionInputs(reflectingEverywhere(8, 8), facingUp(8, 8)));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      for (float v : out.at(x, y)) ASSERT_EQ(v, 0.0f) << x << "," << y;
}

TEST_F(ReflectionPass, TracesEveryFactorthPixelWhereTheSurfaceReflects) {
  const char* config = R"(#define NEAR 0.001
#define FAR 120.0
#define REFL_NEAR 1.0
#define REFL_FAR 20.0
#define REFL_STEPS 60
#define REFL_FACTOR 2
#define SPACE_BG
)";
  const char* emptyField = "float fField(vec3 p, out vec4 m) { m = vec4(0.0); return 1000.0; }\n";
  std::string main = render::textOf(20);
  const gltest::Program program = gltest::compiled(scenetest::testScene(config, emptyField, main));
  Image factor = reflectingEverywhere(8, 8);
  for (int y = 0; y < 8; ++y) factor.set(6, y, {0, 0, 0, 0.75f});  // a column that does not reflect
  const Uniform camera = {"uV", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 5, 0, 1}};
  const auto out = gltest::draw(program, 8, 8, reflectionInputs(factor, facingUp(8, 8)),
                                {camera, {"uFrustum", {-1, -1, 1, 0, 1, -1, 1, 0, -1, 1, 1, 0, 1, 1, 1, 0}}});
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      const Vec4 v = out.at(x, y);
      if (x % 2 != 0 || y % 2 != 0 || x == 6) {
        for (float c : v) EXPECT_EQ(c, 0.0f);
        continue;
      }
      // Nothing to hit: the grey sky times the factor, blur in full from 12.5 units on.
      EXPECT_NEAR(v[0], 0.5f, 1e-5f);
      EXPECT_NEAR(v[1], 0.25f, 1e-5f);
      EXPECT_NEAR(v[2], 0.125f, 1e-5f);
      EXPECT_NEAR(v[3], 0.75f, 1e-5f);
    }
}

}  // namespace
