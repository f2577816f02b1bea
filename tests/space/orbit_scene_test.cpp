// The orbit scene's fragments compiled in the show's slot order around a test main.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/support/gl_harness.h"

namespace {

using gltest::Image;
using gltest::Input;
using gltest::Uniform;
using gltest::Vec4;

// Configuration, library, road and cars, the scene's field, bump, materials and sky,
// lights and the marcher: everything of the scene program but its main function.
gltest::Program orbitProgram(const std::string& main) {
  const gltest::Program program = gltest::compile(gltest::joinTexts({0, 95, 1, 2, 11, 96, 13, 97, 98, 16, 99, 18}, main));
  EXPECT_TRUE(program.linked) << program.log;
  return program;
}

const std::vector<float> kIdentity3 = {1, 0, 0, 0, 1, 0, 0, 0, 1};

std::vector<float> cameraAt(float x, float y, float z) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}; }

// Sign, satellite and swarm far away from everything a test probes.
std::vector<Uniform> parkedObjects() {
  return {{"uSignPosition", {0, 5000, 0}}, {"uSignOrientation", kIdentity3}, {"uSceneSatPos", {0, 6000, 0}},
          {"uSceneSat", kIdentity3},       {"uCarCells", {4, 2}},            {"uCarTravel", {-5000}},
          {"uRoadVanish", {1000}},         {"uSeconds", {0}},                {"uBeats", {0}},
          {"uV", cameraAt(0, 0, 0)}};
}

Image pointsImage(const std::vector<Vec4>& points) { return Image::row(points); }

// ---- The sign's display -----------------------------------------------------------

// A stand-in atlas of 19 x 8 cells: page p (channel p / 4, rows 2 (p mod 4) and the one
// above) reads a distance of its own everywhere, so the brightness of a lit cell tells
// which page it shows. Channel 3 would be pages 12 to 15 and reads 0 (fully lit) to
// show it is never used.
float pageDistance(int page) { return 0.45f + 0.3f * static_cast<float>(page) / 11.0f; }

Image pageAtlas() {
  Image atlas(19, 8);
  for (int row = 0; row < 8; ++row)
    for (int col = 0; col < 19; ++col) {
      Vec4 v{};
      for (int channel = 0; channel < 3; ++channel) v[channel] = pageDistance(4 * channel + row / 2);
      v[3] = 0.0f;
      atlas.set(col, row, v);
    }
  return atlas;
}

float glyphBrightness(float distance) {
  const float t = std::clamp((0.8f - distance) / 0.4f, 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

constexpr int kNoPage = -1;

// The page a cell shows, from the glyph light it adds over an empty atlas.
int pageFromGlyphLight(float light) {
  if (std::abs(light) < 1e-3f) return kNoPage;
  for (int page = 0; page < 12; ++page)
    if (std::abs(light - glyphBrightness(pageDistance(page))) < 0.01f) return page;
  return -100;  // lit, but by no page
}

// text() at the centre of each of the 18 x 4 display cells.
Image displayCells(float signState, const Image& atlas) {
  const std::string main = R"(
void main() {
    vec2 cell = floor(gl_FragCoord.xy);
    oc = vec4(text(vec2((cell.x + 0.5) / 18.0, 0.25 + (cell.y + 0.5) / 8.0)), 0.0);
}
)";
  static const gltest::Program program = orbitProgram(main);
  std::vector<Input> inputs(4);
  for (int i = 0; i < 3; ++i) inputs[i] = {Image(1, 1), false, true};
  inputs[3] = {atlas, false, true};
  return gltest::draw(program, 18, 4, inputs, {{"uSignState", {signState}}, {"uSeconds", {0}}});
}

struct PageCase {
  float state;
  int passed;     // page of the cells the wipe has passed
  int untouched;  // page of the cells it has not reached yet
};

// The wipe front stands at column 19 * fract(state); the column it stands in is left
// out, because each cell's random delay decides on which side it falls. (Column 0 is
// therefore left out at whole states: the delay of its bottom cell is exactly 0, so that
// cell already shows the next page.)
const PageCase kPageCases[] = {
    {2.0f, 3, 2},       {2.5f, 3, 2},       {2.999f, 3, 3},     {-0.001f, 0, 0},
    {7.5f, 8, 7},       {11.0f, 12, 11},    {11.999f, 12, 12},  {12.0f, 13, 12},
    {-1.0f, 0, -1},     {-0.5f, 0, -1},     {0.25f, 1, 0},
};

// Pages outside 0 to 11 light no glyphs.
int shownPage(int page) { return page < 0 || page > 11 ? kNoPage : page; }

using SignDisplay = gltest::GlTest;

TEST_F(SignDisplay, ShowsThePagesOfTheStateAndWipesLeftToRight) {
  const Image empty(19, 8, {99, 99, 99, 99});
  for (const PageCase& c : kPageCases) {
    SCOPED_TRACE("uSignState " + std::to_string(c.state));
    const int front = static_cast<int>(std::floor(19.0f * (c.state - std::floor(c.state))));
    const Image lit = displayCells(c.state, pageAtlas());
    const Image dark = displayCells(c.state, empty);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 18; ++x) {
        if (x == front) continue;
        // Green channel of the glyph colour: 1.1 on the lower line, 0.8 on the upper one.
        const float colour = y < 2 ? 1.1f : 0.8f;
        const float light = (lit.at(x, y)[1] - dark.at(x, y)[1]) / colour;
        EXPECT_EQ(pageFromGlyphLight(light), shownPage(x < front ? c.passed : c.untouched)) << "cell " << x << ", " << y;
      }
  }
}

