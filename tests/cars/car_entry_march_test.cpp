// The car entry's march: the cheaper fields it takes in each state of the entry, and the
// point of each ray past which it stops looking (MarchSpans).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/cars/car_source.h"
#include "tests/support/gl_harness.h"

namespace {

using gltest::Image;
using gltest::Uniform;
using gltest::Vec4;

// States of the entry: the flight, the growth and the morph, and the single form each
// one has (CarEntryForm: 1 arrived cubes, 2 cubes in flight, 3 the car, 0 a mix).
struct EntryState {
  const char* what;
  float flyIn, scaleIn, carMix;
  int form;
};

const EntryState kStates[] = {
    {"cubes far out", 0.0f, 0.2f, 0.0f, 2},     {"cubes in flight", 0.37f, 0.5f, 0.0f, 2},
    {"last cube arriving", 1.24f, 1.25f, 0.0f, 2}, {"cubes arrived", 1.25f, 1.25f, 0.0f, 1},
    {"cubes long arrived", 2.0f, 3.0f, 0.0f, 1},   {"halfway to the car", 1.25f, 1.25f, 0.5f, 0},
    {"the car", 1.25f, 1.25f, 1.0f, 3},
};

// One car (the entry's swarm of one), turned and bobbing, near the origin of the road.
std::vector<Uniform> entryUniforms(const EntryState& s) {
  return {{"uCarCells", {1, 0}},          {"uCarTravel", {5.4f}},   {"uCarRotationStart", {0.2f, 0.3f}},
          {"uCarRotationEnd", {-0.1f, 0.1f}}, {"uRoadBend", {0}},     {"uRoadVanish", {300}},
          {"uBeats", {264}},              {"uSeconds", {127.7f}},   {"uBxFlyIn", {s.flyIn}},
          {"uBxScaleIn", {s.scaleIn}},    {"uBxCarMix", {s.carMix}}};
}

// Points in and around the car, its cubes' flight and the road.
std::vector<Vec4> pointsAroundTheCar() {
  std::vector<Vec4> points;
  for (float x : {-4.3f, -2.1f, -0.7f, -0.2f, 0.3f, 0.9f, 1.7f, 3.6f})
    for (float y : {-0.9f, -0.3f, 0.05f, 0.2f, 0.4f, 0.8f, 1.3f, 2.2f})
      for (float z : {-4.6f, -1.9f, -0.8f, -0.1f, 0.5f, 1.2f, 2.7f, 5.1f}) points.push_back({x, y, z, 0.0f});
  return points;
}

using CarEntryMarch = gltest::GlTest;

// In a single form the march and the hit take the road with only the cubes or only the
// car: the mix of both would give the same, or the picture would change.
TEST_F(CarEntryMarch, EachSingleFormGivesTheMixedField) {
  const std::string main = R"(
void main() {
    vec3 p = texelFetch(uImages[0], ivec2(gl_FragCoord.xy), 0).xyz;
    vec4 m, n = vec4(-1.0);
    float whole = fr(p, m), single = 1e9;
    int form = CarEntryForm();
    if (form == 1) single = fRoadWithArrivedCubes(p, n);
    if (form == 2) single = fRoadWithCubes(p, n);
    if (form == 3) single = fRoadWithEntryCar(p, n);
    oc = vec4(whole, single, float(form), float(m.w > 2.0) + 2.0 * float(n.w > 2.0) + 4.0 * float(m.w == n.w));
}
)";
  const gltest::Program program = gltest::compiled(cartest::entrySource(main));
  const std::vector<Vec4> points = pointsAroundTheCar();
  for (const EntryState& s : kStates) {
    SCOPED_TRACE(s.what);
    const Image out = gltest::draw(program, static_cast<int>(points.size()), 1, {{Image::row(points), false, true}},
                                   entryUniforms(s));
    int cars = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const Vec4 v = out.at(static_cast<int>(i));
      ASSERT_EQ(static_cast<int>(v[2]), s.form);
      if (s.form == 0) continue;
      const int records = static_cast<int>(v[3]);
      const std::string where = "at " + std::to_string(points[i][0]) + ", " + std::to_string(points[i][1]) + ", " +
                                std::to_string(points[i][2]);
      SCOPED_TRACE(where);
      if (s.form == 3) {
        // The mix at weight 1 rounds once more than the car alone.
        EXPECT_NEAR(v[1], v[0], 1e-5f * std::max(1.0f, std::abs(v[0])));
        EXPECT_TRUE(records & 4) << "the same record";
      } else {
        EXPECT_EQ(v[1], v[0]);
        // The cubes' record is the car body's: the entry material replaces it anyway.
        EXPECT_EQ(records & 1, (records >> 1) & 1) << "car or road alike";
      }
      cars += records & 1;
    }
    if (s.form != 0) {
      EXPECT_GT(cars, 20) << "points nearer to the cubes or the car than to the road";
    }
  }
}

// Past the point where a ray leaves the road's slab and the cars' box (MarchSpans w) the
// march takes one step beyond the far limit: nothing there may come within the hit
// tolerance (a pixel's cone, the field below 0.0005 of the distance at the widest view).
TEST_F(CarEntryMarch, NothingLiesPastWhereARayLeavesTheScene) {
  const std::string main = R"(
uniform vec3 origin;
void main() {
    vec2 g = gl_FragCoord.xy / uResolution;
    float around = g.x * TAU, up = (g.y - 0.5) * PI;
    vec3 d = vec3(cos(up) * sin(around), sin(up), cos(up) * cos(around));
    float leave = MarchSpans(Ray(origin, d)).w;
    float nearest = 1e9;
    for (int k = 0; k < 96 && leave < FAR; k++) {
        float t = max(leave, NEAR) + 0.01 + sqr(float(k) / 95.0) * (FAR + 1.0 - leave);
        nearest = min(nearest, fField(origin + d * t) / t);
    }
    oc = vec4(nearest, float(leave < FAR), 0.0, 0.0);
}
)";
  const gltest::Program program = gltest::compiled(cartest::entrySource(main));
  // The shot's cameras: far at its start, beside the cubes, close to the car at its end.
  const Vec4 origins[] = {{2.8f, 1.4f, -9.0f, 0}, {3.0f, 1.1f, -4.2f, 0}, {0.8f, 0.9f, 0.9f, 0}, {0.5f, -2.0f, 3.0f, 0}};
  constexpr int kAround = 96, kUp = 48;
  for (const EntryState& s : kStates) {
    SCOPED_TRACE(s.what);
    for (const Vec4& o : origins) {
      SCOPED_TRACE(testing::Message() << "camera at " << o[0] << ", " << o[1] << ", " << o[2]);
      std::vector<Uniform> uniforms = entryUniforms(s);
      uniforms.push_back({"origin", {o[0], o[1], o[2]}});
      const Image out = gltest::draw(program, kAround, kUp, {}, uniforms);
      int leaving = 0;
      for (int y = 0; y < kUp; ++y)
        for (int x = 0; x < kAround; ++x) {
          const Vec4 v = out.at(x, y);
          EXPECT_GT(v[0], 0.0005f) << "ray " << x << ", " << y;
          leaving += static_cast<int>(v[1]);
        }
      // Rays into the sky and past the road's edges: a good share stops early.
      EXPECT_GT(leaving, kAround * kUp / 4);
    }
  }
}

}  // namespace
