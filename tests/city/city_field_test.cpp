// The city's distance field: its mirror in the water, the cubic solver and the Bezier
// distance behind the dancing cars, the buildings' forms and where the city ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "tests/city/city_source.h"

namespace {

using gltest::Image;
using gltest::Uniform;
using gltest::Vec4;

// Curves in a pose the timeline could give them; the field reads all nine points.
const std::vector<Uniform> kPose = {
    {"uCarBottom0", {0.0f, 0.5f}}, {"uCarMid0", {0.6f, 2.2f}},  {"uCarTop0", {-0.3f, 3.8f}},
    {"uCarBottom1", {0.0f, 0.5f}}, {"uCarMid1", {-0.6f, 2.2f}}, {"uCarTop1", {0.3f, 3.8f}},
    {"uCarBottom2", {0.0f, 0.5f}}, {"uCarMid2", {0.2f, 2.2f}},  {"uCarTop2", {0.0f, 3.4f}},
    {"uCarCells", {6.0f, 3.0f}},   {"uCarTravel", {90.0f}},     {"uBeats", {1.5f}},
    {"uSeconds", {0.7f}}};

struct FieldPoint {
  const char* what;
  float x, y, z;
};

// One point near each kind of object, and some in between.
const FieldPoint kPoints[] = {
    {"on the ground between blocks", 2.0f, 0.4f, 6.0f},
    {"beside a facade", -7.3f, 3.0f, 5.0f},
    {"on the avenue among the cars", 0.2f, 0.45f, 30.0f},
    {"at the tower's lower deck", -60.0f, 16.0f, 7.5f},
    {"inside a building", -8.0f, 2.0f, 4.0f},
    {"beside the dancing cars", -119.5f, 5.6f, 40.5f},
    {"at a bridge tower", 1.5f, 4.0f, 92.0f},
    {"under the bridge deck", 0.0f, 2.5f, 100.0f},
    {"over open water", 30.0f, 1.0f, 70.0f},
    {"high over the city", 10.0f, 30.0f, -20.0f},
};

std::vector<Vec4> pointsWithMirrors() {
  std::vector<Vec4> points;
  for (const FieldPoint& p : kPoints) {
    points.push_back({p.x, p.y, p.z, 0.0f});
    points.push_back({p.x, -p.y, p.z, 0.0f});
  }
  return points;
}

using CityField = gltest::GlTest;

TEST_F(CityField, TheWorldBelowTheWaterMirrorsTheWorldAbove) {
  const std::vector<Vec4> points = pointsWithMirrors();
  const Image distance = citytest::evaluate("vec4(fField(p.xyz))", points, kPose);
  const Image record = citytest::evaluate("fieldRecord(p.xyz)", points, kPose,
                                          "vec4 fieldRecord(vec3 p) { vec4 m; fField(p, m); return m; }\n");
  for (std::size_t i = 0; i < std::size(kPoints); ++i) {
    SCOPED_TRACE(kPoints[i].what);
    const int above = static_cast<int>(2 * i), below = above + 1;
    EXPECT_TRUE(std::isfinite(distance.at(above)[0]));
    EXPECT_EQ(distance.at(above)[0], distance.at(below)[0]);
    EXPECT_EQ(record.at(above)[3], record.at(below)[3]) << "material id";
  }
}

// The march uses the cheaper fields fFieldNear and fFieldFar wherever MarchSpans says a
// ray is away from the cars, the dancing cars and the blocks; there they must give the
// very value of the whole field, or the picture would change.
TEST_F(CityField, TheCheaperFieldsAgreeWithTheWholeFieldOutsideTheirSpans) {
  std::vector<Vec4> points = pointsWithMirrors();
  for (float x : {-121.0f, -60.0f, -10.0f, -2.0f, -0.5f, 0.5f, 2.5f, 20.0f})
    for (float y : {-12.0f, -6.0f, -3.0f, -0.4f, 0.4f, 3.0f, 6.0f, 12.0f})
      for (float z : {-40.0f, 30.0f, 40.0f, 59.0f, 61.0f, 75.0f, 100.0f}) points.push_back({x, y, z, 0.0f});
  // Cameras of the crane over the rooftops and of the bridge deck.
  for (const char* origin : {"vec3(26.0, 20.0, -46.0)", "vec3(-4.0, 5.3, 75.0)"}) {
    SCOPED_TRACE(origin);
    const std::string prelude = gltest::spanFieldsPrelude(origin);
    const Image out = citytest::evaluate("fields(p.xyz)", points, kPose, prelude);
    int nearUsed = 0, farUsed = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const Vec4 v = out.at(static_cast<int>(i));
      EXPECT_EQ(v[1], v[0]) << "near field at " << points[i][0] << ", " << points[i][1] << ", " << points[i][2];
      EXPECT_EQ(v[2], v[0]) << "far field at " << points[i][0] << ", " << points[i][1] << ", " << points[i][2];
      const int flags = static_cast<int>(v[3]);
      nearUsed += flags & 1;
      farUsed += (flags >> 1) & 1;
    }
    // Both cheaper fields stand in for a good share of the points, so the check means something.
    EXPECT_GT(nearUsed, static_cast<int>(points.size()) / 4);
    EXPECT_GT(farUsed, static_cast<int>(points.size()) / 8);
  }
}

