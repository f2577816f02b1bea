// The car swarm on the straight road: how many cars and which seeds, where they hover,
// the bounding shortcut, and what the car entry switches off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/cars/car_source.h"
#include "tests/scene/scene_source.h"
#include "tests/support/gl_harness.h"

namespace {

using gltest::Image;
using gltest::Uniform;
using gltest::Vec4;

// Four lanes, five rows, the swarm at rest at the origin of the road.
std::vector<Uniform> swarmUniforms(float roadBend = 0.0f, float beats = 0.0f) {
  return {{"uCarCells", {4, 2}},       {"uCarTravel", {0}},       {"uCarRotationStart", {0, 0}},
          {"uCarRotationEnd", {0, 0}}, {"uRoadBend", {roadBend}}, {"uRoadVanish", {1000}},
          {"uBeats", {beats}},         {"uSeconds", {0}},         {"uBxFlyIn", {2}},
          {"uBxScaleIn", {2}},         {"uBxCarMix", {1}}};
}

// A top-down grid over the swarm: x across the road, z along it (the swarm spans about
// -30 to 20 with drift). Each pixel marches down onto the cars alone from `top` and
// writes (found, record w, height, road height under it).
constexpr int kGridX = 64, kGridZ = 500;
constexpr float kZMin = -32.0f, kZMax = 22.0f;

std::string downwardMain(float top) {
  return R"(
void main() {
    vec2 g = gl_FragCoord.xy / uResolution;
    vec3 p = vec3(mix(-2.0, 2.0, g.x), )" + std::to_string(top) + R"(, mix()" + std::to_string(kZMin) + ", " +
         std::to_string(kZMax) + R"(, g.y));
    vec4 m = vec4(0.0);
    float found = 0.0;
    for (int i = 0; i < 400 && p.y > -0.6; i++) {
        float d = fMultiCar(p, m);
        if (d < 0.0002) { found = 1.0; break; }
        p.y -= d;
    }
    vec3 r = vec3(p.x, 1.0, p.z);
    vec4 n;
    for (int i = 0; i < 200; i++) {
        float d = fRoadShape(r, n);
        if (d < 0.0002) break;
        r.y -= d;
    }
    oc = vec4(found, m.w, p.y, r.y);
}
)";
}

using Swarm = gltest::GlTest;

TEST_F(Swarm, FourLanesAndFiveRowsCarrySeedsMinusOneToEighteen) {
  const gltest::Program program = gltest::compiled(cartest::swarmSource(downwardMain(1.5f)));
  const Image out = gltest::draw(program, kGridX, kGridZ, {}, swarmUniforms());
  std::vector<float> found;
  for (int y = 0; y < kGridZ; ++y)
    for (int x = 0; x < kGridX; ++x) {
      const Vec4 v = out.at(x, y);
      if (v[0] == 1.0f && v[1] >= 3.0f && v[1] < 4.0f) found.push_back(v[1]);
    }
  std::vector<float> expected;
  for (int seed = -1; seed <= 18; ++seed) {
    const double s = seed * 0.1371113;
    expected.push_back(static_cast<float>(3.0 + (s - std::floor(s))));
  }
  // Every body seen belongs to one of the 20 seeds, and every seed is seen.
  for (float id : found) {
    const bool known = std::any_of(expected.begin(), expected.end(), [&](float e) { return std::abs(e - id) < 1e-4f; });
    ASSERT_TRUE(known) << "body record " << id;
  }
  for (float e : expected) {
    const bool seen = std::any_of(found.begin(), found.end(), [&](float id) { return std::abs(e - id) < 1e-4f; });
    EXPECT_TRUE(seen) << "no car with record " << e;
  }
}

// The lowest point of the cars above the road, per lane: the cars hover (about 0.17 over
// the inner lanes; the crowned road drops under the outer ones) and never touch it.
// uRoadBend brings the outer lanes down to the same clearance.
struct ClearanceCase {
  const char* what;
  float roadBend;
  float innerMin, innerMax, outerMin, outerMax;
};

const ClearanceCase kClearanceCases[] = {
    {"flat formation", 0.0f, 0.12f, 0.22f, 0.39f, 0.49f},
    {"formation follows the crown", 1.3f, 0.12f, 0.22f, 0.12f, 0.22f},
};

TEST_F(Swarm, CarsAtRestHoverJustAboveTheRoad) {
  // The entry's configuration with the car fully formed: no drift, cars at their cells.
  const gltest::Program program = gltest::compiled(cartest::entrySource(downwardMain(1.5f)));
  for (const ClearanceCase& c : kClearanceCases) {
    SCOPED_TRACE(c.what);
    const Image out = gltest::draw(program, kGridX, kGridZ, {}, swarmUniforms(c.roadBend));
    for (int lane = 0; lane < 4; ++lane) {
      float lowest = 1e9f;
      for (int y = 0; y < kGridZ; ++y)
        for (int x = lane * kGridX / 4; x < (lane + 1) * kGridX / 4; ++x) {
          const Vec4 v = out.at(x, y);
          if (v[0] == 1.0f) lowest = std::min(lowest, v[2] - v[3]);
        }
      const bool outer = lane == 0 || lane == 3;
      SCOPED_TRACE("lane " + std::to_string(lane));
      EXPECT_GT(lowest, outer ? c.outerMin : c.innerMin);
      EXPECT_LT(lowest, outer ? c.outerMax : c.innerMax);
    }
  }
}

// Rays from far above the box around the swarm must land where rays that start next to
// the cars land: the shortcut may never answer more than the true distance. (Vertical
// rays stay in one lane and row; rays across cells may differ anyway, because every
// cell's car drifts on its own.)
const char* kShortcutMain = R"(
void main() {
    vec2 g = gl_FragCoord.xy / uResolution;
    vec2 xz = vec2(mix(-2.0, 2.0, g.x), mix(-32.0, 22.0, g.y));
    vec2 result;
    for (int k = 0; k < 2; k++) {
        float y = k == 0 ? 60.0 : 1.5;
        result[k] = -1000.0;  // a miss
        vec4 m;
        for (int i = 0; i < 600 && y > -1.0; i++) {
            float d = fMultiCar(vec3(xz.x, y, xz.y), m);
            if (d < 0.0002) {
                result[k] = y;
                break;
            }
            y -= d;
        }
    }
    oc = vec4(result, 0.0, 0.0);
}
)";

