// The canyon scene's own functions, compiled in the show's slot order with a test main.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/gl_harness.h"

namespace {

using gltest::Image;
using gltest::Uniform;
using gltest::Vec4;

// The canyon's main-pass composition with the scene main replaced by `main`.
gltest::Program sceneProgram(const std::string& main) {
  gltest::Program program = gltest::compile(gltest::joinTexts({0, 57, 1, 2, 11, 58, 59, 60, 61, 16, 62, 18}, main));
  EXPECT_TRUE(program.linked) << program.log;
  return program;
}

// Evaluates `expression` (a vec4) once per point; the point is `p` (xyz of input 0).
// Inputs 1 and 2 stand for the tiling noise and the ground detail, all zero, so that no
// texture relief or moss colour gets into the numbers.
Image evaluate(const std::string& expression, const std::vector<Vec4>& points, const std::vector<Uniform>& uniforms = {},
               const std::string& prelude = "") {
  const std::string main = prelude +
      "void main() { vec3 p = texelFetch(uImages[3], ivec2(gl_FragCoord.xy), 0).xyz; vec4 m; oc = " + expression +
      "; }\n";
  const gltest::Program program = sceneProgram(main);
  const Image zeros(4, 4);
  return gltest::draw(program, static_cast<int>(points.size()), 1,
                      {{zeros, true}, {zeros, true}, {zeros, true}, {Image::row(points), false, true}}, uniforms);
}

// The cannon pitched, yawed and rolled, its barrel half out, `lowered` (uCannonOffsetY)
// in its bowl, and the free wheel turned by 0.6 beside it: the pose the field tests take.
std::vector<Uniform> cannonPose(float lowered) {
  const float c = std::cos(0.6f), s = std::sin(0.6f);
  return {{"uCannonRtate", {0.3f, 0.5f, 0.7f}},    {"uCannonOffsetY", {lowered}},
          {"uCannonExtendBarrel", {0.0f, 1.0f, 2.5f}}, {"uRoadVanish", {-10.0f}},
          {"uWheelPos", {3.0f, 0.25f, 2.0f}},        {"FAR", {150.0f}},
          {"uWheelRot", {c, 0.0f, -s, 0.0f, 1.0f, 0.0f, s, 0.0f, c}}};
}

// A GLSL check(p) for tests that sample, at each point p, the ray from `origin` (a GLSL
// vec3 expression) through it: t is p's distance along the ray r, s its spans; `body`
// returns the check's vec4.
std::string alongRayFromPrelude(const std::string& origin, const std::string& body) {
  return "vec4 check(vec3 p) {\n"
         "    vec3 origin = " + origin + ";\n"
         "    float t = length(p - origin);\n"
         "    Ray r = Ray(origin, (p - origin) / t);\n"
         "    vec4 s = MarchSpans(r);\n" + body + "}\n";
}

struct FieldCase {
  const char* what;
  Vec4 point;
  float distance;
  float material;
};

// The free wheel: radius 0.1 about x, a ring from radius 0.06 to 0.1, fins inside.
const FieldCase kWheelCases[] = {
    {"outer rim on the wheel's plane", {0.0f, 0.1f, 0.0f, 0}, 0.0f, 4},
    {"outer rim, other side", {0.0f, 0.0f, -0.1f, 0}, 0.0f, 4},
    {"inner rim, between the fin sheets", {0.0f, 0.0424264f, 0.0424264f, 0}, 0.0f, 4},
    {"inner rim where a fin sheet meets it", {0.0f, 0.06f, 0.0f, 0}, -0.001f, 5},
    {"inside the ring", {0.0f, 0.08f, 0.0f, 0}, -0.02f, 4},
    {"outside the rim", {0.0f, 0.2f, 0.0f, 0}, 0.1f, 4},
    {"hub: inside both fin sheets", {0.0f, 0.0f, 0.0f, 0}, -0.001f, 5},
    {"on a fin sheet, between hub and ring", {0.0f, 0.04f, 0.0f, 0}, -0.001f, 5},
    {"tip of the fins on the axle", {0.087318f, 0.0f, 0.0f, 0}, 0.0f, 5},
    {"beyond the tip of the fins on the axle", {0.1f, 0.0f, 0.0f, 0}, 0.19f * 1.3f / 1.920937f - 0.12f, 5},
};

using CanyonWheel = gltest::GlTest;

TEST_F(CanyonWheel, DistanceAtRimAndFins) {
  std::vector<Vec4> points;
  for (const FieldCase& c : kWheelCases) points.push_back(c.point);
  const Image out = evaluate("vec4(fWheel(p, m), m.w, 0.0, 0.0)", points);
  for (std::size_t i = 0; i < points.size(); ++i) {
    SCOPED_TRACE(kWheelCases[i].what);
    EXPECT_NEAR(out.at(static_cast<int>(i))[0], kWheelCases[i].distance, 2e-4f);
    EXPECT_EQ(out.at(static_cast<int>(i))[1], kWheelCases[i].material);
  }
}

TEST_F(CanyonWheel, SideWheelsAreTheFreeWheelFortyTimesLarger) {
  // A side wheel's rim, in the cannon's frame 3.25 to the side of the axis with radius
  // 4: at 1.5 times the scale of the world, so 4 / 1.5 in world units from the hub.
  // Cannon upright (no pitch, no yaw) and not lowered: the hub of the right wheel is at
  // world (-2 + 3.25 / 1.5, 3.25, -4).
  const float hubX = -2.0f + 3.25f / 1.5f;
  const std::vector<Vec4> points = {{hubX, 3.25f + 4.0f / 1.5f + 0.3f, -4.0f, 0}};
  const Image out = evaluate("vec4(fCannon(p, m), m.w, 0.0, 0.0)", points,
                             {{"uCannonRtate", {0, 0, 0}}, {"uCannonOffsetY", {0}}, {"uCannonExtendBarrel", {0, 0, 0}},
                              {"uRoadVanish", {1000}}});
  EXPECT_NEAR(out.at(0)[0], 0.3f, 0.02f);
  EXPECT_EQ(out.at(0)[1], 6.0f) << "the side wheel's ring";
}

// The march uses the cheaper fields fFieldNear and fFieldFar wherever MarchSpans says a
// ray is away from the cannon's parts and the free wheel. They stand in for those parts
// with bounds, so they may be smaller than the whole field but never larger (no step
// passes a surface), and wherever the whole field is within the bounds' margin of a
// surface they give its very value.
using CanyonField = gltest::GlTest;

TEST_F(CanyonField, TheCheaperFieldsNeverExceedTheWholeFieldAndAgreeWithItNearSurfaces) {
  std::vector<Vec4> points;
  for (float x : {-16.0f, -9.0f, -5.0f, -3.0f, -2.0f, -1.0f, 0.5f, 2.0f, 2.9f, 3.1f, 6.0f, 12.0f})
    for (float y : {-0.5f, 0.2f, 1.0f, 2.0f, 3.05f, 4.5f, 7.0f, 11.0f, 16.0f})
      for (float z : {-24.0f, -15.0f, -9.0f, -5.0f, -4.0f, -2.5f, 0.0f, 1.9f, 2.1f, 5.0f, 20.0f})
        points.push_back({x, y, z, 0.0f});
  const std::vector<Uniform> pose = cannonPose(0.5f);
  // A camera low in the crater looking at the cannon and the wheel, and one above the rim.
  for (const char* origin : {"vec3(6.0, 1.0, 9.0)", "vec3(-20.0, 14.0, 20.0)"}) {
    SCOPED_TRACE(origin);
    const std::string prelude = gltest::spanFieldsPrelude(origin);
    const Image out = evaluate("fields(p)", points, pose, prelude);
    int nearUsed = 0, farUsed = 0, nearSurface = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const Vec4 v = out.at(static_cast<int>(i));
      SCOPED_TRACE(testing::Message() << "at " << points[i][0] << ", " << points[i][1] << ", " << points[i][2]);
      const float slack = 1e-6f * std::max(1.0f, std::abs(v[0]));
      EXPECT_LE(v[1], v[0] + slack) << "near field";
      EXPECT_LE(v[2], v[0] + slack) << "far field";
      if (v[0] < 0.2f) {
        ++nearSurface;
        EXPECT_EQ(v[1], v[0]) << "near field close to a surface";
        EXPECT_EQ(v[2], v[0]) << "far field close to a surface";
      }
      const int flags = static_cast<int>(v[3]);
      nearUsed += flags & 1;
      farUsed += (flags >> 1) & 1;
    }
    // The cheaper fields stand in for a good share of the points, some of them close to
    // a surface, so the checks mean something.
    EXPECT_GT(nearUsed, static_cast<int>(points.size()) / 4);
    EXPECT_GT(farUsed, static_cast<int>(points.size()) / 8);
    EXPECT_GT(nearSurface, 20);
  }
}