// The hit work and the occlusion probes take the near field wherever NearFieldHolds says
// that every point within their reach lies outside the cars' and the dancing cars'
// volumes: at those points it must give the whole field's value, and its record wherever
// the value is below the cars' bounds (which are never the nearest at a surface).
TEST_F(CityField, TheNearFieldHoldsWhereTheHitWorkAndTheProbesTakeIt) {
  std::vector<Vec4> points;
  const float reaches[] = {0.0f, 0.05f, 0.3f, 0.75f};
  // About the cars' volume (uCarTravel 90: z from 16.3 to 43.7, x within 1, up to 4.6).
  for (float x : {-1.3f, -1.06f, -0.97f, -0.6f, 0.0f, 0.35f, 0.97f, 1.06f, 1.3f})
    for (float y : {-4.8f, -1.0f, -0.45f, 0.38f, 0.45f, 0.6f, 0.8f, 1.0f, 3.2f, 4.8f})
      for (float z : {15.8f, 16.5f, 17.5f, 25.0f, 30.1f, 43.4f, 44.0f})
        for (float reach : reaches) points.push_back({x, y, z, reach});
  // About the dancing cars (2 from their centre at -120, 5.3, 40, and its mirror image).
  for (float x : {-2.2f, -1.9f, -1.2f, -0.3f, 0.0f, 0.6f, 1.2f, 1.9f, 2.2f})
    for (float y : {-7.0f, -5.6f, 3.2f, 3.5f, 4.8f, 5.6f, 6.0f, 7.0f, 7.5f})
      for (float z : {-2.2f, -1.9f, -0.9f, 0.0f, 0.5f, 1.3f, 2.2f})
        for (float reach : reaches) points.push_back({-120.0f + x, y, 40.0f + z, reach});
  const std::string prelude =
      "vec3 probe(int i, float reach) {\n"
      "    if (i == 0) return vec3(0.0);\n"
      "    if (i < 7) { vec3 e = vec3(0.0); e[(i - 1) / 2] = (i % 2 == 0 ? -reach : reach); return e; }\n"
      "    return (vec3((i - 7) & 1, ((i - 7) >> 1) & 1, ((i - 7) >> 2) & 1) * 2.0 - 1.0) * reach / sqrt(3.0);\n"
      "}\n"
      "vec4 check(vec3 p, float reach) {\n"
      "    vec4 m, n;\n"
      "    bool differs = fField(p, m) != fFieldNear(p, n);\n"
      "    if (!NearFieldHolds(p, reach, reach)) return vec4(0.0, 0.0, 0.0, float(differs));\n"
      "    float worst = 0.0, records = 0.0;\n"
      "    for (int i = 0; i < 15; i++) {\n"
      "        vec3 q = p + probe(i, reach);\n"
      "        float whole = fField(q, m), near = fFieldNear(q, n);\n"
      "        worst = max(worst, abs(whole - near));\n"
      "        if (whole < 0.3 && m != n) records += 1.0;\n"
      "    }\n"
      "    return vec4(1.0, worst, records, float(differs));\n"
      "}\n";
  const Image out = citytest::evaluate("check(p.xyz, p.w)", points, kPose, prelude);
  int holds = 0, differs = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Vec4 v = out.at(static_cast<int>(i));
    const Vec4& p = points[i];
    holds += v[0] > 0.0f;
    differs += v[3] > 0.0f;
    EXPECT_EQ(v[1], 0.0f) << "value, within " << p[3] << " of " << p[0] << ", " << p[1] << ", " << p[2];
    EXPECT_EQ(v[2], 0.0f) << "record, within " << p[3] << " of " << p[0] << ", " << p[1] << ", " << p[2];
  }
  // Both answers come up, and the fields do differ at some points, so the check means something.
  EXPECT_GT(holds, static_cast<int>(points.size()) / 4);
  EXPECT_LT(holds, static_cast<int>(points.size()) * 3 / 4);
  EXPECT_GT(differs, static_cast<int>(points.size()) / 10);
}

