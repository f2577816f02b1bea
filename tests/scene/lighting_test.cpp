// The light functions and the soft shadow on one shaded point: a floor point at the
// origin facing up, seen from straight above, under a unit sphere hanging at height 3.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/scene/scene_source.h"
#include "tests/support/gl_harness.h"

namespace {

const char* kConfig = "#define NEAR 0.001\n#define FAR 120.0\n";

const char* kFloorAndSphere = R"(float fField(vec3 p, out vec4 m) {
    m = vec4(p, 0.0);
    return min(p.y, length(p - vec3(0.0, 3.0, 0.0)) - 1.0);
}
)";

// Materials: (specular weight, roughness) as named; albedo 0.5, no emission.
const char* kPrelude = R"(M material(float specular, float roughness) {
    return M(vec3(0.5), vec3(0.0), specular, roughness, 0.0, 0.0, 0.0);
}
LightData at(M m) {
    Hit h = Hit(Ray(vec3(0.0, 5.0, 0.0), vec3(0.0, -1.0, 0.0)), vec3(0.0), vec3(0.0, 1.0, 0.0), vec4(0.0), 5.0);
    return LightData(h, mix(vec3(1.0), m.a, m.g), 1.0, m);
}
const vec3 up = vec3(0.0, 1.0, 0.0);
const vec3 white = vec3(1.0);
)";

struct LightCase {
  const char* what;
  const char* expression;  // GLSL, a vec3
  float expected;          // in every channel
};

// Specular values: with n = v = l the GGX term is 1 / (2 pi alpha), alpha = roughness^2.
const LightCase kCases[] = {
    {"diffuse only, lit head on", "DirectionalLight(at(material(0.0, 0.5)), up * 3.0, white)", 0.5f},
    {"specular weight 1 gets no diffuse", "DirectionalLight(at(material(1.0, 0.5)), up, white)",
     1.0f / (2.0f * 3.14159265f * 0.25f)},
    {"specular weight 1 gets no ambient", "AmbientLight(at(material(1.0, 0.5)), white)", 0.0f},
    {"ambient scales by one minus specular weight", "AmbientLight(at(material(0.25, 0.5)), white)", 0.375f},
    {"a light from behind gives nothing", "DirectionalLight(at(material(0.5, 0.5)), -up, white)", 0.0f},
    {"shadowed diffuse is gone", "DirectionalLightShadow(at(material(0.0, 0.5)), up, white)", 0.0f},
    {"a rough highlight survives shadow", "DirectionalLightShadow(at(material(1.0, 1.0)), up, white)",
     1.0f / (2.0f * 3.14159265f)},
    {"a smooth highlight does not", "DirectionalLightShadow(at(material(1.0, 0.0)), up, white)", 0.0f},
    {"unshadowed light is whole", "DirectionalLightShadow(at(material(0.0, 0.5)), vec3(0.6, 0.8, 0.0), white)",
     0.5f * 0.8f},
    {"shadow ray from inside geometry", "vec3(Shadow(Ray(vec3(0.0, 3.0, 0.0), up)))", 0.0f},
    {"shadow ray past the sphere", "vec3(Shadow(Ray(vec3(0.0), vec3(0.6, 0.8, 0.0))))", 1.0f},
    {"point light attenuates", "PointLight(at(material(0.0, 0.5)), vec3(0.0, 2.0, 0.0), white, 2.0)",
     0.5f / 9.0f},
    {"a point light too dim to matter", "PointLight(at(material(0.0, 0.5)), vec3(0.0, 1000.0, 0.0), white, 2.0)",
     0.0f},
};

using Lights = gltest::GlTest;

TEST_F(Lights, MatchTheShadingModel) {
  for (const LightCase& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string main = std::string(kPrelude) + "void main() { oc = vec4(" + c.expression + ", 1.0); }\n";
    const gltest::Program program = gltest::compiled(scenetest::testScene(kConfig, kFloorAndSphere, main));
    const gltest::Vec4 v = gltest::draw(program, 1, 1).at(0);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(v[k], c.expected, 1e-4f + 1e-4f * std::fabs(c.expected));
  }
}