TEST_F(SignDisplay, TheLinesOfAPageHaveTheirOwnColours) {
  const Image lit = displayCells(1.999f, pageAtlas());
  const Image dark = displayCells(1.999f, Image(19, 8, {99, 99, 99, 99}));
  for (int x = 0; x < 18; ++x) {
    const Vec4 lower = lit.at(x, 0), lowerDark = dark.at(x, 0);
    const Vec4 upper = lit.at(x, 3), upperDark = dark.at(x, 3);
    EXPECT_GT(lower[2] - lowerDark[2], lower[0] - lowerDark[0]) << "lower line is cyan, column " << x;
    EXPECT_GT(upper[0] - upperDark[0], upper[2] - upperDark[2]) << "upper line is orange, column " << x;
  }
}

// ---- The planet under the sky -------------------------------------------------------

const Vec4 kPlanetCentre{0.0f, -30100.0f, 0.0f, 0.0f};
constexpr double kOuterRadius = 30000.0;

struct SphereCase {
  const char* what;
  Vec4 origin;  // w: sphere radius
  Vec4 direction;  // w: 1 for the far intersection
  bool hit;
  double t;  // expected distance (hits only)
};

// A unit direction from the origin (0, 0, 0) whose line passes `d` from the planet's centre.
Vec4 passingAt(double d) {
  const double c = d / 30100.0;
  return {static_cast<float>(c), static_cast<float>(-std::sqrt(1.0 - c * c)), 0.0f, 0.0f};
}

// Distance along the ray to the sphere, in double precision from the float inputs.
double referenceDistance(const Vec4& o, const Vec4& d, double ra, bool far) {
  const double ox = o[0] - kPlanetCentre[0], oy = o[1] - kPlanetCentre[1], oz = o[2] - kPlanetCentre[2];
  const double b = -(ox * d[0] + oy * d[1] + oz * d[2]);
  const double qx = ox + b * d[0], qy = oy + b * d[1], qz = oz + b * d[2];
  const double k = std::sqrt(ra * ra - (qx * qx + qy * qy + qz * qz));
  return far ? std::max(0.0, b + k) : std::max(0.0, b - k);
}

using PlanetSphere = gltest::GlTest;