TEST_F(CityField, NoCityBeyondItsEdge) {
  // At the height of the mirror plane these points would lie inside the ground slab.
  const std::vector<Vec4> points = {{10.0f, 0.0f, 60.0f, 0}, {-30.0f, 0.2f, 75.0f, 0}, {50.0f, 0.0f, 140.0f, 0}};
  const Image out = citytest::evaluate("vec4(fField(p.xyz))", points, kPose);
  for (std::size_t i = 0; i < points.size(); ++i) EXPECT_GT(out.at(static_cast<int>(i))[0], 1.0f) << "z " << points[i][2];
  // Just inside the edge the ground is there.
  const Image ground = citytest::evaluate("vec4(fField(p.xyz))", {{2.0f, 0.3f, 49.0f, 0}}, kPose);
  EXPECT_LT(ground.at(0)[0], 0.0f);
}

TEST_F(CityField, TheAvenueHasNoBuildings) {
  // Points over the avenue's cell column, up to the height of the tallest blocks; no car
  // swarm nearby (the cars travel far beyond the city here). Past z = 30 the bridge's
  // deck comes down onto the avenue.
  std::vector<Vec4> points;
  for (float z = -38.0f; z <= 30.0f; z += 4.5f)
    for (float y = 1.0f; y <= 10.0f; y += 3.0f) points.push_back({0.3f, y, z, 0.0f});
  std::vector<Uniform> uniforms = kPose;
  for (Uniform& u : uniforms)
    if (u.name == "uCarTravel") u.values = {2000.0f};
  const Image out = citytest::evaluate("vec4(fField(p.xyz))", points, uniforms);
  for (std::size_t i = 0; i < points.size(); ++i)
    EXPECT_GT(out.at(static_cast<int>(i))[0], 0.25f) << "y " << points[i][1] << " z " << points[i][2];
}

struct BuildingCase {
  const char* what;
  float style, height;
  float x, y, z;  // cell-local point
  bool inside;
  float part;
};

// A building of half-widths 1 and the given height.
const BuildingCase kBuildings[] = {
    {"plain block, just under its roof", 0.45f, 6.0f, 0.0f, 5.9f, 0.0f, true, 1.0f},
    {"crowned block: the roof inside the crown is lower", 0.3f, 6.0f, 0.0f, 5.9f, 0.0f, false, 1.0f},
    {"a core rising above its shell", 0.7f, 6.0f, 0.0f, 6.1f, 0.0f, true, 1.0f},
    {"square footprint near its corner", 0.3f, 6.0f, 0.85f, 3.0f, 0.85f, true, 1.0f},
    {"round footprint: the corner is outside", 0.05f, 6.0f, 0.85f, 3.0f, 0.85f, false, 1.0f},
    {"round footprint, middle of a side", 0.05f, 6.0f, 0.0f, 3.0f, 0.9f, true, 1.0f},
    {"ground floor set back behind the facade", 0.3f, 6.0f, 0.0f, 0.5f, 0.97f, false, 0.0f},
    {"facade above the ground floor", 0.3f, 6.0f, 0.0f, 1.5f, 0.97f, true, 1.0f},
    {"warning light on a tall building", 0.3f, 9.0f, 1.015f, 8.75f, 1.015f, true, 92.0f},
    {"no warning light on a low one", 0.3f, 8.0f, 1.015f, 7.75f, 1.015f, false, 1.0f},
};