// The free wheel's box (FreeWheelSpan, InFreeWheel) is taken in the wheel's turned frame
// and fits it closely: every point where the wheel's bound is below the margin, and so
// the near field may differ from the whole field, must lie in the box and within the
// span of every ray through it. Points on a grid around the wheel; rays from the wheel's
// front, side and above.
TEST_F(CanyonField, EveryPointWhereTheFreeWheelMayBeNearLiesInItsSpan) {
  std::vector<Vec4> points;
  for (int i = -10; i <= 10; ++i)
    for (int j = -10; j <= 10; ++j)
      for (int k = -10; k <= 10; ++k)
        points.push_back({3.0f + 0.07f * i, 0.25f + 0.07f * j, 2.0f + 0.07f * k, 0.0f});
  const std::vector<Uniform> pose = cannonPose(0.5f);
  const std::string prelude =
      "vec4 check(vec3 p) {\n"
      "    bool near = WheelBound(uWheelRot * (p - uWheelPos)) < boundMargin;\n"
      "    float missed = near && !InFreeWheel(p, boundMargin) ? 1.0 : 0.0;\n"
      "    vec3 origins[3] = vec3[3](vec3(6.0, 1.0, 9.0), vec3(9.0, 0.5, 2.0), vec3(3.2, 6.0, 2.3));\n"
      "    for (int o = 0; o < 3; o++) {\n"
      "        float t = length(p - origins[o]);\n"
      "        Ray r = Ray(origins[o], (p - origins[o]) / t);\n"
      "        vec2 span = FreeWheelSpan(r, boundMargin);\n"
      "        bool inSpans = t >= span.x && t <= span.y;\n"
      "        if (near && !inSpans) missed += 1.0;\n"
      "    }\n"
      "    return vec4(float(near), missed, InFreeWheel(p, boundMargin) ? 1.0 : 0.0, 0.0);\n"
      "}\n";
  const Image out = evaluate("check(p)", points, pose, prelude);
  int near = 0, inBox = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Vec4 v = out.at(static_cast<int>(i));
    SCOPED_TRACE(testing::Message() << "at " << points[i][0] << ", " << points[i][1] << ", " << points[i][2]);
    EXPECT_EQ(v[1], 0.0f) << "outside the box or a ray's span where the wheel's bound is below the margin";
    near += static_cast<int>(v[0]);
    inBox += static_cast<int>(v[2]);
  }
  // The grid reaches past the box on every side, and the box is tighter than the cube
  // about the wheel's centre that holds every turn of it.
  EXPECT_GT(near, 500);
  EXPECT_LT(inBox, static_cast<int>(points.size()) / 4);
}

// The set's shadow rays take longer steps (1.8 times the field) where they are well clear
// of surfaces, and each sample checks that its radius and the last one's cover the step
// between them, going back to the plain step where they do not. Driven along one ray by
// fields of the distance t (each changes by at most the change of t): an open climb away
// from the surface, a sheet across the ray, and a ridge the ray passes close to, at
// distances from 0.5 to 33. The longer steps must find what the plain march finds (the
// same contact, the visibility within 0.05: their samples lie elsewhere in the penumbra)
// and take fewer samples on the open climb.
struct RelaxedShadowCase {
  const char* what;
  float kind;
};

const RelaxedShadowCase kRelaxedShadowCases[] = {
    {"open climb", 0.0f},
    {"sheet 0.01 thick across the ray", 1.0f},
    {"ridge passed 0.02 away", 2.0f},
};

TEST_F(CanyonField, LongerShadowStepsFindWhatThePlainMarchFinds) {
  std::vector<Vec4> points;
  for (const RelaxedShadowCase& c : kRelaxedShadowCases)
    for (float at : {0.5f, 1.3f, 2.7f, 6.0f, 15.0f, 33.0f}) points.push_back({c.kind, at, 0.0f, 0.0f});
  const std::string prelude =
      "float alongRay(float t, vec3 p) {\n"
      "    float climb = 0.6 * t;\n"
      "    if (p.x == 1.0) return min(climb, abs(t - p.y) - 0.01);\n"
      "    if (p.x == 2.0) return min(climb, 0.02 + 0.5 * abs(t - p.y));\n"
      "    return climb;\n"
      "}\n"
      "vec4 check(vec3 p) {\n"
      "    RelaxedShadowMarch m = RelaxedShadowMarch(0.1, 1.0, 0, false, 0.1, 1e9, 1e9);\n"
      "    for (; !m.done && m.i < 40; m.i++) ShadowStep(m, alongRay(m.t, p));\n"
      "    ShadowMarch plain = ShadowMarch(0.1, 1.0, 0, false);\n"
      "    for (; !plain.done && plain.i < 40; plain.i++) ShadowStep(plain, alongRay(plain.t, p));\n"
      "    return vec4(m.visibility, plain.visibility, float(m.i), float(plain.i));\n"
      "}\n";
  const Image out = evaluate("check(p)", points, {}, prelude);
  for (std::size_t i = 0; i < points.size(); ++i) {
    SCOPED_TRACE(testing::Message() << kRelaxedShadowCases[i / 6].what << " at " << points[i][1]);
    const Vec4 v = out.at(static_cast<int>(i));
    EXPECT_EQ(v[0] == 0.0f, v[1] == 0.0f) << "contact: longer steps " << v[0] << ", plain " << v[1];
    EXPECT_NEAR(v[0], v[1], 0.05f);
    if (points[i][0] == 0.0f) {
      EXPECT_LT(v[2], v[3]) << "samples";
    }
  }
}

// The hit work and the occlusion probes take the near field about a point where
// NearFieldHolds says every part's bound stays above `above` within `reach`: at every
// point of that ball the near field must then give the whole field's value wherever that
// is below `above`, and at least `above` where it is not. Each point is checked at its
// centre and 26 points on the ball's surface, with two reaches.
TEST_F(CanyonField, WhereTheNearFieldHoldsAboutAPointItIsTheWholeFieldThere) {
  std::vector<Vec4> points;
  for (float x : {-9.0f, -5.0f, -3.0f, -2.0f, -1.0f, 0.5f, 2.0f, 2.9f, 3.1f, 3.4f, 6.0f})
    for (float y : {-0.5f, 0.2f, 1.0f, 2.0f, 3.05f, 4.5f, 7.0f, 11.0f})
      for (float z : {-15.0f, -9.0f, -5.0f, -4.0f, -2.5f, 0.0f, 1.9f, 2.1f, 2.4f, 5.0f})
        points.push_back({x, y, z, 0.0f});
  const std::vector<Uniform> pose = cannonPose(0.5f);
  // The hit work's reach, where it holds about most points, and the probes' (with a
  // bound's margin of twice as much it holds only about points farther out).
  const struct {
    float reach;
    int fewestHolding;
  } kReaches[] = {{0.25f, static_cast<int>(points.size()) / 4}, {3.0f, 5}};
  for (const auto [reach, fewestHolding] : kReaches) {
    SCOPED_TRACE(testing::Message() << "reach " << reach);
    const std::string prelude =
        "vec4 check(vec3 p) {\n"
        "    const float reach = " + std::to_string(reach) + ", above = reach;\n"
        "    if (!NearFieldHolds(p, reach, above)) return vec4(0.0);\n"
        "    float wrong = 0.0;\n"
        "    for (int k = 0; k < 27; k++) {\n"
        "        vec3 g = vec3(k % 3, k / 3 % 3, k / 9) - 1.0;\n"
        "        vec3 q = p + (k == 13 ? vec3(0.0) : reach * normalize(g));\n"
        "        float whole = fField(q), near = fFieldNear(q);\n"
        "        if (whole < above ? near != whole : near < above) wrong += 1.0;\n"
        "    }\n"
        "    return vec4(1.0, wrong, 0.0, 0.0);\n"
        "}\n";
    const Image out = evaluate("check(p)", points, pose, prelude);
    int holds = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "at " << points[i][0] << ", " << points[i][1] << ", " << points[i][2]);
      holds += static_cast<int>(out.at(static_cast<int>(i))[0]);
      EXPECT_EQ(out.at(static_cast<int>(i))[1], 0.0f) << "points where the near field is not the whole field";
    }
    // It holds about enough of the points for the check to mean something, and not all.
    EXPECT_GE(holds, fewestHolding);
    EXPECT_LT(holds, static_cast<int>(points.size()));
  }
}