TEST_F(PlanetSphere, RaysHitAndMiss) {
  const float ra = static_cast<float>(kOuterRadius), inner = ra - 30.0f;
  Vec4 grazing = passingAt(29995.0);
  Vec4 grazingFar = grazing;
  grazingFar[3] = 1.0f;
  const std::vector<SphereCase> cases = {
      {"straight down, near side", {0, 0, 0, ra}, {0, -1, 0, 0}, true, 100.0},
      {"straight down, far side", {0, 0, 0, ra}, {0, -1, 0, 1}, true, 60100.0},
      {"straight down to the inner sphere", {0, 0, 0, inner}, {0, -1, 0, 0}, true, 130.0},
      {"from inside the shell: the near side is behind", {0, -200, 0, ra}, {0, -1, 0, 0}, true, 0.0},
      {"from inside the shell, far side", {0, -200, 0, ra}, {0, -1, 0, 1}, true, 59900.0},
      {"grazing the outer sphere", {0, 0, 0, ra}, grazing, true, referenceDistance({0, 0, 0, 0}, grazing, kOuterRadius, false)},
      {"grazing, far side", {0, 0, 0, ra}, grazingFar, true, referenceDistance({0, 0, 0, 0}, grazing, kOuterRadius, true)},
      {"grazing ray passes over the inner sphere", {0, 0, 0, inner}, grazing, false, 0.0},
      {"straight up: the planet is behind", {0, 0, 0, ra}, {0, 1, 0, 0}, false, 0.0},
      {"level: passes over the planet", {0, 0, 0, ra}, {1, 0, 0, 0}, false, 0.0},
      {"just over the limb", {0, 0, 0, ra}, passingAt(30005.0), false, 0.0},
  };
  Image rays(static_cast<int>(cases.size()), 2);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    rays.set(static_cast<int>(i), 0, cases[i].origin);
    rays.set(static_cast<int>(i), 1, cases[i].direction);
  }
  const gltest::Program program = orbitProgram(R"(
void main() {
    int i = int(gl_FragCoord.x);
    vec4 o = texelFetch(uImages[0], ivec2(i, 0), 0);
    vec4 d = texelFetch(uImages[0], ivec2(i, 1), 0);
    float t;
    bool hit = raySphereIsect(Ray(o.xyz, d.xyz), o.w, t, d.w > 0.5);
    oc = vec4(hit ? 1.0 : 0.0, t, 0.0, 0.0);
}
)");
  const Image out = gltest::draw(program, static_cast<int>(cases.size()), 1, {{rays, false, true}});
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    const Vec4 r = out.at(static_cast<int>(i));
    EXPECT_EQ(r[0] > 0.5f, cases[i].hit);
    if (cases[i].hit) {
      EXPECT_NEAR(r[1], cases[i].t, 0.5);
    }
  }
}

struct SkyCase {
  const char* what;
  Vec4 direction;
  Vec4 sun;
  float relief;  // terrain relief from the noise texture
};

// FogColor of a miss from the origin, over a flat grey-blue sky texture.
std::vector<Vec4> skyColours(const std::vector<SkyCase>& cases) {
  const gltest::Program program = orbitProgram(R"(
uniform float uFogIn;
void main() {
    vec4 d = texelFetch(uImages[9], ivec2(gl_FragCoord.xy), 0);
    Ray r = Ray(vec3(0.0), normalize(d.xyz));
    float f = uFogIn;
    vec3 c = FogColor(Hit(r, vec3(0.0), vec3(0.0), vec4(0.0), FAR), f);
    oc = vec4(c, f);
}
)");
  std::vector<Vec4> result;
  for (const SkyCase& c : cases) {
    std::vector<Input> inputs(10, Input{Image(1, 1), true, true});
    inputs[0] = {Image(4, 4, {c.relief, c.relief, c.relief, c.relief}), true, false};
    inputs[2] = {Image(4, 4, {0.1f, 0.2f, 0.3f, 1.0f}), true, false};
    inputs[9] = {Image::row({c.direction}), false, true};
    const Image out = gltest::draw(program, 1, 1, inputs, {{"uSunDir", {c.sun[0], c.sun[1], c.sun[2]}}, {"uFogIn", {0.0f}}});
    result.push_back(out.at(0));
  }
  return result;
}

using PlanetSky = gltest::GlTest;

