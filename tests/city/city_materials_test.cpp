// The city's materials and lights: the mirror image shades like its object, facades,
// roofs and warning lights, the watermelon sign's stages and the disco light's colour.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/city/city_source.h"

namespace {

using gltest::Image;
using gltest::Input;
using gltest::Uniform;
using gltest::Vec4;

// The generated textures the materials read, made by the show's own generator programs,
// in the scene's slots 1 to 5 (slot 1, ground detail, is not read by the city).
std::vector<Input> generatedSlots() {
  static const std::vector<Input> slots = [] {
    auto generate = [](int program, int size) {
      return gltest::draw(gltest::compiled(render::assembleProgramSource(program)), size, size);
    };
    return std::vector<Input>{{Image(4, 4), true},
                              {Image(4, 4), true},
                              {generate(3, 512), true},
                              {generate(4, 256), true},
                              {generate(5, 128), true}};
  }();
  return slots;
}

const std::vector<Uniform> kTime = {{"uBeats", {441.25f}}, {"uSeconds", {213.5f}}};

// A hit seen by a ray from `eye`; helpers of the GLSL side.
const char* kHitPrelude = R"(Hit hitAt(vec3 eye, vec3 position, vec3 normal, vec4 record) {
    return Hit(Ray(eye, normalize(position - eye)), position, normalize(normal), record, length(position - eye));
}
Hit mirrored(Hit h) {
    h.a.a.y = -h.a.a.y;
    h.a.b.y = -h.a.b.y;
    h.b.y = -h.b.y;
    h.c.y = -h.c.y;
    return h;
}
vec4 albedoOf(M m) { return vec4(m.a, m.c); }
vec4 emissionOf(M m) { return vec4(m.b, m.d); }
)";

struct MirrorCase {
  const char* what;
  const char* hit;  // GLSL Hit above the water
};

const MirrorCase kMirrorCases[] = {
    {"ground with lane paint", "hitAt(vec3(3.0, 5.0, 0.0), vec3(0.45, 0.35, 0.2), vec3(0.0, 1.0, 0.0), vec4(0.45, 0.0, 0.2, 0.0))"},
    {"tower truss", "hitAt(vec3(-40.0, 12.0, -20.0), vec3(-56.0, 12.0, -2.0), vec3(0.7, 0.1, -0.7), vec4(0.0, 0.0, 0.0, 7.0))"},
    {"shop front", "hitAt(vec3(-3.0, 2.0, 8.0), vec3(-6.6, 0.7, 5.0), vec3(1.0, 0.0, 0.0), vec4(1.4, 9.8, 1.2, 8.0))"},
    {"facade with a sign", "hitAt(vec3(-3.0, 3.0, 9.0), vec3(-7.5, 2.7, 5.2), vec3(0.0, 0.0, 1.0), vec4(1.2, 9.84, 1.2, 9.0))"},
    {"lower roof of a sign floor", "hitAt(vec3(-3.0, 6.0, 9.0), vec3(-7.5, 2.7, 4.6), vec3(0.0, 1.0, 0.0), vec4(1.2, 9.84, 1.2, 9.0))"},
    {"bridge pylon", "hitAt(vec3(10.0, 4.0, 70.0), vec3(1.6, 4.5, 92.0), vec3(1.0, 0.0, 0.0), vec4(0.05, 1.2, 1.1, 17.0))"},
    {"bridge cable", "hitAt(vec3(10.0, 4.0, 70.0), vec3(0.9, 3.0, 84.0), vec3(1.0, 0.0, 0.0), vec4(-0.1, 0.5, 1.0, 18.0))"},
    {"bridge deck", "hitAt(vec3(10.0, 4.0, 70.0), vec3(0.8, 3.3, 86.0), vec3(1.0, 0.0, 0.0), vec4(0.6, 0.1, 0.3, 16.0))"},
    {"dancing-car body", "hitAt(vec3(-118.0, 7.0, 43.0), vec3(-119.5, 5.7, 40.5), vec3(0.0, 0.0, 1.0), vec4(2.0, 0.7, 0.4, 30.0))"},
};

using CityMaterials = gltest::GlTest;