TEST_F(Swarm, BoundingShortcutNeverOvershootsACar) {
  const gltest::Program program = gltest::compiled(cartest::swarmSource(kShortcutMain));
  const Image out = gltest::draw(program, 64, 500, {}, swarmUniforms(0.0f, 2.5f));
  int hits = 0;
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      const Vec4 v = out.at(x, y);
      if (v[1] > -999.0f) ++hits;
      ASSERT_NEAR(v[0], v[1], 0.002f) << "ray " << x << "," << y;
    }
  EXPECT_GT(hits, out.width * out.height / 50) << "hardly any ray met a car";
}

// Drift moves the cars with the beat; in the car entry every car stays at its cell.
const char* kSampleMain = R"(
void main() {
    vec2 g = gl_FragCoord.xy / uResolution;
    vec4 m;
    oc = vec4(fMultiCar(vec3(mix(-2.0, 2.0, g.x), 0.3, mix(-32.0, 22.0, g.y)), m));
}
)";

TEST_F(Swarm, DriftOnlyOutsideTheCarEntry) {
  struct Case {
    const char* what;
    std::string source;
    bool moves;
  };
  const Case cases[] = {{"swarm", cartest::swarmSource(kSampleMain), true},
                        {"car entry", cartest::entrySource(kSampleMain), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const gltest::Program program = gltest::compiled(c.source);
    const Image a = gltest::draw(program, 32, 256, {}, swarmUniforms(0.0f, 0.0f));
    const Image b = gltest::draw(program, 32, 256, {}, swarmUniforms(0.0f, 3.7f));
    int changed = 0;
    for (std::size_t i = 0; i < a.rgba.size(); i += 4) changed += a.rgba[i] != b.rgba[i] ? 1 : 0;
    if (c.moves)
      EXPECT_GT(changed, 100);
    else
      EXPECT_EQ(changed, 0);
  }
}

using CarEntry = gltest::GlTest;

// The entry replaces the configured occlusion weight with the morph: none on the cubes.
TEST_F(CarEntry, OcclusionWeightFollowsTheMorph) {
  const std::string main = "void main() { oc = vec4(float(AO_WEIGHT)); }\n";
  const gltest::Program entry = gltest::compiled(cartest::entrySource(main));
  EXPECT_FLOAT_EQ(gltest::draw(entry, 1, 1, {}, {{"uBxCarMix", {0.37f}}}).at(0)[0], 0.37f);
  const gltest::Program swarm = gltest::compiled(cartest::swarmSource(main));
  EXPECT_FLOAT_EQ(gltest::draw(swarm, 1, 1).at(0)[0], 3.0f);
}

// The cube assembly: points inside or outside it by flight progress. Face cubes fly
// straight along their axis, so they are found 4 units further out before arrival.
struct BloxCase {
  const char* what;
  float flyIn;
  Vec4 point;
  bool inside;
};

constexpr float kCell = 2.0f / 3.0f;
const BloxCase kBloxCases[] = {
    {"centre cube, arrived", 1.25f, {0, 0, 0, 0}, true},
    {"centre cube, before the flight", 0.0f, {0, 0, 0, 0}, true},
    {"corner cube in place", 1.25f, {kCell, kCell, -kCell, 0}, true},
    {"face cube +x in place", 1.25f, {kCell, 0, 0, 0}, true},
    {"face cube -y in place", 1.25f, {0, -kCell, 0, 0}, true},
    {"face cube +z in place", 1.25f, {0, 0, kCell, 0}, true},
    {"face cube +x not yet arrived", 0.0f, {kCell, 0, 0, 0}, false},
    {"face cube +x far out", 0.0f, {kCell + 4, 0, 0, 0}, true},
    {"face cube -y far out", 0.0f, {0, -kCell - 4, 0, 0}, true},
    {"face cube +z far out", -1.0f, {0, 0, kCell + 4, 0}, true},
    {"face cube +x gone from far out", 1.25f, {kCell + 4, 0, 0, 0}, false},
    {"above the assembly in place", 1.25f, {0, 1.6f, 0, 0}, false},
};

TEST_F(CarEntry, CubesFlyInFromFourUnitsOut) {
  const std::string main = R"(
void main() {
    int i = int(gl_FragCoord.x);
    vec3 p = texelFetch(uImages[0], ivec2(i, 0), 0).xyz;
    oc = vec4(fBlox(p));
}
)";
  const gltest::Program program = gltest::compiled(cartest::entrySource(main));
  for (const BloxCase& c : kBloxCases) {
    SCOPED_TRACE(c.what);
    // The per-pixel grain moves the surface by up to 0.08: test well inside and outside.
    const Image out = gltest::draw(program, 1, 1, {{Image::row({c.point}), false, true}},
                                   {{"uBxFlyIn", {c.flyIn}}, {"uBxScaleIn", {1.25f}}});
    if (c.inside)
      EXPECT_LT(out.at(0)[0], 0.0f);
    else
      EXPECT_GT(out.at(0)[0], 0.0f);
  }
}

}  // namespace
