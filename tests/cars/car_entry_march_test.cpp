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

// With one lane and one row the entry's car frame is a rigid motion of the world: the map
// made once per pixel (pOneCar, oneCarSeed) gives the cell's own frame and seed everywhere,
// far beyond the cell too.
TEST_F(CarEntryMarch, TheOneCarsFrameIsItsCellsFrame) {
  const std::string main = R"(
void main() {
    vec3 p = texelFetch(uImages[0], ivec2(gl_FragCoord.xy), 0).xyz;
    float seed;
    vec3 cell = pCarInCell(pCarSwarm(p), seed);
    oc = vec4(distance(pOneCar(p), cell), seed, oneCarSeed, float(OneEntryCar()));
}
)";
  const gltest::Program program = gltest::compiled(cartest::entrySource(main));
  std::vector<Vec4> points = pointsAroundTheCar();
  for (const Vec4& p : pointsAroundTheCar()) points.push_back({p[0] * 9.0f, p[1] * 9.0f, p[2] * 9.0f, 0.0f});
  for (const EntryState& s : kStates) {
    SCOPED_TRACE(s.what);
    const Image out = gltest::draw(program, static_cast<int>(points.size()), 1, {{Image::row(points), false, true}},
                                   entryUniforms(s));
    for (std::size_t i = 0; i < points.size(); ++i) {
      const Vec4 v = out.at(static_cast<int>(i));
      const float size = std::abs(points[i][0]) + std::abs(points[i][1]) + std::abs(points[i][2]);
      EXPECT_LT(v[0], 1e-5f * (1.0f + size)) << "point " << i;
      EXPECT_EQ(v[1], v[2]) << "the seed";
      EXPECT_EQ(v[3], 1.0f) << "one car";
    }
  }
}

// The march starts where a ray could first meet the road or a car (MarchSpans x), and past
// the point where it leaves the road's slab and the cars' box (w) it takes one step
// beyond the far limit: nothing before the one or past the other may come within the hit
// tolerance (a pixel's cone, the field below 0.0005 of the distance at the widest view).
TEST_F(CarEntryMarch, NothingLiesBeforeTheStartOrPastWhereARayLeavesTheScene) {
  const std::string main = R"(
uniform vec3 origin;
void main() {
    vec2 g = gl_FragCoord.xy / uResolution;
    float around = g.x * TAU, up = (g.y - 0.5) * PI;
    vec3 d = vec3(cos(up) * sin(around), sin(up), cos(up) * cos(around));
    vec4 spans = MarchSpans(Ray(origin, d));
    float start = spans.x, leave = spans.w;
    float nearest = 1e9;
    for (int k = 0; k < 96 && leave < FAR; k++) {
        float t = max(leave, NEAR) + 0.01 + sqr(float(k) / 95.0) * (FAR + 1.0 - leave);
        nearest = min(nearest, fField(origin + d * t) / t);
    }
    float end = min(start, FAR);
    for (int k = 0; k < 96 && end > NEAR; k++) {
        float t = mix(NEAR, end, float(k) / 95.0);
        nearest = min(nearest, fField(origin + d * t) / t);
    }
    oc = vec4(nearest, float(leave < FAR), float(start > 1.0), 0.0);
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
      int leaving = 0, late = 0;
      for (int y = 0; y < kUp; ++y)
        for (int x = 0; x < kAround; ++x) {
          const Vec4 v = out.at(x, y);
          EXPECT_GT(v[0], 0.0005f) << "ray " << x << ", " << y;
          leaving += static_cast<int>(v[1]);
          late += static_cast<int>(v[2]);
        }
      // Rays into the sky and past the road's edges: a good share stops early.
      EXPECT_GT(leaving, kAround * kUp / 4);
      if (s.flyIn >= 1.25f && o[2] < -4.0f) {
        // From a camera above the road, away from the cars, rays down start late.
        EXPECT_GT(late, kAround * kUp / 8);
      }
    }
  }
}