TEST_F(PlanetSky, StarsAboveLimbAndTerrainBelow) {
  const Vec4 overhead{0, 1, 0, 0};
  const std::vector<SkyCase> cases = {
      {"looking up: the star sky", {0, 1, 0, 0}, {1, -0.03f, 1, 0}, 0.5f},
      {"level: over the planet, the star sky", {1, 0, 0, 0}, {1, -0.03f, 1, 0}, 0.5f},
      {"through the atmosphere over the limb", passingAt(29985.0), overhead, 0.5f},
      {"straight down at lowland, sun behind the camera", {0, -1, 0, 0}, overhead, 0.5f},
      {"straight down at highland", {0, -1, 0, 0}, overhead, 0.9f},
  };
  const std::vector<Vec4> c = skyColours(cases);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_NEAR(c[i][0], 0.1f, 1e-4f);
    EXPECT_NEAR(c[i][1], 0.2f, 1e-4f);
    EXPECT_NEAR(c[i][2], 0.3f, 1e-4f);
  }
  for (std::size_t i = 2; i < cases.size(); ++i)
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(std::isfinite(c[i][k])) << cases[i].what;
  // The long path through the lit shell glows bright blue.
  EXPECT_GT(c[2][2], 50.0f);
  EXPECT_GT(c[2][2], c[2][1]);
  EXPECT_GT(c[2][1], c[2][0]);
  // Lowlands are pale blue-white, highlands sandy.
  EXPECT_LT(c[3][0], c[3][2]);
  EXPECT_GT(c[4][0], c[4][2]);
}

TEST_F(PlanetSky, FogOnlyInTheLastTenthOfTheRange) {
  const gltest::Program program = orbitProgram(R"(
void main() {
    float f = gl_FragCoord.x < 1.0 ? 0.5 : gl_FragCoord.x < 2.0 ? 0.95 : 1.0;
    FogColor(Hit(Ray(vec3(0.0), vec3(0.0, 1.0, 0.0)), vec3(0.0), vec3(0.0), vec4(0.0), FAR), f);
    oc = vec4(f);
}
)");
  const Image out = gltest::draw(program, 3, 1);
  EXPECT_NEAR(out.at(0)[0], 0.0f, 1e-6f);
  EXPECT_NEAR(out.at(1)[0], 0.5f, 1e-4f);
  EXPECT_NEAR(out.at(2)[0], 1.0f, 1e-6f);
}

// ---- The field -----------------------------------------------------------------------

const char* kFieldMain = R"(
void main() {
    vec4 p = texelFetch(uImages[0], ivec2(gl_FragCoord.xy), 0);
    vec4 m = vec4(-1.0);
    float d = fField(p.xyz, m);
    oc = vec4(d, m.w, m.x, m.y);
}
)";

struct RangeCase {
  float cameraZ;
  bool roadThere;
};

using OrbitField = gltest::GlTest;

TEST_F(OrbitField, RoadAndCarsOnlyNearTheCamera) {
  const gltest::Program program = orbitProgram(kFieldMain);
  const RangeCase cases[] = {{10, true}, {90, true}, {110, false}, {150, false}, {-300, false}};
  // Over the middle of the road, among the swarm's middle row.
  const Image points = pointsImage({{0.0f, 0.6f, 0.0f, 0.0f}});
  for (const RangeCase& c : cases) {
    SCOPED_TRACE("camera at z " + std::to_string(c.cameraZ));
    std::vector<Uniform> uniforms = parkedObjects();
    uniforms.push_back({"uCarTravel", {0.0f}});
    uniforms.push_back({"uV", cameraAt(0.0f, 0.6f, c.cameraZ)});
    const Vec4 r = gltest::draw(program, 1, 1, {{points, false, true}}, uniforms).at(0);
    if (c.roadThere) {
      EXPECT_LT(r[0], 0.6f);
      const int id = static_cast<int>(r[1]);
      EXPECT_TRUE(id == 0 || id == 1 || id == 3 || id == 5) << "id " << id;
    } else {
      EXPECT_GT(r[0], 5.0f);
    }
  }
}

struct SignCase {
  const char* what;
  std::vector<float> orientation;
  Vec4 point;
  int id;
  float u, v;  // face coordinates (face only)
  bool inside;
};