TEST_F(CityMaterials, TheMirrorImageShadesLikeItsObject) {
  std::string table = std::string(kHitPrelude) + "Hit caseHit(int i) {\n";
  for (std::size_t i = 0; i < std::size(kMirrorCases); ++i)
    table += "    if (i == " + std::to_string(i) + ") return " + kMirrorCases[i].hit + ";\n";
  table += std::string("    return ") + kMirrorCases[0].hit + ";\n}\n";
  // Even pixels shade the hit above the water, odd ones its mirror image.
  table += "Hit pick(int p) { Hit h = caseHit(p / 2); return p % 2 == 0 ? h : mirrored(h); }\n";
  const std::vector<Vec4> points(2 * std::size(kMirrorCases), Vec4{0, 0, 0, 0});
  const std::string which = "pick(int(gl_FragCoord.x))";
  const Image albedo = citytest::evaluate("albedoOf(GetMaterial(" + which + "))", points, kTime, table, generatedSlots());
  const Image emission =
      citytest::evaluate("emissionOf(GetMaterial(" + which + "))", points, kTime, table, generatedSlots());
  for (std::size_t i = 0; i < std::size(kMirrorCases); ++i) {
    SCOPED_TRACE(kMirrorCases[i].what);
    const int above = static_cast<int>(2 * i), below = above + 1;
    for (int c = 0; c < 4; ++c) {
      EXPECT_NEAR(albedo.at(below)[c], albedo.at(above)[c], 1e-5f) << "albedo channel " << c;
      EXPECT_NEAR(emission.at(below)[c], emission.at(above)[c], 1e-4f * (1.0f + std::abs(emission.at(above)[c])))
          << "emission channel " << c;
    }
  }
}

TEST_F(CityMaterials, RoofsAreLighterAndShowNoSigns) {
  // Roofs over floors that carry signs on their walls, lit from several directions.
  const std::vector<Vec4> points = {{-7.5f, 2.7f, 4.6f, 0}, {-7.9f, 9.84f, 3.8f, 0}, {-3.3f, 3.2f, 12.1f, 0}};
  const Image emission = citytest::evaluate(
      "emissionOf(Buildings(hitAt(vec3(-2.0, 14.0, 9.0), p.xyz, vec3(0.0, 1.0, 0.0), vec4(1.2, 9.84, 1.2, 9.0))))",
      points, kTime, kHitPrelude, generatedSlots());
  const Image albedo = citytest::evaluate(
      "albedoOf(Buildings(hitAt(vec3(-2.0, 14.0, 9.0), p.xyz, vec3(0.0, 1.0, 0.0), vec4(1.2, 9.84, 1.2, 9.0))))",
      points, kTime, kHitPrelude, generatedSlots());
  for (std::size_t i = 0; i < points.size(); ++i) {
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(emission.at(static_cast<int>(i))[c], 0.0f);
      EXPECT_GE(albedo.at(static_cast<int>(i))[c], 0.2f);
    }
  }
}

TEST_F(CityMaterials, WarningLightsBrightenWithDistance) {
  const std::vector<Vec4> points = {{50.0f, 0, 0, 0}, {5.0f, 0, 0, 0}};
  const Image out = citytest::evaluate(
      "vec4(Buildings(Hit(Ray(vec3(0.0), vec3(1.0, 0.0, 0.0)), vec3(p.x, 0.0, 0.0), vec3(-1.0, 0.0, 0.0), "
      "vec4(1.0, 9.0, 1.0, 100.0), p.x)).b, 0.0)",
      points, kTime, "", generatedSlots());
  EXPECT_NEAR(out.at(0)[0], 600.0f, 1e-2f);
  EXPECT_NEAR(out.at(0)[1], 12.0f, 1e-2f);  // saturation 0.98 keeps a trace of green and blue
  EXPECT_NEAR(out.at(1)[0], 150.0f, 1e-2f);
}

