// The warped road set's march runs over the stretch of each ray where the road can stop it
// (RoadWarpedRaySpan): before it and after it no point of the ray is close enough to the
// road to be a hit, in every shape, wherever the camera is, and rays land as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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

// The same with the bare field in place of the set's field text: the march over the
// whole ray from the near limit.
gltest::Program wholeRayProgram(const std::string& main) {
  return gltest::compiled(gltest::joinTexts({0, 82, 1, 2, 11}) + "#define fField fRoadWarped\n" +
                          gltest::joinTexts({13, 84, 15, 16, 85, 18}, main));
}

// The ray of a pixel: directions over the whole sphere from the camera (uV's origin).
const std::string kRayOfPixel = R"(
Ray RayOfPixel(vec2 size) {
    float azimuth = (floor(gl_FragCoord.x) + 0.5) / size.x * TAU;
    float elevation = ((floor(gl_FragCoord.y) + 0.5) / size.y - 0.5) * PI;
    return Ray(uV[3].xyz, vec3(cos(elevation) * sin(azimuth), sin(elevation), cos(elevation) * cos(azimuth)));
}
)";

struct CameraCase {
  const char* what;
  float shape;
  Vec4 camera;  // xyz
  float vanish;
};

const CameraCase kCameraCases[] = {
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

std::vector<Uniform> cameraUniforms(const CameraCase& c, float width, float height) {
  return {
      {"uV", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, c.camera[0], c.camera[1], c.camera[2], 1}},
      {"uRoadShape", {c.shape}},
      {"uRoadVanish", {c.vanish}},
      {"uLoopSetting", {10, 2, 4}},
      {"uRoad4Setting", {8, 20, 6}},
      {"uFovBias", {0.4f}},
      {"uFrustum", {-0.7f, -0.4f, 1, 0, 0.7f, -0.4f, 1, 0, -0.7f, 0.4f, 1, 0, 0, 0, 0, 1}},
      {"uResolution", {width, height}},
  };
}

using WarpedRoadMarch = gltest::GlTest;

TEST_F(WarpedRoadMarch, RaysStopOnlyWithinTheirSpan) {
  // Rays in 64 x 32 directions, each sampled every 0.05 up to the far limit. Per ray:
  // samples where the field is below the largest hit tolerance (0.0005 per unit of
  // distance at the far limit) outside the span the set marches over (x), such samples in
  // all (y), and the same as x for a span with no slack for the tolerance (z), which the
  // sampling must catch.
  const gltest::Program program = warpedRoadProgram(kRayOfPixel + R"(
void main() {
    Ray r = RayOfPixel(vec2(64.0, 32.0));
    vec2 span = MarchRaySpan(r), tight = RoadWarpedRaySpan(r, 0.0);
    vec3 stops = vec3(0.0);
    for (float t = 0.0; t < FAR; t += 0.05) {
        vec4 m;
        if (fField(r.a + r.b * t, m) >= 0.0005 * FAR) continue;
        stops += vec3(t < span.x || t > span.y ? 1.0 : 0.0, 1.0, t < tight.x || t > tight.y ? 1.0 : 0.0);
    }
    oc = vec4(stops, 0.0);
}
)");
  for (const CameraCase& c : kCameraCases) {
    SCOPED_TRACE(c.what);
    const Image out = gltest::draw(program, 64, 32, {}, cameraUniforms(c, 64, 32));
    int raysWithStops = 0, raysWithout = 0, caughtWithoutSlack = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 64; ++x) {
        const Vec4 v = out.at(x, y);
        EXPECT_EQ(v[0], 0.0f) << "ray " << x << ", " << y << " stops outside its span";
        raysWithStops += v[1] > 0.0f;
        raysWithout += v[1] == 0.0f;
        caughtWithoutSlack += v[2] > 0.0f;
      }
    // The rays meet the road and pass it by, and a span without the tolerance's slack
    // would cut some of them short.
    EXPECT_GT(raysWithStops, 20);
    EXPECT_GT(raysWithout, 50);
    EXPECT_GT(caughtWithoutSlack, 0);
  }
}

TEST_F(WarpedRoadMarch, RaysLandAsWhenMarchedFromTheNearLimit) {
  // Traced rays in 256 x 128 directions, with steps enough that no ray runs out of them
  // (one that would run out only past its span misses instead of landing at its best
  // candidate). Starting later moves where a ray lands by no more than the hit tolerance
  // and can decide a ray that grazes an edge otherwise, rarely; an overshoot just before
  // the end steps back as it would without the end. The dissolve's random blocks, whose
  // values jump, are left out: there rays that start elsewhere may land on other blocks.
  const std::string traced = kRayOfPixel + R"(
void main() {
    Hit h = Trace(RayOfPixel(vec2(256.0, 128.0)), 2000, NEAR, FAR);
    oc = vec4(h.c == vec3(0.0) ? 0.0 : 1.0, 0.0, 0.0, h.e);  // a miss has no normal
}
)";
  const gltest::Program spanned = warpedRoadProgram(traced), whole = wholeRayProgram(traced);
  for (const CameraCase& c : kCameraCases) {
    if (c.vanish < 200.0f) continue;
    SCOPED_TRACE(c.what);
    const std::vector<Uniform> uniforms = cameraUniforms(c, 256, 128);
    const Image a = gltest::draw(spanned, 256, 128, {}, uniforms);
    const Image b = gltest::draw(whole, 256, 128, {}, uniforms);
    int hits = 0, decidedOtherwise = 0;
    for (int y = 0; y < 128; ++y)
      for (int x = 0; x < 256; ++x) {
        const float e = a.at(x, y)[3], expected = b.at(x, y)[3];
        const bool hit = a.at(x, y)[0] > 0.0f, expectedHit = b.at(x, y)[0] > 0.0f;
        hits += expectedHit;
        if (hit != expectedHit) {
          ++decidedOtherwise;
          continue;
        }
        EXPECT_NEAR(e, expected, 0.001f * expected) << "ray " << x << ", " << y;
      }
    EXPECT_GT(hits, 500);
    EXPECT_LE(decidedOtherwise, 6);
  }
}

TEST_F(WarpedRoadMarch, TheSwarmsSetKeepsTheWholeRay) {
  // The car swarm's set shares the field text, but its cars stand above the road's
  // volumes: its march keeps the whole ray.
  const gltest::Program swarm = gltest::compiled(gltest::joinTexts({0, 87, 1, 2, 11, 83, 13, 88, 15, 16, 89, 18}, R"(
void main() {
#ifdef MARCH_RAY_SPAN
    oc = vec4(1.0);
#else
    oc = vec4(0.0);
#endif
}
)"));
  EXPECT_EQ(gltest::draw(swarm, 1, 1).at(0)[0], 0.0f);
}

}  // namespace