TEST_F(OrbitField, SignFaceAndRimRecords) {
  const gltest::Program program = orbitProgram(kFieldMain);
  // rotationY(pi/2), column-major: a point at world (x, y, z) lies at (z, y, -x) on the sign.
  const std::vector<float> quarterTurn = {0, 0, 1, 0, 1, 0, -1, 0, 0};
  const std::vector<SignCase> cases = {
      {"in front of the face, left part", kIdentity3, {-6.0f, 0.5f, -1.0f, 0}, 7, 0.1f, 0.625f, false},
      {"behind the face, right part", kIdentity3, {3.0f, -1.0f, 0.6f, 0}, 7, 0.7f, 0.25f, false},
      {"inside the panel", kIdentity3, {0.0f, 0.0f, 0.0f, 0}, 7, 0.5f, 0.5f, true},
      {"in the rim at the right end", kIdentity3, {7.95f, 1.0f, 1.085f, 0}, 8, 0, 0, true},
      {"turned a quarter: rows of p times R", quarterTurn, {1.0f, 0.5f, -6.0f, 0}, 7, 0.1f, 0.625f, false},
  };
  std::vector<Vec4> points;
  for (const SignCase& c : cases) points.push_back(c.point);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    std::vector<Uniform> uniforms = parkedObjects();
    uniforms.push_back({"uSignPosition", {0, 0, 0}});
    uniforms.push_back({"uSignOrientation", cases[i].orientation});
    uniforms.push_back({"uV", cameraAt(0, 0, -3000)});  // road out of range
    const Vec4 r = gltest::draw(program, 1, 1, {{pointsImage({points[i]}), false, true}}, uniforms).at(0);
    EXPECT_EQ(static_cast<int>(r[1]), cases[i].id);
    EXPECT_EQ(r[0] < 0.0f, cases[i].inside) << "distance " << r[0];
    if (cases[i].id == 7) {
      EXPECT_NEAR(r[2], cases[i].u, 1e-4f);
      EXPECT_NEAR(r[3], cases[i].v, 1e-4f);
    }
  }
}

TEST_F(OrbitField, StationSurfacesAreModulesOrBeams) {
  // March outward from the station's axis along 64 angles in each of 64 slices a
  // quarter unit apart along z (the beams are 0.4 thick) and record what is hit first.
  const gltest::Program program = orbitProgram(R"(
void main() {
    float angle = gl_FragCoord.x / 64.0 * TAU;
    float z = (floor(gl_FragCoord.y) - 31.5) * 0.25;
    vec3 dir = vec3(cos(angle), sin(angle), 0.0);
    float t = 2.0;
    vec4 m = vec4(-1.0);
    float d = 1.0;
    for (int i = 0; i < 400 && d > 0.01 && t < 60.0; i++) {
        d = fSpaceStation(vec3(0.0, 0.0, z) + dir * t, m);
        t += 0.5 * d;
    }
    oc = vec4(d <= 0.01 ? m.w : -2.0, t, 0.0, 0.0);
}
)");
  const Image out = gltest::draw(program, 64, 64, {}, {{"uSeconds", {0.0f}}});
  int modules = 0, beams = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const float id = out.at(x, y)[0];
      if (id == -2.0f) continue;
      EXPECT_TRUE(id == 40.0f || id == 41.0f) << "id " << id << " at " << x << ", " << y;
      modules += id == 41.0f;
      beams += id == 40.0f;
    }
  EXPECT_GT(modules, 0);
  EXPECT_GT(beams, 0);
}

TEST_F(OrbitField, HexSectorFoldMatchesTheLibrarysPolarRepetition) {
  // Points on 64 angles by 16 radii, half a degree away from the sectors' borders (there
  // either side is right): the fold without angles against pModPolar.
  const gltest::Program program = orbitProgram(R"(
void main() {
    float angle = (floor(gl_FragCoord.x) + 0.5) / 64.0 * TAU;
    if (abs(mod(angle + PI / 6.0, PI / 3.0)) < 0.009 || abs(mod(angle + PI / 6.0, PI / 3.0) - PI / 3.0) < 0.009)
        angle += 0.02;
    vec2 q = (0.3 + 3.0 * floor(gl_FragCoord.y)) * vec2(cos(angle), sin(angle));
    vec2 polar = q;
    pModPolar(polar, 6.0);
    vec2 folded = InHexSector(q);
    oc = vec4(polar, folded);
}
)");
  const Image out = gltest::draw(program, 64, 16, {}, {});
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 64; ++x) {
      const Vec4 v = out.at(x, y);
      const float tolerance = 1e-5f * (1.0f + 3.0f * static_cast<float>(y));
      EXPECT_NEAR(v[2], v[0], tolerance) << "at " << x << ", " << y;
      EXPECT_NEAR(v[3], v[1], tolerance) << "at " << x << ", " << y;
    }
}