// With the hit work in loops a surface facing away from the light marches no shadow:
// there diffuse and highlight are zero whatever the shadow. The floor point under the
// sphere, its normal turned so that n.l is the case's; the light straight up (through the
// sphere) or off to the side (in the open). A surface that faces the light, however
// slightly, must still be shadowed.
struct FacingCase {
  const char* what;
  float nl;           // n.l of the turned normal
  bool underSphere;   // the light straight up, through the sphere
  float expected;     // in every channel (albedo 0.5, no highlight)
};

const FacingCase kFacingCases[] = {
    {"grazing but lit, in the sphere's shadow", 0.02f, true, 0.0f},
    {"grazing but lit, in the open", 0.02f, false, 0.5f * 0.02f},
    {"edge on, in the shadow", 0.0f, true, 0.0f},
    {"facing away, in the shadow", -0.3f, true, 0.0f},
    {"facing away, in the open", -0.3f, false, 0.0f},
};

TEST_F(Lights, NoShadowIsMarchedWhereTheSurfaceFacesAwayAndTheRestStayShadowed) {
  const std::string config = std::string(kConfig) + "#define HIT_WORK_IN_LOOPS\n";
  for (const FacingCase& c : kFacingCases) {
    SCOPED_TRACE(c.what);
    const std::string l = c.underSphere ? "up" : "vec3(0.6, 0.8, 0.0)";
    const std::string main = std::string(kPrelude) +
        "void main() {\n"
        "    vec3 l = " + l + ", side = normalize(cross(l, vec3(0.0, 0.0, 1.0)));\n"
        "    float nl = " + std::to_string(c.nl) + ";\n"
        "    LightData d = at(material(0.0, 0.5));\n"
        "    d.a.c = nl * l + sqrt(1.0 - nl * nl) * side;\n"
        "    oc = vec4(DirectionalLightShadow(d, l, white), 1.0);\n"
        "}\n";
    const gltest::Program program = gltest::compiled(scenetest::testScene(config, kFloorAndSphere, main));
    const gltest::Vec4 v = gltest::draw(program, 1, 1).at(0);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(v[k], c.expected, 1e-5f);
  }
}

}  // namespace

namespace {

// Only the first probe (0.05 above the point) finds an occluder, at a third of its distance.
const char* kOccluderAtFirstProbe = R"(float fField(vec3 p, out vec4 m) {
    m = vec4(0.0);
    return p.y < 0.1 ? 0.05 / 3.0 : 10.0;
}
)";

const char* kShadeMain = R"(void main() {
    Hit h = Hit(Ray(vec3(0.0, 5.0, 0.0), vec3(0.0, -1.0, 0.0)), vec3(0.0), vec3(0.0, 1.0, 0.0), vec4(0.0), 5.0);
    oc = vec4(Shade(h), 1.0);
}
)";

struct OcclusionCase {
  const char* what;
  const char* config;
  float expected;  // the occlusion factor: the test lighting is 1 and there is no emission
};

const OcclusionCase kOcclusionCases[] = {
    {"weight 1 takes the probe's ratio", "#define AO_RADIUS 1.0\n#define AO_WEIGHT 1.0\n", 1.0f / 3.0f},
    {"weight 3 extrapolates below zero", "#define AO_RADIUS 1.0\n#define AO_WEIGHT 3.0\n", -1.0f},
    {"no weight, no occlusion", "#define AO_RADIUS 1.0\n", 1.0f},
    {"a radius of 3 moves every probe beyond the occluder", "#define AO_RADIUS 3.0\n#define AO_WEIGHT 3.0\n", 1.0f},
};

using AmbientOcclusion = gltest::GlTest;

TEST_F(AmbientOcclusion, ProbesScaleTheLightUnclamped) {
  for (const OcclusionCase& c : kOcclusionCases) {
    SCOPED_TRACE(c.what);
    const std::string config = std::string("#define NEAR 0.001\n#define FAR 120.0\n") + c.config;
    const gltest::Program program = gltest::compiled(scenetest::testScene(config, kOccluderAtFirstProbe, kShadeMain));
    const gltest::Vec4 v = gltest::draw(program, 1, 1).at(0);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(v[k], c.expected, 1e-5f);
  }
}

}  // namespace