TEST_F(CityField, BuildingForms) {
  std::vector<Vec4> points;
  for (const BuildingCase& c : kBuildings) points.push_back({c.x, c.y, c.z, 0.0f});
  std::string styles = "float styleOf(int i) { float s[" + std::to_string(std::size(kBuildings)) + "] = float[](";
  std::string heights = "float heightOf(int i) { float s[" + std::to_string(std::size(kBuildings)) + "] = float[](";
  for (std::size_t i = 0; i < std::size(kBuildings); ++i) {
    styles += (i ? ", " : "") + std::to_string(kBuildings[i].style);
    heights += (i ? ", " : "") + std::to_string(kBuildings[i].height);
  }
  const std::string prelude = styles + "); return s[i]; }\n" + heights + "); return s[i]; }\n" +
                              "vec4 building(vec3 p, int i) {\n"
                              "    float part;\n"
                              "    float d = fBuilding(p, vec3(1.0, heightOf(i), 1.0), styleOf(i), part);\n"
                              "    return vec4(d, part, 0.0, 0.0);\n"
                              "}\n";
  const Image out = citytest::evaluate("building(p.xyz, int(gl_FragCoord.x))", points, {}, prelude);
  for (std::size_t i = 0; i < std::size(kBuildings); ++i) {
    SCOPED_TRACE(kBuildings[i].what);
    const Vec4 v = out.at(static_cast<int>(i));
    EXPECT_EQ(v[0] < 0.0f, kBuildings[i].inside) << "distance " << v[0];
    EXPECT_EQ(v[1], kBuildings[i].part);
  }
}

// How far the tower reaches out from its axis along a world direction at a height.
float towerReach(const Image& out, int row, int samples, float step) {
  for (int i = 0; i < samples; ++i)
    if (out.at(row * samples + i)[0] > 0.0f) return static_cast<float>(i) * step;
  return -1.0f;
}

TEST_F(CityField, TheTowerHasItsDecksAndAnArchUnderIt) {
  const float heights[] = {14.8f, 16.0f, 17.2f, 26.8f, 28.0f, 29.2f};
  constexpr int kSamples = 1400;
  constexpr float kStep = 0.01f;
  std::vector<Vec4> points;
  for (float y : heights)
    for (int i = 0; i < kSamples; ++i) points.push_back({-60.0f, y, static_cast<float>(i) * kStep, 0.0f});
  const Image out = citytest::evaluate("vec4(fTower(p.xyz))", points);
  float reach[6];
  for (int row = 0; row < 6; ++row) reach[row] = towerReach(out, row, kSamples, kStep);
  for (float r : reach) ASSERT_GT(r, 0.0f);
  const float lowerDeck = reach[1] - 0.5f * (reach[0] + reach[2]);
  const float upperDeck = reach[4] - 0.5f * (reach[3] + reach[5]);
  EXPECT_GT(lowerDeck, 0.8f);
  EXPECT_GT(upperDeck, 0.15f);
  EXPECT_LT(upperDeck, lowerDeck);
  // The body narrows upward; the arch leaves the ground under the axis free; nothing above 35.
  EXPECT_GT(reach[0], reach[5]);
  const Image axis = citytest::evaluate("vec4(fTower(p.xyz))", {{-60.0f, 3.0f, 0.0f, 0}, {-60.0f, 36.0f, 0.0f, 0}, {-60.0f, 20.0f, 0.0f, 0}});
  EXPECT_GT(axis.at(0)[0], 0.0f);
  EXPECT_GT(axis.at(1)[0], 0.0f);
  EXPECT_LT(axis.at(2)[0], 0.0f);
}

struct CubicCase {
  const char* what;
  float a, b, c;
  std::array<float, 3> roots;  // sorted; a single real root repeated
};

const CubicCase kCubics[] = {
    {"three roots 1, 2, 3", -6.0f, 11.0f, -6.0f, {1.0f, 2.0f, 3.0f}},
    {"three roots -2, 0.5, 4", -2.5f, -7.0f, 4.0f, {-2.0f, 0.5f, 4.0f}},
    {"one real root of x^3 - 1", 0.0f, 0.0f, -1.0f, {1.0f, 1.0f, 1.0f}},
    {"one real root of x^3 + x", 0.0f, 1.0f, 0.0f, {0.0f, 0.0f, 0.0f}},
    {"one real root -3 of (x + 3)(x^2 + 1)", 3.0f, 1.0f, 3.0f, {-3.0f, -3.0f, -3.0f}},
};

using CityCurves = gltest::GlTest;

TEST_F(CityCurves, SolveCubicFindsTheRealRoots) {
  std::vector<Vec4> points;
  for (const CubicCase& c : kCubics) points.push_back({c.a, c.b, c.c, 0.0f});
  const Image out = citytest::evaluate("vec4(solveCubic(p.x, p.y, p.z), 0.0)", points);
  for (std::size_t i = 0; i < std::size(kCubics); ++i) {
    SCOPED_TRACE(kCubics[i].what);
    const Vec4 v = out.at(static_cast<int>(i));
    std::array<float, 3> roots = {v[0], v[1], v[2]};
    std::sort(roots.begin(), roots.end());
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(roots[k], kCubics[i].roots[k], 1e-3f);
  }
}