// The hit work takes the near field where HitNearFieldHolds says so for the ray's point at
// its end and the reach of the work's points about it, which grows with the distance (a
// pixel's width). The field there is on a surface, so at the work's points it is below
// the field at the centre plus the reach, with half as much again for the ground relief,
// which rises faster than the distance: wherever the whole field is below that, the near
// field must give its value and record. Rays at the cannon, its base and the free
// wheel end on surfaces, and each end is checked at 27 points of the ball for each reach.
TEST_F(CanyonField, TheHitWorksNearFieldIsTheWholeFieldAtEveryPointItReaches) {
  std::vector<Vec4> points;
  for (float x : {-8.0f, -5.0f, -3.0f, -2.0f, -1.0f, 0.5f, 2.0f, 3.0f, 6.0f})
    for (float y : {0.0f, 1.0f, 2.5f, 4.0f})
      for (float z : {-10.0f, -6.0f, -4.0f, -2.0f, 0.0f, 2.0f}) points.push_back({x, y, z, 0.0f});
  const float reaches[] = {0.05f, 0.2f, 0.6f, 1.5f, 4.0f};
  std::string reachList;
  for (float reach : reaches) reachList += (reachList.empty() ? "" : ", ") + std::to_string(reach);
  std::vector<Uniform> pose = cannonPose(0.5f);
  pose.push_back({"uFovBias", {0.4f}});
  int rays = 0, ended = 0, holding = 0, wideHolding = 0;
  for (const char* origin : {"vec3(6.0, 1.0, 9.0)", "vec3(-20.0, 14.0, 20.0)", "vec3(-2.0, 0.5, 25.0)",
                             "vec3(1.0, 2.9, -12.0)", "vec3(3.2, 0.6, 4.0)"}) {
    SCOPED_TRACE(origin);
    const std::string prelude =
        "vec4 check(vec3 p) {\n"
        "    vec3 origin = " + std::string(origin) + ";\n"
        "    Ray r = Ray(origin, normalize(p - origin));\n"
        "    float tolerance = HitTolerance();\n"
        "    March march = CameraMarch(r, STEPS, NEAR, FAR, tolerance);\n"
        "    if (!MarchOnSurface(march, tolerance)) return vec4(0.0);\n"
        "    vec3 centre = r.a + r.b * march.bestT;\n"
        "    float atCentre = abs(fField(centre));\n"
        "    const float reaches[" + std::to_string(std::size(reaches)) + "] = float[](" + reachList + ");\n"
        "    float holds = 0.0, wide = 0.0, wrong = 0.0;\n"
        "    for (int j = 0; j < reaches.length(); j++) {\n"
        "        float reach = reaches[j];\n"
        "        if (!HitNearFieldHolds(r, march.bestT, reach)) continue;\n"
        "        holds += 1.0;\n"
        "        if (reach > boundMargin) wide += 1.0;\n"
        "        for (int k = 0; k < 27; k++) {\n"
        "            vec3 g = vec3(k % 3, k / 3 % 3, k / 9) - 1.0;\n"
        "            vec3 q = centre + (k == 13 ? vec3(0.0) : reach * normalize(g));\n"
        "            vec4 m, n;\n"
        "            float whole = fField(q, m), near = fFieldNear(q, n);\n"
        "            if (whole < atCentre + 1.5 * reach && (near != whole || m != n)) wrong += 1.0;\n"
        "        }\n"
        "    }\n"
        "    return vec4(1.0, holds, wide, wrong);\n"
        "}\n";
    const Image out = evaluate("check(p)", points, pose, prelude);
    rays += static_cast<int>(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
      const Vec4 v = out.at(static_cast<int>(i));
      SCOPED_TRACE(testing::Message() << "toward " << points[i][0] << ", " << points[i][1] << ", " << points[i][2]);
      ended += static_cast<int>(v[0]);
      holding += static_cast<int>(v[1]);
      wideHolding += static_cast<int>(v[2]);
      EXPECT_EQ(v[3], 0.0f) << "points where the near field is not the whole field";
    }
  }
  // Most rays end on a surface; the near field holds about many of their ends, also with
  // reaches past the margin, and not about all.
  EXPECT_GT(ended, rays / 2);
  EXPECT_GT(holding, ended);
  EXPECT_GT(wideHolding, ended / 2);
  EXPECT_LT(holding, ended * static_cast<int>(std::size(reaches)) * 9 / 10);
}

// Outside the inner span of MarchSpans a camera ray's march takes the terrain (and inside
// the outer span the cannon's base) and stands in for the other parts by the ray distance
// ahead to where they may come near (MARCH_AHEAD); past MarchEnd, where a ray that would
// run out of steps marches on, the terrain alone. Each point is a sample of the ray from
// the origin through it. No surface may lie along the ray within that field's value ahead
// of it, nor any part's but the terrain's and the base's within an over-relaxed step of it
// where the stand-in is the smallest term (the march steps back from those two as it
// always did), and close to a surface it must give the whole field's value.
TEST_F(CanyonField, CameraRaysLookingAheadPassNoSurfaceAndAgreeNearSurfaces) {
  std::vector<Vec4> points;
  for (float x : {-12.0f, -6.0f, -3.0f, -2.0f, -1.0f, 0.5f, 2.0f, 2.9f, 3.1f, 6.0f, 14.0f})
    for (float y : {0.0f, 0.3f, 1.0f, 2.0f, 3.1f, 4.5f, 7.0f, 11.0f, 16.0f})
      for (float z : {-24.0f, -12.0f, -8.0f, -5.0f, -4.0f, -2.5f, 0.0f, 1.9f, 2.1f, 5.0f, 12.0f})
        points.push_back({x, y, z, 0.0f});
  // The cannon in its bowl, and raised so that its base stands clear of the ground.
  struct View {
    const char* origin;
    float lowered;  // uCannonOffsetY
  };
  for (const View& view : {View{"vec3(6.0, 1.0, 9.0)", 0.5f}, View{"vec3(-20.0, 14.0, 20.0)", 0.5f},
                           View{"vec3(-2.0, 0.5, 25.0)", 0.5f}, View{"vec3(1.0, 2.9, -12.0)", 0.5f},
                           View{"vec3(6.0, 4.0, 9.0)", -3.0f}, View{"vec3(-12.0, 3.5, -14.0)", -3.0f}}) {
    const char* origin = view.origin;
    SCOPED_TRACE(testing::Message() << origin << ", cannon lowered by " << view.lowered);
    const std::vector<Uniform> pose = cannonPose(view.lowered);
    const std::string prelude = alongRayFromPrelude(origin,
        "    float whole = fField(p);\n"
        "    bool past = t >= MarchEnd(r, s, 0.0005);\n"
        "    if (whole <= 0.0 || (t >= s.y && t <= s.z && !past)) return vec4(0.0);\n"
        "    float ahead = past ? 1e9 : t < s.x ? s.x - t : t < s.y ? s.y - t : 1e9;\n"
        "    bool outer = t >= s.x && t < s.w && !past;\n"
        "    float v = outer ? fFieldBaseAhead(p, ahead) : fFieldAhead(p, ahead);\n"
        "    bool standIn = v == PartsAhead(ahead);\n"
        "    float reach = (standIn ? marchOverRelaxation : 1.0) * v;\n"
        "    float passed = 0.0;\n"
        "    vec4 m;\n"
        "    for (int i = 1; i <= 200; i++) {\n"
        "        float u = reach * float(i) / 200.0;\n"
        "        vec3 q = r.a + r.b * (t + u), e, d;\n"
        "        CannonFrames(q, e, d);\n"
        "        float w = fField(q), own = min(fTerrain(q, m), CannonBase(e, d) / 1.5);\n"
        "        if (w <= 0.0 && (u <= v || w < own)) passed = 1.0;\n"
        "    }\n"
        "    return vec4(1.0 + float(standIn), passed, whole, v);\n");
    const Image out = evaluate("check(p)", points, pose, prelude);
    int sampled = 0, stoodIn = 0, nearSurface = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const Vec4 v = out.at(static_cast<int>(i));
      if (v[0] == 0.0f) continue;
      SCOPED_TRACE(testing::Message() << "at " << points[i][0] << ", " << points[i][1] << ", " << points[i][2]);
      ++sampled;
      stoodIn += v[0] > 1.0f;
      EXPECT_EQ(v[1], 0.0f) << "a surface within " << v[3] << (v[0] > 1.0f ? " (the parts' stand-in)" : "");
      if (v[2] < 0.2f) {
        ++nearSurface;
        EXPECT_NEAR(v[3], v[2], 1e-5f) << "close to a surface";
      }
    }
    // Most samples take these fields, the stand-in decides many, and some lie close to a
    // surface, so the checks mean something.
    EXPECT_GT(sampled, static_cast<int>(points.size()) / 2);
    EXPECT_GT(stoodIn, 20);
    EXPECT_GT(nearSurface, 5);
  }
}

