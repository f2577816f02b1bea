// The car entry's fog: the star sky behind it, which is looked up only where the fog
// shows it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/cars/car_source.h"
#include "tests/support/gl_harness.h"

namespace {

using gltest::Image;
using gltest::Vec4;

using EntryFog = gltest::GlTest;

// What the fog adds to a pixel (its weight times its colour) against the whole triplanar
// lookup of the star sky at the same weight, over directions all round and hit distances
// from the camera to the far limit (120, a miss): the stars may be left out only where
// they could change the colour by no more than the floor (1/1024), and a miss shows them
// all.
TEST_F(EntryFog, TheStarsAreLeftOutOnlyWhereTheyChangeNoColourByMoreThanTheFloor) {
  Image sky(16, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const float u = static_cast<float>((x * 7 + y * 13) % 16) / 15.0f, v = static_cast<float>((x * y) % 5) / 4.0f;
      sky.set(x, y, {u, v, 1.0f - u, 1.0f});
    }
  const float distances[] = {0.5f, 6.0f, 11.5f, 12.5f, 14.0f, 15.5f, 30.0f, 80.0f, 120.0f};
  std::vector<Vec4> cases;
  for (float e : distances)
    for (int i = 0; i < 12; ++i)
      for (int j = 0; j < 6; ++j) {
        const float yaw = 0.5236f * static_cast<float>(i) + 0.01f, pitch = -1.4f + 0.56f * static_cast<float>(j);
        cases.push_back({std::cos(pitch) * std::cos(yaw), std::sin(pitch), std::cos(pitch) * std::sin(yaw), e});
      }
  const std::string main =
      "void main() {\n"
      "    vec4 c = texelFetch(uImages[3], ivec2(gl_FragCoord.xy), 0);\n"
      "    vec3 d = normalize(c.xyz);\n"
      "    float f = S(c.w / FAR);\n"
      "    vec3 fog = FogColor(Hit(Ray(vec3(0.0), d), vec3(0.0), vec3(0.0), vec4(0.0), c.w), f);\n"
      "    float g = S(c.w / FAR);\n"
      "    vec3 whole = g * g * g * S(textureTri(uImages[2], 1.5 * d, d, 80.0).rgb);\n"
      "    oc = vec4(abs(f * fog - whole), f);\n"
      "}\n";
  const gltest::Program program = gltest::compiled(cartest::entrySource(main));
  const Image zeros(4, 4);
  const Image out = gltest::draw(program, static_cast<int>(cases.size()), 1,
                                 {{zeros, true}, {zeros, true}, {sky, true}, {Image::row(cases), false, true}});
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "at " << cases[i][3] << " along " << cases[i][0] << ", " << cases[i][1] << ", "
                                    << cases[i][2]);
    const Vec4 v = out.at(static_cast<int>(i));
    const float expectedWeight = std::pow(cases[i][3] / 120.0f, 3.0f);
    EXPECT_NEAR(v[3], expectedWeight, 1e-5f) << "the fog's weight";
    // The floor, and what leaving out the planes of little weight may change.
    EXPECT_LE(std::max({v[0], v[1], v[2]}), 1.0f / 1024.0f + 2e-4f);
    if (cases[i][3] >= 120.0f) {
      EXPECT_LT(std::max({v[0], v[1], v[2]}), 2e-4f) << "a miss";
    }
  }
}

}  // namespace