// The camera ray of a pixel of a 64 x 32 target: azimuth by column, elevation by row.
const std::string kRayOfPixel = R"(
Ray RayOfPixel() {
    float azimuth = (floor(gl_FragCoord.x) + 0.5) / 64.0 * TAU;
    float elevation = ((floor(gl_FragCoord.y) + 0.5) / 32.0 - 0.5) * PI;
    return Ray(uV[3].xyz, vec3(cos(elevation) * sin(azimuth), sin(elevation), cos(elevation) * cos(azimuth)));
}
)";

struct RayEndCase {
  const char* what;
  std::vector<float> camera;     // uV
  std::vector<float> sign;       // uSignPosition
  std::vector<float> satellite;  // uSceneSatPos
  float travel;                  // uCarTravel
};

TEST_F(OrbitField, RaysStopOnlyWithinTheirPartsSpans) {
  // Rays in 64 x 32 directions from the camera, sampled every 0.05 up to the far limit:
  // wherever a part's value is below the largest hit tolerance (0.2) the ray distance
  // must lie within that part's span, and so before MarchRayEnd. Output per ray: stops
  // outside the spans (x), stops of each part (one decimal digit each, y), stops after
  // the end (z).
  const gltest::Program program = orbitProgram(kRayOfPixel + R"(
void main() {
    Ray r = RayOfPixel();
    vec2 spans[4] = vec2[4](RoadSpan(r), SignSpan(r), SatelliteSpan(r), StationSpan(r));
    float end = MarchRayEnd(r);
    float outside = 0.0, afterEnd = 0.0;
    vec4 stops = vec4(0.0);
    for (float t = 0.0; t < FAR; t += 0.05) {
        vec3 p = r.a + r.b * t;
        vec4 m;
        float road = max(length(p - uV[3].xyz) - 100.0, fRoadWithCar(p, m));
        vec4 parts = vec4(road, fFlyingSign(p, 7.0, m) / 2.0, fScenesat(p, m), fSpaceStation(p - vec3(0.0, 0.0, 50.0), m));
        for (int i = 0; i < 4; i++) {
            if (parts[i] >= 0.2) continue;
            stops[i] = 1.0;
            if (t < spans[i].x || t > spans[i].y) outside += 1.0;
            if (t > end) afterEnd += 1.0;
        }
    }
    oc = vec4(outside, dot(stops, vec4(1.0, 10.0, 100.0, 1000.0)), afterEnd, 0.0);
}
)");
  const std::vector<RayEndCase> cases = {
      {"beside the road, facing the station", cameraAt(1.0f, 1.5f, -20.0f), {2, 6, 10}, {-8, 3, 15}, -10},
      {"inside the ring, among the modules", cameraAt(0.0f, 18.0f, 45.0f), {3, 14, 52}, {10, 16, 40}, 30},
      {"far along the road, between stations", cameraAt(-2.0f, 0.5f, 160.0f), {0, 3, 175}, {4, -2, 140}, 150},
      {"among the wide stations far along z", cameraAt(0.0f, 12.0f, 430.0f), {0, 3, 445}, {-6, 9, 400}, 420},
      {"behind the first station, looking back", cameraAt(3.0f, -20.0f, -140.0f), {0, 3, -120}, {0, 8, -150}, -130},
      {"close to the satellite and the sign", cameraAt(0.0f, 4.0f, 0.0f), {0, 4, 6}, {1, 1, -3}, -60},
  };
  // Turned a little about two axes, column-major.
  const std::vector<float> turned = {0.9553f, 0.0f, -0.2955f, 0.0873f, 0.9553f, 0.2823f, 0.2823f, -0.2955f, 0.9127f};
  int raysOfPart[4] = {0, 0, 0, 0};
  for (const RayEndCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Uniform> uniforms = parkedObjects();
    uniforms.push_back({"uV", c.camera});
    uniforms.push_back({"uSignPosition", c.sign});
    uniforms.push_back({"uSignOrientation", turned});
    uniforms.push_back({"uSceneSatPos", c.satellite});
    uniforms.push_back({"uSceneSat", turned});
    uniforms.push_back({"uCarTravel", {c.travel}});
    uniforms.push_back({"uRoadVanish", {-1000}});
    uniforms.push_back({"uSeconds", {3.0f}});
    const Image out = gltest::draw(program, 64, 32, {}, uniforms);
    int raysWithout = 0, raysWithStops = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 64; ++x) {
        const Vec4 v = out.at(x, y);
        EXPECT_EQ(v[0], 0.0f) << "ray " << x << ", " << y << " stops outside its parts' spans";
        EXPECT_EQ(v[2], 0.0f) << "ray " << x << ", " << y << " stops after its end";
        int parts = static_cast<int>(v[1]);
        raysWithout += parts == 0;
        raysWithStops += parts != 0;
        for (int i = 0; i < 4; ++i, parts /= 10) raysOfPart[i] += parts % 10;
      }
    // The rays meet parts and pass others by.
    EXPECT_GT(raysWithout, 100);
    EXPECT_GT(raysWithStops, 100);
  }
  // Every part is met by rays of some arrangement.
  for (int i = 0; i < 4; ++i) EXPECT_GT(raysOfPart[i], 10) << "part " << i;
}