// Past MarchEnd a camera ray can hit nothing (the field stays above the hit tolerance at
// every distance), and past ShadowEnd a shadow ray's visibility can drop no further (64
// times the field over the distance stays at least 1 up to the shadow's reach of 40).
// Each point gives a ray's direction from the origin; the ray is sampled densely past
// both ends, and the smallest margins are checked. The cannon stands in its bowl, and
// raised so far that its base clears the plateau.
TEST_F(CanyonField, NothingIsHitOrShadesPastTheEndBounds) {
  std::vector<Vec4> points;
  for (float x : {-40.0f, -12.0f, -6.0f, -3.0f, -2.0f, -1.0f, 1.0f, 3.0f, 12.0f, 40.0f})
    for (float y : {-0.5f, 1.0f, 3.05f, 6.0f, 9.0f, 12.0f, 15.0f, 30.0f})
      for (float z : {-60.0f, -12.0f, -8.0f, -4.0f, -2.0f, 0.0f, 2.0f, 5.0f, 20.0f}) points.push_back({x, y, z, 0.0f});
  struct View {
    const char* origin;
    float lowered;  // uCannonOffsetY
  };
  for (const View& view : {View{"vec3(6.0, 1.0, 9.0)", 0.5f}, View{"vec3(-20.0, 14.0, 20.0)", 0.5f},
                           View{"vec3(-2.0, 0.5, 25.0)", 0.5f}, View{"vec3(2.8, 0.2, 2.2)", 0.5f},
                           View{"vec3(1.0, 2.9, -12.0)", 0.5f}, View{"vec3(6.0, 1.0, 9.0)", -9.0f},
                           View{"vec3(12.0, 6.0, 8.0)", -9.0f}}) {
    const char* origin = view.origin;
    SCOPED_TRACE(testing::Message() << origin << ", cannon lowered by " << view.lowered);
    const std::vector<Uniform> pose = cannonPose(view.lowered);
    const std::string prelude = std::string("vec4 ends(vec3 p) {\n    vec3 origin = ") + origin +
                                ";\n"
                                "    Ray r = Ray(origin, normalize(p - origin));\n"
                                "    vec4 spans = MarchSpans(r);\n"
                                "    float marchEnd = MarchEnd(r, spans, 0.0005), shadowEnd = ShadowEnd(r, spans);\n"
                                "    float hit = 1e9, shade = 1e9;\n"
                                "    for (int i = 0; i < 3000; i++) {\n"
                                "        float t = marchEnd + 0.05 * float(i);\n"
                                "        if (t < 150.0) hit = min(hit, fField(r.a + r.b * t) - 0.0005 * t);\n"
                                "        t = shadowEnd + 0.02 * float(i);\n"
                                "        if (t <= 40.0) shade = min(shade, 64.0 * fField(r.a + r.b * t) / t - 1.0);\n"
                                "    }\n"
                                "    return vec4(hit, shade, marchEnd, shadowEnd);\n"
                                "}\n";
    const Image out = evaluate("ends(p)", points, pose, prelude);
    int endedMarches = 0, endedShadows = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const Vec4 v = out.at(static_cast<int>(i));
      SCOPED_TRACE(testing::Message() << "toward " << points[i][0] << ", " << points[i][1] << ", " << points[i][2]);
      EXPECT_GT(v[0], 0.0f) << "a surface past the march's end at " << v[2];
      EXPECT_GE(v[1], 0.0f) << "a shade past the shadow's end at " << v[3];
      endedMarches += v[2] < 150.0f;
      endedShadows += v[3] < 40.0f;
    }
    // Many rays end early, so the checks mean something.
    EXPECT_GT(endedMarches, static_cast<int>(points.size()) / 10);
    EXPECT_GT(endedShadows, static_cast<int>(points.size()) / 10);
  }
}

struct TerrainCase {
  const char* what;
  Vec4 point;
  float distance;
  float tolerance;
};

const TerrainCase kTerrainCases[] = {
    // Far outside the valley and the crater the ground is the plateau at height 3.
    {"on the plateau", {60.0f, 3.0f, 0.0f, 0}, 0.0f, 1e-3f},
    {"two above the plateau", {60.0f, 5.0f, 0.0f, 0}, 2.0f, 1e-3f},
    {"well above the plateau: no texture relief, plain distance", {60.0f, 14.0f, 0.0f, 0}, 11.0f, 1e-3f},
    // The crater bowl's floor at the origin lies at height 0.
    {"crater floor", {0.0f, 0.0f, 0.0f, 0}, 0.0f, 0.05f},
    {"above the crater floor", {0.0f, 1.0f, 0.0f, 0}, 1.0f, 0.05f},
};

using CanyonTerrain = gltest::GlTest;

TEST_F(CanyonTerrain, PlateauIsFlatAtThreeAndTheBowlFloorAtZero) {
  std::vector<Vec4> points;
  for (const TerrainCase& c : kTerrainCases) points.push_back(c.point);
  const Image out = evaluate("vec4(fTerrain(p, m), m.w, 0.0, 0.0)", points);
  for (std::size_t i = 0; i < points.size(); ++i) {
    SCOPED_TRACE(kTerrainCases[i].what);
    EXPECT_NEAR(out.at(static_cast<int>(i))[0], kTerrainCases[i].distance, kTerrainCases[i].tolerance);
    EXPECT_EQ(out.at(static_cast<int>(i))[1], 3.0f);
  }
}

// The definition in `text` that starts with `signature`, through its closing brace.
std::string functionSource(const std::string& text, const std::string& signature) {
  const std::size_t start = text.find(signature);
  if (start == std::string::npos) return "";
  int depth = 0;
  for (std::size_t i = text.find('{', start); i < text.size(); ++i) {
    if (text[i] == '{') ++depth;
    if (text[i] == '}' && --depth == 0) return text.substr(start, i + 1 - start);
  }
  return "";
}

std::string replacedEverywhere(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The terrain's own source with the library's value noise in place of its own, as
// TerrainWithLibraryNoise: the field the terrain must keep giving, whatever its shape.
std::string terrainWithLibraryNoise() {
  const std::string terrain = functionSource(render::textOf(render::text::SceneBField), "float fTerrain(");
  return replacedEverywhere(replacedEverywhere(terrain, "fTerrain(", "TerrainWithLibraryNoise("), "TerrainNoise(",
                            "snoise(");
}

const char* const kTerrainAgainstLibraryCheck = R"(
vec4 check(vec3 p) {
    vec4 m, n;
    float value = fTerrain(p, m);
    float library = TerrainWithLibraryNoise(p, n);
    return vec4(value - library, m.x - n.x, m.y - n.y, m.w - n.w);
}
)";