struct Curve {
  std::array<float, 2> a, b, c;
};

std::array<float, 2> bezierAt(const Curve& q, float t) {
  const float s = 1.0f - t;
  return {s * s * q.a[0] + 2 * s * t * q.b[0] + t * t * q.c[0], s * s * q.a[1] + 2 * s * t * q.b[1] + t * t * q.c[1]};
}

// The distance by dense sampling of the curve.
float sampledDistance(const Curve& q, float x, float y) {
  float best = 1e9f;
  for (int i = 0; i <= 20000; ++i) {
    const auto p = bezierAt(q, static_cast<float>(i) / 20000.0f);
    best = std::min(best, std::hypot(p[0] - x, p[1] - y));
  }
  return best;
}

TEST_F(CityCurves, BezierDistanceMatchesTheCurve) {
  const Curve curves[] = {
      {{0.0f, 0.5f}, {0.6f, 2.2f}, {-0.3f, 3.8f}},   // a dancing pose
      {{-1.0f, 1.0f}, {0.0f, -1.0f}, {1.0f, 1.0f}},  // a parabola
      {{0.0f, 0.0f}, {0.0f, 1.0f}, {0.0f, 2.0f}},    // straight: the middle point is nudged
      {{0.0f, 0.0f}, {1.0f, 1.0f}, {2.0f, 2.0f}},    // straight along the diagonal
  };
  const std::array<std::array<float, 2>, 7> probes = {
      {{0.0f, 0.0f}, {1.0f, 1.0f}, {-0.5f, 0.25f}, {0.0f, 3.0f}, {2.0f, -1.0f}, {0.3f, 2.0f}, {-1.5f, 4.5f}}};
  std::vector<Vec4> points;
  std::vector<float> expected;
  std::string table = "vec2 ctl(int i, int k) { vec2 v[" + std::to_string(3 * std::size(curves)) + "] = vec2[](";
  for (std::size_t n = 0; n < std::size(curves); ++n) {
    const Curve& q = curves[n];
    for (const auto& pt : {q.a, q.b, q.c})
      table += (table.back() == '(' ? "" : ", ") + std::string("vec2(") + std::to_string(pt[0]) + ", " +
               std::to_string(pt[1]) + ")";
    for (const auto& p : probes) {
      points.push_back({p[0], p[1], static_cast<float>(n), 0.0f});
      expected.push_back(sampledDistance(q, p[0], p[1]));
    }
  }
  table += "); return v[3 * i + k]; }\n";
  const Image out = citytest::evaluate(
      "vec4(fBezier(ctl(int(p.z), 0), ctl(int(p.z), 1), ctl(int(p.z), 2), p.xy))", points, {}, table);
  for (std::size_t i = 0; i < points.size(); ++i)
    EXPECT_NEAR(out.at(static_cast<int>(i))[0], expected[i], 2e-3f)
        << "curve " << points[i][2] << " at (" << points[i][0] << ", " << points[i][1] << ")";
}

TEST_F(CityCurves, DancingCarsStandAtTheirFourSpots) {
  // Frame points (ten times the world) at the middle of each body, between the
  // bottom and middle control points, and at the centre between the cars.
  std::vector<Vec4> points = {{5.0f, 1.5f, 5.0f, 0}, {-5.0f, 1.5f, 5.0f, 0}, {5.0f, 1.5f, -5.0f, 0},
                              {-5.0f, 1.5f, -5.0f, 0}, {0.0f, 1.5f, 0.0f, 0}, {0.0f, 30.0f, 0.0f, 0}};
  const Image out = citytest::evaluate(
      "dancing(p.xyz)", points, kPose,
      "vec4 dancing(vec3 p) { vec4 m; float d = fDancingCar(p, m); return vec4(d, m.w, m.x, 0.0); }\n");
  for (int i = 0; i < 4; ++i) {
    EXPECT_LT(out.at(i)[0], 0.0f) << "car " << i;
    EXPECT_EQ(out.at(i)[1], 30.0f) << "car " << i;
  }
  EXPECT_GT(out.at(4)[0], 1.0f);
  // Far away the bound stays below the distance to the bodies.
  EXPECT_GT(out.at(5)[0], 0.0f);
  EXPECT_LT(out.at(5)[0], 30.0f - 7.1f - 4.5f);
}

}  // namespace