// The car's box in its own frame (carBodyLow, carBodyHigh) holds every point where the car's
// field is below the widest hit tolerance (0.06) with carEntryMargin to spare, and so does
// the box of the cubes in place for the cubes' field below 0.04 (the floor of their step
// limit; see CarEntrySpan): sampled on a grid of about 0.01 over the box and 0.3 around it.
TEST_F(CarEntryMarch, TheCarAndTheCubesInPlaceLieWithinTheirBoxes) {
  const std::string main = R"(
uniform float shape;
void main() {
    vec3 low = shape == 0.0 ? carBodyLow : vec3(-(2.0 / 3.0 + 0.97 / 3.0 + cubeReach + carEntryMargin));
    vec3 high = shape == 0.0 ? carBodyHigh : -low;
    vec3 lo = low - 0.3, hi = high + 0.3;
    vec2 g = (gl_FragCoord.xy - 0.5) / (uResolution - 1.0);
    vec3 reachLow = vec3(1e9), reachHigh = vec3(-1e9);
    float outside = 0.0;
    for (int k = 0; k < 200; k++) {
        vec3 p = mix(lo, hi, vec3(g, float(k) / 199.0));
        vec4 c;
        float f = shape == 0.0 ? fCarShape(p, 7.0, c) : fBloxArrived(p);
        if (f < (shape == 0.0 ? 0.06 : 0.04)) {
            reachLow = min(reachLow, p);
            reachHigh = max(reachHigh, p);
            outside += float(any(lessThan(p, low + carEntryMargin)) || any(greaterThan(p, high - carEntryMargin)));
        }
    }
    oc = vec4(outside, reachLow.z, reachHigh.z, float(reachLow.x <= reachHigh.x));
}
)";
  const gltest::Program program = gltest::compiled(cartest::entrySource(main));
  const EntryState arrived = kStates[3];
  for (int shape : {0, 1}) {
    SCOPED_TRACE(shape == 0.0 ? "the car" : "the cubes in place");
    std::vector<Uniform> uniforms = entryUniforms(arrived);
    uniforms.push_back({"shape", {static_cast<float>(shape)}});
    constexpr int kSide = 200;
    const Image out = gltest::draw(program, kSide, kSide, {}, uniforms);
    int outside = 0, columns = 0;
    float low = 1e9f, high = -1e9f;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        const Vec4 v = out.at(x, y);
        outside += static_cast<int>(v[0]);
        if (v[3] > 0.0f) {
          ++columns;
          low = std::min(low, v[1]);
          high = std::max(high, v[2]);
        }
      }
    EXPECT_EQ(outside, 0) << "points within reach of the shape outside its box; along z they span " << low << " .. "
                          << high;
    EXPECT_GT(columns, kSide * kSide / 20) << "the grid meets the shape " << out.at(100, 100)[0] << " " << out.at(100, 100)[1];
  }
}

// Each cube in flight lies within its sphere (FlyingCubeSphere) and the sphere about all
// (FlyingCubesRadius) with carEntryMargin to spare: every point of a grid of 0.08 over the
// whole flight where the cubes' field is below 0.04 (see
// TheCarAndTheCubesInPlaceLieWithinTheirBoxes) is inside some sphere and the one about all.
TEST_F(CarEntryMarch, EachCubeInFlightLiesWithinItsSphere) {
  const std::string main = R"(
void main() {
    vec2 g = (gl_FragCoord.xy - 0.5) / (uResolution - 1.0);
    float outside = 0.0, found = 0.0;
    for (int k = 0; k < 200; k++) {
        vec3 p = mix(vec3(-8.0), vec3(8.0), vec3(g, float(k) / 199.0));
        bool near = fBlox(p) < 0.04;
        float nearest = 1e9;
        for (int i = 0; i < (near ? 27 : 0); i++) {
            vec3 centre;
            float radius = FlyingCubeSphere(i, centre) - carEntryMargin;
            nearest = min(nearest, length(p - centre) - radius);
        }
        found += float(near);
        outside += float(near && (nearest > 0.0 || length(p) > FlyingCubesRadius() - carEntryMargin));
    }
    oc = vec4(outside, found, 0.0, 0.0);
}
)";
  const gltest::Program program = gltest::compiled(cartest::entrySource(main));
  for (const EntryState& s : kStates) {
    if (s.flyIn >= 1.25f && s.scaleIn >= 1.25f) continue;
    SCOPED_TRACE(s.what);
    constexpr int kSide = 200;
    const Image out = gltest::draw(program, kSide, kSide, {}, entryUniforms(s));
    int outside = 0, found = 0;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        outside += static_cast<int>(out.at(x, y)[0]);
        found += static_cast<int>(out.at(x, y)[1]);
      }
    EXPECT_EQ(outside, 0) << "points within reach of a cube outside every sphere, of " << found;
    EXPECT_GT(found, 100) << "the grid meets the cubes";
  }
}

}  // namespace