struct TerrainRegion {
  const char* what;
  Vec4 low, high;
};

const TerrainRegion kTerrainRegions[] = {
    {"valley floor and crater bowl", {-4.0f, -1.0f, -30.0f, 0}, {4.0f, 0.6f, 30.0f, 0}},
    {"valley walls", {-16.0f, 0.0f, -60.0f, 0}, {16.0f, 3.5f, 60.0f, 0}},
    {"plateau and the relief's fade", {-80.0f, 0.4f, -120.0f, 0}, {80.0f, 9.0f, 120.0f, 0}},
    {"far ground, both ways along the valley", {-400.0f, -2.0f, -1500.0f, 0}, {400.0f, 14.0f, 1500.0f, 0}},
};

// The terrain's noise drops the hash terms that are zero at the lattice's integer points;
// over every region a ray reaches, the field and its record keep their values to float
// rounding. The hash's last product reaches a few thousand, so the compiler's choice of
// where to fuse a multiply-add moves the noise by up to about 1e-3 (the terrain by ten
// times that); a wrong term moves it by a good part of its range.
TEST_F(CanyonTerrain, TerrainKeepsTheLibraryNoisesFieldEverywhere) {
  const std::string reference = terrainWithLibraryNoise();
  ASSERT_NE(reference.find("snoise("), std::string::npos) << "no terrain noise in:\n" << reference;
  const std::string prelude = reference + "\n" + kTerrainAgainstLibraryCheck;
  constexpr int kSteps = 11;
  for (const TerrainRegion& region : kTerrainRegions) {
    SCOPED_TRACE(region.what);
    std::vector<Vec4> points;
    for (int i = 0; i < kSteps; ++i)
      for (int j = 0; j < kSteps; ++j)
        for (int k = 0; k < 4 * kSteps; ++k) {
          const float u = i / (kSteps - 1.0f), v = j / (kSteps - 1.0f), w = k / (4 * kSteps - 1.0f);
          points.push_back({region.low[0] + u * (region.high[0] - region.low[0]),
                            region.low[1] + v * (region.high[1] - region.low[1]),
                            region.low[2] + w * (region.high[2] - region.low[2]) + 0.37f * u, 0});
        }
    const Image out = evaluate("check(p)", points, {}, prelude);
    float worst = 0.0f;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const Vec4 d = out.at(static_cast<int>(i));
      worst = std::max({worst, std::abs(d[0]), std::abs(d[1]), std::abs(d[2]), std::abs(d[3])});
    }
    EXPECT_LT(worst, 2e-2f);
  }
}

// The terrain's noise against the library's over the lattice sizes it claims, to the
// hash's float rounding (see above; the noise spans 0 to 1).
TEST_F(CanyonTerrain, TerrainNoiseIsTheLibraryValueNoise) {
  std::vector<Vec4> points;
  for (float v = -16000.0f; v <= 16000.0f; v += 61.3f) points.push_back({v, v * 0.0173f, 0.0f, 0});
  const Image out = evaluate("vec4(TerrainNoise(p.x) - snoise(p.x), TerrainNoise(p.y) - snoise(p.y), 0.0, 0.0)", points);
  for (std::size_t i = 0; i < points.size(); ++i) {
    SCOPED_TRACE(points[i][0]);
    EXPECT_NEAR(out.at(static_cast<int>(i))[0], 0.0f, 2e-3f);
    EXPECT_NEAR(out.at(static_cast<int>(i))[1], 0.0f, 2e-3f);
  }
}


// The generated ground detail at its own size: these are its very texels.
constexpr int kDetailSize = 2048;

Image groundDetail() {
  const gltest::Program program = gltest::compile(gltest::joinTexts({0, 1, 2, 9}));
  EXPECT_TRUE(program.linked) << program.log;
  return gltest::draw(program, kDetailSize, kDetailSize);
}

// Runs `body` once per ray of `rays` (pairs of origin and direction) over the ground
// detail `detail`: the body reads the ray as r and writes oc.
Image drawAlongRays(const std::string& body, const std::vector<Vec4>& rays, const Image& detail,
                    const std::vector<Uniform>& uniforms) {
  const std::string main =
      "void main() {\n"
      "    int i = 2 * int(gl_FragCoord.x);\n"
      "    Ray r = Ray(texelFetch(uImages[3], ivec2(i, 0), 0).xyz, texelFetch(uImages[3], ivec2(i + 1, 0), 0).xyz);\n" +
      body + "}\n";
  const gltest::Program program = sceneProgram(main);
  const Image zeros(4, 4);
  return gltest::draw(program, static_cast<int>(rays.size()) / 2, 1,
                      {{zeros, true}, {detail, true}, {zeros, true}, {Image::row(rays), false, true}}, uniforms);
}

// The ground detail's relief (x) is added to the plateau's field, so where it is negative
// it raises hills above height 3. The march's end bounds take the terrain as never higher
// than the plateau plus reliefRise: no texel of the generated texture may go below
// -reliefRise (the filtered texture stays within its texels).
TEST_F(CanyonTerrain, GroundReliefRaisesThePlateauByNoMoreThanItsBound) {
  constexpr int kSize = kDetailSize;
  const Image detail = groundDetail();
  float lowest = 0.0f;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) lowest = std::min(lowest, detail.at(x, y)[0]);
  const float rise = evaluate("vec4(reliefRise)", {{0, 0, 0, 0}}).at(0)[0];
  EXPECT_GE(lowest, -rise) << "lowest " << lowest;
  EXPECT_LT(lowest, -0.5f * rise) << "the bound is far from the relief's reach";
}

// The lowest relief the filtered texture gives anywhere along the ground from xz to
// xz + run (world units; texture coordinates are xz / 200, repeating): the lowest texel
// of every bilinear footprint along the stretch.
float lowestReliefAlong(const Image& detail, float x, float z, float runX, float runZ) {
  const float texels = static_cast<float>(kDetailSize) / 200.0f;
  const int samples = 4 * static_cast<int>(std::ceil(std::max(std::abs(runX), std::abs(runZ)) * texels)) + 1;
  float lowest = 1e9f;
  for (int i = 0; i <= samples; ++i) {
    const float f = static_cast<float>(i) / static_cast<float>(samples);
    const int u = static_cast<int>(std::floor((x + f * runX) * texels - 0.5f));
    const int v = static_cast<int>(std::floor((z + f * runZ) * texels - 0.5f));
    for (int dv = 0; dv < 2; ++dv)
      for (int du = 0; du < 2; ++du) {
        const int tu = ((u + du) % kDetailSize + kDetailSize) % kDetailSize;
        const int tv = ((v + dv) % kDetailSize + kDetailSize) % kDetailSize;
        lowest = std::min(lowest, detail.at(tu, tv)[0]);
      }
  }
  return lowest;
}

