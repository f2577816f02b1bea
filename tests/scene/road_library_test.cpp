// The road library: paint, dissolve and the shapes of the warped road.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/scene/scene_source.h"
#include "tests/support/gl_harness.h"

namespace {

using gltest::Image;
using gltest::Uniform;
using gltest::Vec4;

// Configuration text for the configuration slot of testScene; NEAR and FAR are the limits the
// scene's march uses.
const char* kRoadConfig = R"(#define NEAR 0.001
#define FAR 120.0
#define REQUIRE_ROAD_WARPED
)";

// The scene's field is the warped road alone, so whatever samples fField sees only the road.
const char* kWarpedField = "float fField(vec3 p, out vec4 m) { return fRoadWarped(p, m); }\n";

// Evaluates `expression` per pixel: a vec4 of the point p (read from input 0) and of a
// material record m that the expression may fill.
Image evaluate(const std::string& expression, const std::vector<Vec4>& points, const std::vector<Uniform>& uniforms) {
  // Pixel i reads texel i of the one-row input as p; m starts unset, so tests read it only from
  // expressions that fill it.
  const std::string main = "void main() { vec4 p = texelFetch(uImages[0], ivec2(gl_FragCoord.xy), 0); vec4 m; oc = " +
                           expression + "; }\n";
  // Every call assembles and compiles a new program, so each evaluate costs a full compile.
  const gltest::Program program = gltest::compiled(scenetest::testScene(kRoadConfig, kWarpedField, main));
  // One row with one pixel per point; the expression's value lands in that pixel of the returned
  // image.
  return gltest::draw(program, static_cast<int>(points.size()), 1, {{Image::row(points), false, true}}, uniforms);
}

struct PaintCase {
  const char* what;
  float x, z, expected;
};

// One dash period is 1/0.6, about 1.667 road units along z.
constexpr float kDashPeriod = 1.0f / 0.6f;

// A dash covers z at 0 and at 0.9 of a period but not at 0.5. The solid-line x works out to
// (0.0556 − 0.5) · 4 ≈ −1.78, painted even where the middle line has its gap.
const PaintCase kPaintCases[] = {
    {"left edge of the road", -2.0f, 0.0f, 0.0f},
    {"right edge of the road", 2.0f, 0.4f, 0.0f},
    {"middle line on a dash", 0.0f, 0.0f, 1.0f},
    {"middle line on a dash, late in the period", 0.0f, 0.9f * kDashPeriod, 1.0f},
    {"middle line between dashes", 0.0f, 0.5f * kDashPeriod, 0.0f},
    {"solid edge line between dashes", (0.25f / 4.5f - 0.5f) * 4.0f, 0.5f * kDashPeriod, 1.0f},
    {"asphalt between lines", 0.45f, 0.0f, 0.0f},
};

using RoadPaint = gltest::GlTest;

TEST_F(RoadPaint, LinesAndDashes) {
  std::vector<Vec4> points;
  // x and z go to p.x and p.y, which is the pair PaintWeight receives.
  for (const PaintCase& c : kPaintCases) points.push_back({c.x, c.z, 0, 0});
  const Image out = evaluate("vec4(PaintWeight(p.xy))", points, {});
  for (std::size_t i = 0; i < points.size(); ++i) {
    SCOPED_TRACE(kPaintCases[i].what);
    EXPECT_NEAR(out.at(static_cast<int>(i))[0], kPaintCases[i].expected, 1e-4f);
  }
}

TEST_F(RoadPaint, AShiftOfOneDashPeriodLooksTheSame) {
  std::vector<Vec4> points;
  // Sixteen points over z from 0 to 1.875, longer than one period, so the middle line's dash and
  // gap are both sampled.
  for (float z = 0.0f; z < 2.0f; z += 0.125f) points.push_back({0.0f, 0.1f, z, 0.0f});
  // The paint albedo of the slab at the road-frame points.
  const std::string albedo =
      "vec4(RoadMaterial(Hit(Ray(vec3(0.0), vec3(0.0, -1.0, 0.0)), p.xyz, vec3(0.0, 1.0, 0.0), "
      "vec4(p.x, 0.0, p.z, 0.0), 1.0)).a, 0.0)";
  const Image still = evaluate(albedo, points, {{"uRoadShift", {0.0f}}});
  // Shifting the road by exactly one period must leave each sample's paint unchanged, to within
  // 2e-3.
  const Image shifted = evaluate(albedo, points, {{"uRoadShift", {kDashPeriod}}});
  int painted = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    EXPECT_NEAR(shifted.at(static_cast<int>(i))[0], still.at(static_cast<int>(i))[0], 2e-3f) << "z " << points[i][2];
    painted += still.at(static_cast<int>(i))[0] > 0.5f ? 1 : 0;
  }
  // Requiring both painted and unpainted samples keeps the comparison from passing on uniform
  // paint.
  EXPECT_GT(painted, 0);
  EXPECT_LT(painted, static_cast<int>(points.size()));
}