TEST_F(CityMaterials, WindowsGlowLessAtGrazingAngles) {
  // Points over a wall facing +z, away from any sign cell; each seen head on and at a
  // grazing angle whose cosine is 0.2.
  std::vector<Vec4> points;
  for (int j = 0; j < 24; ++j)
    for (int i = 0; i < 24; ++i)
      points.push_back({-14.0f + 0.13f * static_cast<float>(i), 2.2f + 0.13f * static_cast<float>(j), -22.8f, 0.0f});
  const std::string wall = "vec4(1.2, 5.0, 1.2, 9.0)";
  const std::string headOn = "emissionOf(Buildings(hitAt(p.xyz + vec3(0.0, 0.0, 5.0), p.xyz, vec3(0.0, 0.0, 1.0), " + wall + ")))";
  const std::string grazing =
      "emissionOf(Buildings(hitAt(p.xyz + vec3(-4.8989795, 0.0, 1.0), p.xyz, vec3(0.0, 0.0, 1.0), " + wall + ")))";
  const Image full = citytest::evaluate(headOn, points, kTime, kHitPrelude, generatedSlots());
  const Image faded = citytest::evaluate(grazing, points, kTime, kHitPrelude, generatedSlots());
  int lit = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const float f = full.at(static_cast<int>(i))[0], g = faded.at(static_cast<int>(i))[0];
    if (f <= 0.01f) continue;
    ++lit;
    EXPECT_NEAR(g / f, 0.2f, 1e-3f) << "x " << points[i][0] << " y " << points[i][1];
  }
  EXPECT_GT(lit, 0) << "no lit window on the sampled wall";
}

struct StageCase {
  float beats;
  int stage;
};

using CitySigns = gltest::GlTest;

TEST_F(CitySigns, WatermelonCyclesThroughThreeStagesEveryTwoBeats) {
  const StageCase stages[] = {{0.5f, 0}, {1.9f, 0}, {2.1f, 1}, {3.5f, 1}, {4.5f, 2}, {5.9f, 2}, {6.5f, 0}};
  // The sign's centre (rind, then flesh) and a point of the right edge that the bite removes.
  for (const StageCase& s : stages) {
    SCOPED_TRACE("beat " + std::to_string(s.beats));
    const Image out = citytest::evaluate("vec4(Watermelon(p.xy, 2.0, 0.0), 0.0)", {{0.0f, 0.0f, 0, 0}, {0.55f, 0.15f, 0, 0}},
                                         {{"uBeats", {s.beats}}, {"uSeconds", {s.beats * 0.5f}}});
    const Vec4 centre = out.at(0), edge = out.at(1);
    const bool flesh = std::abs(centre[0] - 0.6f) < 1e-4f && std::abs(centre[1] - 0.1f) < 1e-4f;
    EXPECT_EQ(flesh, s.stage > 0) << "centre " << centre[0] << " " << centre[1] << " " << centre[2];
    if (s.stage == 0) {
      EXPECT_GT(centre[1], centre[0]) << "green rind";
    }
    const bool edgeFlesh = std::abs(edge[0] - 0.6f) < 1e-4f && std::abs(edge[2] - 0.2f) < 1e-4f;
    EXPECT_EQ(edgeFlesh, s.stage == 1) << "edge " << edge[0] << " " << edge[1] << " " << edge[2];
  }
}

using CityLighting = gltest::GlTest;

TEST_F(CityLighting, TheDiscoLightHasNoGreenWhileItsHalfBeatToggleIsOff) {
  // A white wall below and behind the light, facing it and facing away from the moon.
  const std::string light =
      "vec4(Lighting(LightData(hitAt(vec3(-120.5, 8.0, 48.0), vec3(-120.5, 8.0, 42.0), vec3(0.0, 0.0, -1.0), "
      "vec4(0.0, 0.0, 0.0, 9.0)), vec3(1.0), 1.0, M(vec3(1.0), vec3(0.0), 0.0, 0.5, 0.0, 0.0, 0.0))), 0.0)";
  struct BeatCase {
    float beats;
    bool green;
  };
  // Beats at which the light stands at its first spot, next to the wall.
  const BeatCase cases[] = {{440.25f, false}, {440.75f, true}, {441.1f, false}, {441.6f, true}};
  for (const BeatCase& c : cases) {
    const Image out = citytest::evaluate(light, {{0, 0, 0, 0}}, {{"uBeats", {c.beats}}, {"uSeconds", {0.0f}}}, kHitPrelude);
    const Vec4 v = out.at(0);
    EXPECT_GT(v[0], 0.0f) << "beat " << c.beats;
    if (c.green)
      EXPECT_GT(v[1], 0.0f) << "beat " << c.beats;
    else
      EXPECT_EQ(v[1], 0.0f) << "beat " << c.beats;
  }
}

}  // namespace