// A shadow ray ends once it clears the hills the relief can raise along the stretch of
// ground it crosses (ReliefRiseAlong, from the billows' cells): the texture must never
// rise higher anywhere along such a stretch, whatever its start (also across the
// texture's repeat) and direction.
TEST_F(CanyonTerrain, ReliefAlongAStretchOfGroundStaysWithinItsBound) {
  const Image detail = groundDetail();
  std::vector<Vec4> stretches;
  for (int i = 0; i < 24; ++i)
    for (int j = 0; j < 24; ++j)
      for (const float length : {0.0f, 3.0f, 8.0f, 16.0f})
        for (int d = 0; d < 3; ++d) {
          const float angle = 0.7f * static_cast<float>(d) + 0.3f * static_cast<float>(i + j);
          const float x = -200.0f + 17.3f * static_cast<float>(i), z = -60.0f + 11.1f * static_cast<float>(j);
          stretches.push_back({x, z, length * std::cos(angle), length * std::sin(angle)});
        }
  const std::string main =
      "void main() { vec4 q = texelFetch(uImages[3], ivec2(gl_FragCoord.xy), 0); "
      "oc = vec4(ReliefRiseAlong(q.xy, q.zw), reliefRise, 0.0, 0.0); }\n";
  const gltest::Program program = sceneProgram(main);
  const Image zeros(4, 4);
  const Image out = gltest::draw(program, static_cast<int>(stretches.size()), 1,
                                 {{zeros, true}, {zeros, true}, {zeros, true}, {Image::row(stretches), false, true}});
  int low = 0;
  for (std::size_t i = 0; i < stretches.size(); ++i) {
    const Vec4 s = stretches[i];
    const Vec4 v = out.at(static_cast<int>(i));
    const float lowest = lowestReliefAlong(detail, s[0], s[1], s[2], s[3]);
    EXPECT_GE(lowest, -v[0]) << "from " << s[0] << ", " << s[1] << " along " << s[2] << ", " << s[3];
    EXPECT_LE(v[0], v[1]);
    low += v[0] < 0.5f * v[1];
  }
  // Most stretches get a bound well under the global one, so the check means something.
  EXPECT_GT(low, static_cast<int>(stretches.size()) / 2);
}

// Outside the cannon's outer span a camera ray jumps over the stretch MarchClearAhead
// says is clear: at every point of it the whole field, with the real ground detail, must
// stay at least the clearance the march asks for (above its hit tolerance). Rays from low
// cameras over the plateau (where the jumps matter) and from one above the crater rim
// start at a series of distances; each jump is sampled densely.
TEST_F(CanyonTerrain, CameraRaysJumpOnlyOverStretchesClearOfEverySurface) {
  const Image detail = groundDetail();
  std::vector<Vec4> rays;
  for (const Vec4 origin : {Vec4{14.0f, 5.5f, 9.0f, 0}, Vec4{-40.0f, 4.2f, 30.0f, 0}, Vec4{60.0f, 7.0f, -80.0f, 0},
                            Vec4{-20.0f, 14.0f, 20.0f, 0}})
    for (int yaw = 0; yaw < 16; ++yaw)
      for (const float pitch : {-0.3f, -0.1f, -0.04f, -0.015f, 0.0f, 0.02f}) {
        const float angle = 0.39f * static_cast<float>(yaw);
        rays.push_back(origin);
        rays.push_back({std::cos(angle) * std::cos(pitch), std::sin(pitch), std::sin(angle) * std::cos(pitch), 0});
      }
  const std::string body =
      "    const float clearance = 0.0005 * 300.0;\n"
      "    vec4 spans = MarchSpans(r);\n"
      "    float lowest = 1e9, jumped = 0.0;\n"
      "    for (int k = 0; k < 40; k++) {\n"
      "        float t = 7.3 * float(k);\n"
      "        if (t >= spans.x && t <= spans.w) continue;\n"
      "        float ahead = MarchClearAhead(r, t, clearance);\n"
      "        if (t < spans.x) ahead = min(ahead, spans.x - t);\n"
      "        jumped += ahead;\n"
      "        for (int j = 0; j <= 100; j++) {\n"
      "            float u = t + ahead * float(j) / 100.0;\n"
      "            if (u < 300.0 && ahead > 0.0) lowest = min(lowest, fField(r.a + r.b * u) - clearance);\n"
      "        }\n"
      "    }\n"
      "    oc = vec4(lowest, jumped, 0.0, 0.0);\n";
  const int count = static_cast<int>(rays.size()) / 2;
  const Image out = drawAlongRays(body, rays, detail, cannonPose(0.5f));
  float jumpedInAll = 0.0f;
  for (int i = 0; i < count; ++i) {
    const Vec4 o = rays[2 * i], d = rays[2 * i + 1];
    SCOPED_TRACE(testing::Message() << "from " << o[0] << ", " << o[1] << ", " << o[2] << " along " << d[0] << ", "
                                    << d[1] << ", " << d[2]);
    EXPECT_GE(out.at(i)[0], 0.0f) << "a surface within a jump";
    jumpedInAll += out.at(i)[1];
  }
  // The jumps cover a good share of the rays (more than 2 of at most about 17 per start),
  // so the check means something.
  EXPECT_GT(jumpedInAll, 2.0f * 40.0f * static_cast<float>(count));
}

// The hit work's first refinement takes the camera march's field at its best candidate
// where the march ended on a surface (MarchOnSurface): there the march's fields must give
// the whole field's very value. Rays from low cameras over the plateau and the crater
// (ground and relief, with the real ground detail) and from cameras facing the cannon
// and the free wheel (parts in the inner span, the base, both ends of the spans).
TEST_F(CanyonTerrain, CameraMarchEndsOnSurfacesWithTheWholeFieldsValue) {
  const Image detail = groundDetail();
  std::vector<Vec4> rays;
  const auto addRay = [&rays](const Vec4& origin, float x, float y, float z) {
    const float length = std::sqrt(x * x + y * y + z * z);
    rays.push_back(origin);
    rays.push_back({x / length, y / length, z / length, 0});
  };
  for (const Vec4 origin : {Vec4{14.0f, 5.5f, 9.0f, 0}, Vec4{-40.0f, 4.2f, 30.0f, 0}, Vec4{60.0f, 7.0f, -80.0f, 0},
                            Vec4{6.0f, 1.0f, 9.0f, 0}})
    for (int yaw = 0; yaw < 16; ++yaw)
      for (const float pitch : {-0.5f, -0.2f, -0.08f, -0.03f, -0.01f, 0.0f, 0.05f}) {
        const float angle = 0.39f * static_cast<float>(yaw);
        addRay(origin, std::cos(angle) * std::cos(pitch), std::sin(pitch), std::sin(angle) * std::cos(pitch));
      }
  // Toward the cannon (about its pivot) and the free wheel.
  for (const Vec4 origin : {Vec4{6.0f, 1.0f, 9.0f, 0}, Vec4{-20.0f, 14.0f, 20.0f, 0}, Vec4{-2.0f, 0.5f, 25.0f, 0},
                            Vec4{1.0f, 2.9f, -12.0f, 0}})
    for (int i = -3; i <= 3; ++i)
      for (int j = -2; j <= 3; ++j) {
        addRay(origin, -2.0f + 1.5f * static_cast<float>(i) - origin[0], 3.0f + 1.2f * static_cast<float>(j) - origin[1],
               -4.0f - origin[2]);
        addRay(origin, 3.0f + 0.04f * static_cast<float>(i) - origin[0], 0.25f + 0.04f * static_cast<float>(j) - origin[1],
               2.0f - origin[2]);
      }
  const std::string body =
      "    float tolerance = HitTolerance();\n"
      "    March m = CameraMarch(r, STEPS, NEAR, FAR, tolerance);\n"
      "    oc = vec4(MarchOnSurface(m, tolerance) ? 1.0 : 0.0, m.bestValue, fField(r.a + r.b * m.bestT), m.t);\n";
  std::vector<Uniform> uniforms = cannonPose(0.5f);
  uniforms.push_back({"uFovBias", {0.4f}});
  const int count = static_cast<int>(rays.size()) / 2;
  const Image out = drawAlongRays(body, rays, detail, uniforms);
  int onSurface = 0, farOnes = 0;
  for (int i = 0; i < count; ++i) {
    const Vec4 o = rays[2 * i], d = rays[2 * i + 1];
    SCOPED_TRACE(testing::Message() << "from " << o[0] << ", " << o[1] << ", " << o[2] << " along " << d[0] << ", "
                                    << d[1] << ", " << d[2]);
    const Vec4 v = out.at(i);
    if (v[0] > 0.0f) {
      ++onSurface;
      farOnes += v[3] > 30.0f;
      EXPECT_EQ(v[1], v[2]) << "the march's field at its end, " << v[3] << " along the ray";
    }
  }
  // Most rays end on a surface, some far over the plateau, and some miss.
  EXPECT_GT(onSurface, count / 2);
  EXPECT_GT(farOnes, 20);
  EXPECT_LT(onSurface, count);
}