TEST_F(OrbitField, TheMarchsStationsAreTheStationsOfItsRay) {
  // After MarchSpans the march's station field (fSpaceStationOfRay) equals fSpaceStation
  // at every point of the ray up to the far limit, across the stations it passes.
  const gltest::Program program = orbitProgram(kRayOfPixel + R"(
void main() {
    Ray r = RayOfPixel();
    MarchSpans(r);
    float worst = 0.0;
    for (float t = 0.0; t < FAR + 5.0; t += 0.5) {
        vec3 p = r.a + r.b * t - vec3(0.0, 0.0, 50.0);
        vec4 m, n;
        float d = fSpaceStationOfRay(p, m) - fSpaceStation(p, n);
        worst = max(worst, max(abs(d), length(m - n)));
    }
    oc = vec4(worst, 0.0, 0.0, 0.0);
}
)");
  for (const float cameraZ : {-140.0f, 45.0f, 260.0f}) {
    SCOPED_TRACE("camera at z " + std::to_string(cameraZ));
    std::vector<Uniform> uniforms = parkedObjects();
    uniforms.push_back({"uV", cameraAt(0.0f, 12.0f, cameraZ)});
    uniforms.push_back({"uSeconds", {7.0f}});
    const Image out = gltest::draw(program, 64, 32, {}, uniforms);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 64; ++x) EXPECT_EQ(out.at(x, y)[0], 0.0f) << "ray " << x << ", " << y;
  }
}

// ---- The march's end ----------------------------------------------------------------

// The orbit program as it is and, as the reference, without its end bound
// (MARCH_RAY_END): the march up to the end is the same, so every ray must stop where the
// reference's does.
std::string orbitSourceWithoutRayEnd(const std::string& main) {
  std::string source = gltest::joinTexts({0, 95, 1, 2, 11, 96, 13, 97, 98, 16, 99, 18}, main);
  const std::string define = "#define MARCH_RAY_END\n";
  const std::size_t at = source.find(define);
  if (at != std::string::npos) source.erase(at, define.size());
  return source;
}

struct Vec3 {
  float x, y, z;
};

Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator*(float k, Vec3 a) { return {k * a.x, k * a.y, k * a.z}; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec3 normalized(Vec3 a) { return (1.0f / std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z)) * a; }

struct AimedRays {
  const char* what;
  Vec3 camera;
  Vec3 target;
  float across;  // the fan's half width at the target
};

// A fan of kFan x kFan camera ray directions through a square of half width `across`
// about the target, facing the camera.
constexpr int kFan = 33;