using RoadDissolve = gltest::GlTest;

TEST_F(RoadDissolve, WholeWellBeforeTheVanishPointAndGoneAfter) {
  constexpr float vanish = 50.0f;
  std::vector<Vec4> points;
  // Eleven x values, −1.9 to 1.9. For x = 1.9: t = 0.475 and y ≈ −0.463.
  for (float x = -1.9f; x < 2.0f; x += 0.38f) {
    // The middle of the slab, which drops toward the edges.
    const float t = std::fabs(x) / 4.0f, y = -t * t * (3.0f - 2.0f * t);
    // One point 30.5 units before the vanish point and one 20.5 units after it, at the same x.
    points.push_back({x, y, vanish - 30.5f, 0});
    points.push_back({x, y, vanish + 20.5f, 0});
  }
  // The output holds the distance, then m.y and m.w.
  const Image out = evaluate("vec4(fRoadShape(p.xyz, m), m.yw, 0.0)", points, {{"uRoadVanish", {vanish}}});
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Vec4 v = out.at(static_cast<int>(i));
    SCOPED_TRACE("x " + std::to_string(points[i][0]) + " z " + std::to_string(points[i][2]));
    if (points[i][2] < vanish) {
      EXPECT_LT(v[0], 0.0f) << "inside the slab";
      EXPECT_EQ(v[1], 0.0f) << "no glow";
    } else {
      EXPECT_GT(v[0], 0.5f) << "dissolved";
      EXPECT_EQ(v[1], 1.0f);
    }
  }
}

struct ShapeCase {
  const char* what;
  // Passed as uRoadShape; the 3.7 case expects the same result as 3.
  float shape;
  Vec4 point;  // on the middle of the slab: distance -0.1 times the shape's scale
  // The expected distance is −0.1 times this.
  float scale;
};

// Default loop setting: radius 10, two turns, lateral spacing 4.
const ShapeCase kShapeCases[] = {
    {"spiral: entry straight at height -4", 0, {-10, -4, -20, 0}, 1.0f},
    {"spiral: half way round the first turn", 0, {10, 0, 0, 0}, 1.0f},
    {"spiral: half way round the second turn", 0, {10, 8, 0, 0}, 1.0f},
    {"spiral: exit straight at height 12", 0, {-10, 12, 20, 0}, 1.0f},
    {"wall ride: far side of the cylinder", 3, {20, 0, 0, 0}, 0.9f},
    {"wall ride: 3.7 counts as 3", 3.7f, {20, 0, 0, 0}, 0.9f},
    {"corkscrew: top of the first loop", 4, {0, 20, 0, 0}, 0.8f},
    {"corkscrew: entry straight", 4, {-4, 0, -20, 0}, 0.8f},
};

using WarpedRoad = gltest::GlTest;

TEST_F(WarpedRoad, ShapesRunWhereTheyShould) {
  for (const ShapeCase& c : kShapeCases) {
    SCOPED_TRACE(c.what);
    const Image out = evaluate("vec4(fRoadWarped(p.xyz, m), m.w, 0.0, 0.0)", {c.point},
                               {{"uRoadShape", {c.shape}}, {"uRoadVanish", {1000.0f}}, {"uRoad4Setting", {8, 0, 6}}});
    EXPECT_NEAR(out.at(0)[0], -0.1f * c.scale, 1e-3f);
    // m.w of 0 marks a hit on the slab rather than on another material.
    EXPECT_EQ(out.at(0)[1], 0.0f) << "the slab's material";
  }
}

}  // namespace