// The emission of a steep canyon wall at height 1.1 facing +x (no moss: the detail texture is zero).
const char* kWallEmission =
    "vec4(GetMaterial(Hit(Ray(vec3(-5.0, 1.1, 0.3), vec3(1.0, 0.0, 0.0)), p, vec3(-1.0, 0.0, 0.0), "
    "vec4(0.0, 0.0, 0.0, 3.0), 5.0)).b, 0.0)";

using CanyonMaterials = gltest::GlTest;

TEST_F(CanyonMaterials, StrataArePinkUnlessTheCreditColourIsExactlyOne) {
  // Points along the wall's height until some band glows.
  std::vector<Vec4> points;
  for (int i = 0; i < 64; ++i) points.push_back({0.0f, 0.01f * static_cast<float>(i), 0.3f, 0});
  for (float credit : {0.0f, 0.999f, 2.0f}) {
    SCOPED_TRACE(credit);
    const Image out = evaluate(kWallEmission, points, {{"uCreditColor", {credit}}, {"uBeats", {3.0f}}});
    int glowing = 0;
    for (int i = 0; i < out.width; ++i) {
      const Vec4 e = out.at(i);
      if (e[0] < 1e-4f) continue;
      ++glowing;
      EXPECT_NEAR(e[1] / e[0], 0.5f, 1e-4f);
      EXPECT_NEAR(e[2] / e[0], 1.0f, 1e-4f);
    }
    EXPECT_GT(glowing, 0);
  }
  const Image rainbow = evaluate(kWallEmission, points, {{"uCreditColor", {1.0f}}, {"uBeats", {3.0f}}});
  int notPink = 0;
  for (int i = 0; i < rainbow.width; ++i) {
    const Vec4 e = rainbow.at(i);
    if (e[0] > 1e-4f && std::abs(e[1] / e[0] - 0.5f) > 0.05f) ++notPink;
  }
  EXPECT_GT(notPink, 0);
}

struct MossCase {
  float beats;
  float specular, roughness;
  bool glowAllowed;
};

// Moss at one of its cell points (where a blob always grows with the detail texture at zero).
const MossCase kMossCases[] = {
    {-8.0f, 0.1f, 0.4f, false},
    {0.0f, 0.1f, 0.4f, false},
    {80.0f, 0.3f, 0.2f, true},
    {300.0f, 0.3f, 0.2f, true},
};

TEST_F(CanyonMaterials, MossGrowsGlossyOverTheFirstEightyBeats) {
  const std::string expression =
      "vec4(MossMaterial(W(20.0 * p).yzw / 20.0, mm, mw) ? 1.0 : 0.0, mm.c, mm.d, length(mm.b))";
  const std::string main =
      "void main() { vec3 p = texelFetch(uImages[3], ivec2(gl_FragCoord.xy), 0).xyz; M mm; float mw; oc = " +
      expression + "; }\n";
  const gltest::Program program = sceneProgram(main);
  const Image zeros(4, 4);
  for (const MossCase& c : kMossCases) {
    SCOPED_TRACE(c.beats);
    const Image out = gltest::draw(program, 1, 1,
                                   {{zeros, true}, {zeros, true}, {zeros, true}, {Image::row({{0.31f, 0.07f, 0.5f, 0}}), false, true}},
                                   {{"uBeats", {c.beats}}, {"uSeconds", {c.beats * 60.0f / 124.0f}}});
    const Vec4 v = out.at(0);
    EXPECT_EQ(v[0], 1.0f) << "a cell point carries moss";
    EXPECT_NEAR(v[1], c.specular, 1e-5f);
    EXPECT_NEAR(v[2], c.roughness, 1e-5f);
    if (!c.glowAllowed) {
      EXPECT_EQ(v[3], 0.0f);
    }
  }
}

// The moss's cell noise as the library's hash gives it, cell by cell: what W must keep
// giving.
const char* const kCellNoiseWithLibraryHash = R"(
vec4 CellNoiseWithLibraryHash(vec3 v) {
    vec3 n = floor(v);
    vec3 f = fract(v);
    float m = 8.0;
    vec3 feature = vec3(0.0);
    for (int c = 0; c < 27; c++) {
        vec3 g = vec3(c % 3, c / 3 % 3, c / 9) - 1.0;
        vec3 q = n + g;
        vec3 o = h3(q);
        vec3 r = g - f + o;
        float e = dot(r, r);
        if (e < m) {
            m = e;
            feature = q + o;
        }
    }
    return vec4(m, feature);
}
vec4 check(vec3 p) {
    vec4 w = W(p), library = CellNoiseWithLibraryHash(p);
    vec3 away = abs(w.yzw - library.yzw);
    return vec4(abs(w.x - library.x), max(max(away.x, away.y), away.z), 0.0, 0.0);
}
)";

// W takes each cell's feature point from the hash's fractions of the lattice lines; over
// lattice coordinates out to 16000 either way it finds the library hash's nearest point
// and distance to the hash's float rounding. The hash's last product reaches a few
// thousand, so the compiler's choice of where to fuse a multiply-add moves a feature
// point by up to about 1e-3; a wrong fraction or line moves most by a good part of a cell.
// Where two cells' points lie that close to the same distance the nearer may differ: a
// few points in a thousand.
TEST_F(CanyonMaterials, MossCellNoiseFindsTheLibraryHashsNearestPoint) {
  std::vector<Vec4> points;
  for (int i = 0; i < 4096; ++i) {
    const float u = static_cast<float>(i);
    const float reach = i < 2048 ? 3000.0f : 16000.0f;
    points.push_back({reach * std::sin(0.731f * u), 0.3f * reach * std::sin(1.37f * u + 0.5f), reach * std::cos(0.419f * u), 0});
  }
  const Image out = evaluate("check(p)", points, {}, kCellNoiseWithLibraryHash);
  int elsewhere = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "at " << points[i][0] << ", " << points[i][1] << ", " << points[i][2]);
    const Vec4 v = out.at(static_cast<int>(i));
    EXPECT_LT(v[0], 4e-3f);
    if (v[1] > 2e-3f) ++elsewhere;
  }
  EXPECT_LE(elsewhere, 12) << "points whose nearest feature is another cell's";
}

// The strata's value noise against the library's, over the lattice sizes it claims.
TEST_F(CanyonMaterials, StrataNoiseIsTheLibraryValueNoise) {
  std::vector<Vec4> points;
  for (int i = 0; i < 1024; ++i) {
    const float u = static_cast<float>(i);
    points.push_back({16000.0f * std::sin(0.731f * u), 0.0f, (i < 512 ? 200.0f : 16000.0f) * std::cos(0.419f * u), 0});
  }
  const Image out = evaluate("vec4(LatticeNoise(p.xz) - snoise(p.xz), snoise(p.xz), 0.0, 0.0)", points);
  for (std::size_t i = 0; i < points.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "at " << points[i][0] << ", " << points[i][2]);
    EXPECT_NEAR(out.at(static_cast<int>(i))[0], 0.0f, 2e-3f);
  }
}

// The highlight as it reads with the library's pow for the Fresnel term's fifth power.
const char* const kHighlightWithPow = R"(
float HighlightWithPow(float nv, float nl, vec3 n, vec3 l, vec3 v, float roughness) {
    vec3 h = normalize(v + l);
    float alpha = roughness * roughness;
    float nh = S(dot(n, h));
    float D = alpha / (PI * sqr(nh * nh * (alpha - 1.0) + 1.0));
    float F = 0.5 + 0.5 * pow(1.0 - S(dot(l, h)), 5.0);
    float k = alpha / 2.0;
    return nl * D * F * G1V(nl, k) * G1V(nv, k);
}
// p: the light's and the viewer's angles from the normal (x, y), the roughness (z).
vec4 check(vec3 p) {
    vec3 n = vec3(0.0, 1.0, 0.0);
    vec3 l = vec3(sin(p.x), cos(p.x), 0.0), v = vec3(-sin(p.y) * 0.6, cos(p.y), sin(p.y) * 0.8);
    float nl = S(dot(n, l)), nv = S(dot(n, v));
    float plain = HighlightWithPow(nv, nl, n, l, v, p.z);
    return vec4(abs(ggxSpecular(nv, nl, n, l, v, p.z) - plain) / max(plain, 1e-30), plain, 0.0, 0.0);
}
)";