std::vector<Vec4> fanOfRays(const AimedRays& c) {
  const Vec3 forward = normalized(c.target - c.camera);
  const Vec3 side = normalized(cross(forward, std::abs(forward.y) < 0.9f ? Vec3{0, 1, 0} : Vec3{1, 0, 0}));
  const Vec3 up = cross(side, forward);
  std::vector<Vec4> rays;
  for (int j = 0; j < kFan; ++j)
    for (int i = 0; i < kFan; ++i) {
      const float u = c.across * (2.0f * i / (kFan - 1.0f) - 1.0f), v = c.across * (2.0f * j / (kFan - 1.0f) - 1.0f);
      const Vec3 d = normalized(c.target + u * side + v * up - c.camera);
      rays.push_back({d.x, d.y, d.z, 0.0f});
    }
  return rays;
}

// The satellite alone at (500, 60, 0), far from the road, the stations and the sign.
const Vec3 kLoneSatellite = {500.0f, 60.0f, 0.0f};

const AimedRays kAimedRays[] = {
    {"the satellite from 12 along z", kLoneSatellite + Vec3{0, 0, 12}, kLoneSatellite, 1.6f},
    {"the satellite from 30 along z", kLoneSatellite + Vec3{0, 0, 30}, kLoneSatellite, 1.6f},
    {"the satellite from 60 along x", kLoneSatellite + Vec3{60, 0, 0}, kLoneSatellite, 1.6f},
    {"the satellite from 150, obliquely", kLoneSatellite + Vec3{90, 40, 110}, kLoneSatellite, 1.6f},
};

// Rays fanned over the satellite where nothing else is near: each ray the reference
// march stops on the satellite stops with the end at the same distance. A ray whose
// over-relaxed step from the satellite's distance overshoots past the end must still
// step back onto it.
TEST_F(OrbitField, TheEndOfTheMarchLosesNoHit) {
  const std::string main = R"(
void main() {
    vec3 d = texelFetch(uImages[3], ivec2(gl_FragCoord.xy), 0).xyz;
    float t = Trace(Ray(uV[3].xyz, d), STEPS, NEAR, FAR).e;
    oc = vec4(t, float(t < FAR), 0.0, 0.0);
}
)";
  const gltest::Program withEnd = orbitProgram(main);
  const gltest::Program reference = gltest::compiled(orbitSourceWithoutRayEnd(main));
  const Image zeros(4, 4);
  for (const AimedRays& c : kAimedRays) {
    SCOPED_TRACE(c.what);
    std::vector<Uniform> uniforms = parkedObjects();
    uniforms.push_back({"uV", cameraAt(c.camera.x, c.camera.y, c.camera.z)});
    uniforms.push_back({"uSceneSatPos", {kLoneSatellite.x, kLoneSatellite.y, kLoneSatellite.z}});
    const std::vector<Vec4> rays = fanOfRays(c);
    const std::vector<gltest::Input> inputs = {{zeros, true}, {zeros, true}, {zeros, true}, {Image::row(rays), false, true}};
    const Image ended = gltest::draw(withEnd, static_cast<int>(rays.size()), 1, inputs, uniforms);
    const Image whole = gltest::draw(reference, static_cast<int>(rays.size()), 1, inputs, uniforms);
    int hits = 0, wrong = 0;
    for (std::size_t i = 0; i < rays.size(); ++i) {
      const Vec4 got = ended.at(static_cast<int>(i)), want = whole.at(static_cast<int>(i));
      if (want[1] == 0.0f) continue;
      ++hits;
      if (got == want) continue;
      ++wrong;
      if (wrong <= 3) {
        ADD_FAILURE() << "ray " << i % kFan << ", " << i / kFan << " along (" << rays[i][0] << ", " << rays[i][1] << ", "
                      << rays[i][2] << ") stops at " << want[0] << " without the end, "
                      << (got[1] == 0.0f ? "misses with it" : "at " + std::to_string(got[0]) + " with it");
      }
    }
    EXPECT_EQ(wrong, 0) << "of " << hits << " rays that meet the satellite";
    // Each fan meets the satellite with a good share of its rays, so the check means something.
    EXPECT_GT(hits, kFan * kFan / 4);
  }
}
}  // namespace
