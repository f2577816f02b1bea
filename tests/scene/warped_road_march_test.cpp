// The warped road set's march end: past the distance RoadWarpedRayEnd gives, a camera ray
// can no longer stop on the road, in every shape, wherever the camera is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/text_table.h"
#include "tests/support/gl_harness.h"

namespace {

using gltest::Image;
using gltest::Uniform;
using gltest::Vec4;

// The warped road set's program in the show's slot order (configuration, library, the
// set's field, bump, materials, lighting, marcher) around a test main.
gltest::Program warpedRoadProgram(const std::string& main) {
  return gltest::compiled(gltest::joinTexts({0, 82, 1, 2, 11, 83, 13, 84, 15, 16, 85, 18}, main));
}

// Rays in 64 x 32 directions over the whole sphere from the camera (uV's origin), each
// sampled every 0.05 up to the far limit. Per ray: samples where the field is below the
// largest hit tolerance (0.0005 per unit of distance at the far limit) after the end the
// set marches to (x), such samples in all (y), and the same as x for an end with no slack
// for the tolerance (z), which the sampling must catch.
const char* kRayStops = R"(
void main() {
    float azimuth = (floor(gl_FragCoord.x) + 0.5) / 64.0 * TAU;
    float elevation = ((floor(gl_FragCoord.y) + 0.5) / 32.0 - 0.5) * PI;
    Ray r = Ray(uV[3].xyz, vec3(cos(elevation) * sin(azimuth), sin(elevation), cos(elevation) * cos(azimuth)));
    float end = MarchRayEnd(r), tight = RoadWarpedRayEnd(r, 0.0);
    vec3 stops = vec3(0.0);
    for (float t = 0.0; t < FAR; t += 0.05) {
        vec4 m;
        if (fField(r.a + r.b * t, m) >= 0.0005 * FAR) continue;
        stops += vec3(t > end ? 1.0 : 0.0, 1.0, t > tight ? 1.0 : 0.0);
    }
    oc = vec4(stops, 0.0);
}
)";

struct RayEndCase {
  const char* what;
  float shape;
  Vec4 camera;  // xyz
  float vanish;
};

const RayEndCase kRayEndCases[] = {
    {"spiral from above", 0, {22, 34, -22, 0}, 300},
    {"spiral from inside the turns", 0, {3, 2, 1, 0}, 300},
    {"spiral beside the entry straight", 0, {-14, -3, -30, 0}, 300},
    {"spiral building itself", 0, {-22, 4, -50, 0}, 60},
    {"wall ride from the drum's axis", 3, {10, 5, -2.5, 0}, 300},
    {"wall ride down the rolling approach", 3, {5, 1, -45, 0}, 300},
    {"wall ride from outside the drum", 3, {30, 14, 25, 0}, 300},
    {"corkscrew from beneath the loops", 4, {0, 3, -21, 0}, 300},
    {"corkscrew inside a loop", 4, {2, 8, 3, 0}, 300},
    {"corkscrew beside the barrel roll", 4, {30, 6, 12, 0}, 300},
    {"corkscrew with only the straights left", 4, {-6, 3, -40, 0}, -25},
};

using WarpedRoadMarch = gltest::GlTest;

TEST_F(WarpedRoadMarch, RaysStopOnlyBeforeTheirEnd) {
  const gltest::Program program = warpedRoadProgram(kRayStops);
  for (const RayEndCase& c : kRayEndCases) {
    SCOPED_TRACE(c.what);
    const std::vector<Uniform> uniforms = {
        {"uV", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, c.camera[0], c.camera[1], c.camera[2], 1}},
        {"uRoadShape", {c.shape}},
        {"uRoadVanish", {c.vanish}},
        {"uLoopSetting", {10, 2, 4}},
        {"uRoad4Setting", {8, 20, 6}},
        {"uFovBias", {0.4f}},
    };
    const Image out = gltest::draw(program, 64, 32, {}, uniforms);
    int raysWithStops = 0, raysWithout = 0, caughtWithoutSlack = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 64; ++x) {
        const Vec4 v = out.at(x, y);
        EXPECT_EQ(v[0], 0.0f) << "ray " << x << ", " << y << " stops after its end";
        raysWithStops += v[1] > 0.0f;
        raysWithout += v[1] == 0.0f;
        caughtWithoutSlack += v[2] > 0.0f;
      }
    // The rays meet the road and pass it by, and an end without the tolerance's slack
    // would cut some of them short.
    EXPECT_GT(raysWithStops, 20);
    EXPECT_GT(raysWithout, 50);
    EXPECT_GT(caughtWithoutSlack, 0);
  }
}

// The marched distance and point of every ray, the same with and without the end (the
// set's field text against the bare field): overshoots just before the end step back as
// they would without it. With steps enough that no ray runs out of them: one that would
// run out only past its end misses instead of landing at its best candidate.
const char* kTraced = R"(
void main() {
    float azimuth = (floor(gl_FragCoord.x) + 0.5) / 256.0 * TAU;
    float elevation = ((floor(gl_FragCoord.y) + 0.5) / 128.0 - 0.5) * PI;
    Ray r = Ray(uV[3].xyz, vec3(cos(elevation) * sin(azimuth), sin(elevation), cos(elevation) * cos(azimuth)));
    Hit h = Trace(r, 2000, NEAR, FAR);
    oc = vec4(h.b, h.e);
}
)";

TEST_F(WarpedRoadMarch, RaysLandWhereTheyWouldWithoutTheEnd) {
  const gltest::Program withEnd = warpedRoadProgram(kTraced);
  const gltest::Program without = gltest::compiled(gltest::joinTexts({0, 82, 1, 2, 11}) + "#define fField fRoadWarped\n" +
                                                   gltest::joinTexts({13, 84, 15, 16, 85, 18}, kTraced));
  for (const RayEndCase& c : kRayEndCases) {
    SCOPED_TRACE(c.what);
    const std::vector<Uniform> uniforms = {
        {"uV", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, c.camera[0], c.camera[1], c.camera[2], 1}},
        {"uRoadShape", {c.shape}},
        {"uRoadVanish", {c.vanish}},
        {"uLoopSetting", {10, 2, 4}},
        {"uRoad4Setting", {8, 20, 6}},
        {"uFovBias", {0.4f}},
        {"uFrustum", {-0.7f, -0.4f, 1, 0, 0.7f, -0.4f, 1, 0, -0.7f, 0.4f, 1, 0, 0, 0, 0, 1}},
        {"uResolution", {256, 128}},
    };
    const Image a = gltest::draw(withEnd, 256, 128, {}, uniforms);
    const Image b = gltest::draw(without, 256, 128, {}, uniforms);
    int hits = 0, differing = 0;
    for (int y = 0; y < 128; ++y)
      for (int x = 0; x < 256; ++x) {
        hits += b.at(x, y)[3] < 120.0f;
        differing += a.at(x, y) != b.at(x, y);
      }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(hits, 100);
  }
}

}  // namespace