// The Fresnel term's fifth power as products keeps the highlight to float rounding over
// light and view angles up to grazing and roughness from mirror-like to rough.
TEST_F(CanyonMaterials, HighlightKeepsItsFresnelPowerToRounding) {
  std::vector<Vec4> points;
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 16; ++j)
      for (float roughness : {0.05f, 0.2f, 0.4f, 0.7f, 1.0f})
        points.push_back({1.55f * static_cast<float>(i) / 15.0f, 1.55f * static_cast<float>(j) / 15.0f, roughness, 0});
  const Image out = evaluate("check(p)", points, {}, kHighlightWithPow);
  for (std::size_t i = 0; i < points.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "angles " << points[i][0] << ", " << points[i][1] << ", roughness " << points[i][2]);
    EXPECT_LT(out.at(static_cast<int>(i))[0], 2e-5f);
  }
}

// A point light below the attenuation of 0.002 gives nothing, and above it the light's
// diffuse and highlight, attenuated; pixels on both sides of that distance lie side by
// side in a group.
TEST_F(CanyonMaterials, PointLightShinesOnlyWhereItIsBrightEnough) {
  const char* const prelude = R"(
vec4 check(vec3 p) {
    vec3 position = vec3(0.0, 1.0, 0.0), colour = vec3(1.0, 16.0, 7.0);
    float falloff = 3.0;
    M m = M(vec3(0.5), vec3(0.0), 0.6, 0.3, 0.0, 0.0, 0.0);
    Hit h = Hit(Ray(vec3(0.0, 3.0, -2.0), normalize(p - vec3(0.0, 3.0, -2.0))), p, vec3(0.0, 1.0, 0.0), vec4(0.0), 5.0);
    LightData d = LightData(h, vec3(1.0), S(dot(h.c, -h.a.b)), m);
    vec3 to = position - p;
    float attenuation = 1.0 / pow(1.0 + length(to), falloff);
    vec3 spec;
    vec3 diffuse = _DirectionalLight(d, normalize(to), colour, spec);
    vec3 expected = attenuation < 0.002 ? vec3(0.0) : (diffuse + spec) * attenuation;
    vec3 light = PointLight(d, position, colour, falloff);
    return vec4(light, length(light - expected));
}
)";
  // The light's reach at falloff 3: 500^(1/3) - 1 = 6.94 from it.
  std::vector<Vec4> points;
  for (int i = 0; i < 64; ++i) {
    const float r = 6.94f + ((i % 2 == 0) ? -1.0f : 1.0f) * (0.01f + 0.08f * static_cast<float>(i / 2));
    points.push_back({std::sqrt(std::max(0.0f, r * r - 1.0f)), 0.0f, 0.0f, 0});
  }
  const Image out = evaluate("check(p)", points, {}, prelude);
  int lit = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "at " << points[i][0]);
    const Vec4 v = out.at(static_cast<int>(i));
    EXPECT_LT(v[3], 1e-6f);
    if (v[1] > 0.0f) ++lit;
  }
  EXPECT_EQ(lit, 32) << "the nearer half is lit";
}

// The moss as it reads with the ground detail looked up at the level the derivatives
// choose, and the weight and colour it gives.
const char* const kMossWithImplicitLevel = R"(
vec4 MossWithImplicitLevel(vec3 p) {
    vec4 w = W(20.0 * p);
    vec4 T = texture(uImages[1], w.yw / 20.0 * 0.02);
    float r = 0.02 + T.z - sqrt(w.x) / 20.0;
    if (r < 0.0) return vec4(0.0);
    return vec4(S(300.0 * r * (T.y - 0.5)), 2.0 * S(1.0 - w.x * T.x) * vec3(0.5, 0.25, 0.2));
}
vec4 check(vec3 p) {
    M m;
    float weight;
    vec4 moss = MossMaterial(p, m, weight) ? vec4(weight, m.a) : vec4(0.0);
    vec4 away = abs(moss - MossWithImplicitLevel(p));
    return vec4(max(max(away.x, away.y), max(away.z, away.w)), moss.x > 0.0 ? 1.0 : 0.0, 0.0, 0.0);
}
)";

// The ground detail has no mipmaps, so the moss's level-0 lookup is the filtered one
// wherever the pixels' lookups lie far apart or close together; over a detail of varied
// texels the moss's weight and colour are those of the plain lookup.
TEST_F(CanyonMaterials, MossLooksUpTheGroundDetailAsThePlainLookupDoes) {
  Image detail(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const float u = static_cast<float>((x * 7 + y * 13) % 64) / 63.0f, v = static_cast<float>((x * y) % 9) / 8.0f;
      detail.set(x, y, {0.5f * u, 0.4f + 0.5f * v, 0.06f * u - 0.01f, 0.0f});
    }
  std::vector<Vec4> points;
  for (int i = 0; i < 256; ++i) {
    const float u = static_cast<float>(i);
    const float spread = i < 128 ? 0.002f : 3.0f;
    points.push_back({spread * u, 0.3f, 0.05f + 0.7f * spread * std::sin(0.9f * u), 0});
  }
  const std::string main =
      std::string(kMossWithImplicitLevel) +
      "void main() { vec3 p = texelFetch(uImages[3], ivec2(gl_FragCoord.xy), 0).xyz; oc = check(p); }\n";
  const gltest::Program program = sceneProgram(main);
  const Image zeros(4, 4);
  const Image out = gltest::draw(program, static_cast<int>(points.size()), 1,
                                 {{zeros, true}, {detail, true}, {zeros, true}, {Image::row(points), false, true}},
                                 {{"uBeats", {40.0f}}});
  int mossy = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "at " << points[i][0] << ", " << points[i][2]);
    const Vec4 v = out.at(static_cast<int>(i));
    EXPECT_EQ(v[0], 0.0f);
    if (v[1] > 0.0f) ++mossy;
  }
  EXPECT_GT(mossy, 10) << "some points carry moss";
}

// The fog's star sky is the triplanar lookup of the sky texture with weights sharpened by
// the exponent 80; the set takes it only from the planes that carry weight. Over
// directions everywhere on the sphere, near the planes' borders included, it must agree
// with the whole lookup.
TEST_F(CanyonMaterials, StarSkyAgreesWithTheWholeTriplanarLookup) {
  Image sky(16, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const float u = static_cast<float>((x * 7 + y * 13) % 16) / 15.0f, v = static_cast<float>((x * y) % 5) / 4.0f;
      sky.set(x, y, {u, v, 1.0f - u, 1.0f});
    }
  std::vector<Vec4> directions;
  for (int i = 0; i < 24; ++i)
    for (int j = 0; j < 12; ++j) {
      const float yaw = 0.2618f * static_cast<float>(i) + 0.01f, pitch = -1.5f + 0.2727f * static_cast<float>(j);
      directions.push_back({std::cos(pitch) * std::cos(yaw), std::sin(pitch), std::cos(pitch) * std::sin(yaw), 0});
    }
  const std::string main =
      "void main() {\n"
      "    vec3 d = normalize(texelFetch(uImages[3], ivec2(gl_FragCoord.xy), 0).xyz);\n"
      "    vec3 whole = textureTri(uImages[2], 1.5 * d, d, 80.0).rgb;\n"
      "    oc = vec4(abs(StarSky(d, 3) - whole), length(StarSky(d, 0)));\n"
      "}\n";
  const gltest::Program program = sceneProgram(main);
  const Image zeros(4, 4);
  const Image out = gltest::draw(program, static_cast<int>(directions.size()), 1,
                                 {{zeros, true}, {zeros, true}, {sky, true}, {Image::row(directions), false, true}});
  for (std::size_t i = 0; i < directions.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "along " << directions[i][0] << ", " << directions[i][1] << ", "
                                    << directions[i][2]);
    const Vec4 v = out.at(static_cast<int>(i));
    EXPECT_LT(std::max({v[0], v[1], v[2]}), 2e-4f);
    EXPECT_EQ(v[3], 0.0f) << "no planes, no stars";
  }
}

}  // namespace
