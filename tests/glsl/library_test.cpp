// The shared GLSL library, evaluated on the GL: each case is one pixel of a row whose
// input texel holds the arguments.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "tests/support/gl_harness.h"

namespace {

using gltest::Image;
using gltest::Vec4;

constexpr float kPi = std::numbers::pi_v<float>;

// Compiles texts 0, 1, 2 and a main whose body sees the pixel's arguments as `a`.
gltest::Program libraryProgram(const std::string& body) {
  // Pixel x of the one-row draw fetches texel x of input 0, so the body sees args[x] as `a` and
  // must assign `oc`.
  const std::string main = "void main() {\n    vec4 a = texelFetch(uImages[0], ivec2(gl_FragCoord.xy), 0);\n" + body + "\n}\n";
  return gltest::compile(gltest::joinTexts({0, 1, 2}, main));
}

// Runs `body` once per argument vector and returns oc of each.
std::vector<Vec4> evaluate(const std::string& body, const std::vector<Vec4>& args,
                           const std::vector<gltest::Uniform>& uniforms = {}) {
  const gltest::Program program = libraryProgram(body);
  // A link failure is recorded with the GL log, but the draw is still attempted.
  EXPECT_TRUE(program.linked) << program.log;
  const Image out = gltest::draw(program, static_cast<int>(args.size()), 1,
                                 {{Image::row(args), false, true}}, uniforms);
  std::vector<Vec4> results;
  for (int x = 0; x < out.width; ++x) results.push_back(out.at(x));
  return results;
}

using LibraryTest = gltest::GlTest;

// Independent reference of the hash in single precision. The last step multiplies
// values near 40 and keeps the fraction, so GPU and CPU may differ in the last bits
// of the fraction; the comparison is circular with a loose tolerance, which still
// tells a wrong constant or swizzle apart.
Vec4 referenceH4(Vec4 p) {
  const Vec4 k = {1031.0f, 0.1030f, 0.0973f, 0.1099f};
  Vec4 q{};
  // Every lane of q becomes the fractional part of p times its constant, a value in [0, 1) for
  // negative p as well.
  for (std::size_t i = 0; i < 4; ++i) q[i] = p[i] * k[i] - std::floor(p[i] * k[i]);
  const Vec4 wzxy = {q[3], q[2], q[0], q[1]};
  float dotp = 0;
  // The dot of q with its wzxy swizzle, each lane offset by 19.19, is then added to all four
  // lanes, so each lane depends on every argument.
  for (std::size_t i = 0; i < 4; ++i) dotp += q[i] * (wzxy[i] + 19.19f);
  for (float& v : q) v += dotp;
  const Vec4 xxyz = {q[0], q[0], q[1], q[2]}, yzzw = {q[1], q[2], q[2], q[3]}, zywx = {q[2], q[1], q[3], q[0]};
  Vec4 r{};
  for (std::size_t i = 0; i < 4; ++i) {
    // Lane i is fract((xxyz + yzzw) * zywx) taken lane by lane; lane 0, for example, is fract((q.x
    // + q.y) * q.z).
    const float v = (xxyz[i] + yzzw[i]) * zywx[i];
    r[i] = v - std::floor(v);
  }
  return r;
}

float circularDistance(float a, float b) {
  const float d = std::fabs(a - b);
  // Values near 0 and near 1 count as close: 0.995 against 0.003 gives d = 0.992 and a distance of
  // 0.008. With both arguments in [0, 1) the result is at most 0.5.
  return std::min(d, 1 - d);
}

TEST_F(LibraryTest, HashMatchesReferenceForSmallArguments) {
  const std::vector<Vec4> args = {{0, 0, 0, 0}, {0.25f, 0.5f, 0.75f, 1}, {1, 2, 3, 4}, {-1.5f, 0.1f, 7, -3}};
  const auto got = evaluate("oc = h4(a);", args);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const Vec4 want = referenceH4(args[i]);
    for (std::size_t c = 0; c < 4; ++c) EXPECT_LT(circularDistance(got[i][c], want[c]), 1e-2) << "case " << i << " lane " << c;
  }
}

TEST_F(LibraryTest, HashWidensArgumentsAndTruncatesResults) {
  // Each line compares an overload with h4 of the widened argument; 0 means equal.
  const std::string body = R"(
    float e = 0.0;
    e += distance(h4(a.x), h4(vec4(a.x)));
    e += distance(h4(a.xy), h4(a.xyxy));
    e += distance(h4(a.xyz), h4(a.xyzx));
    e += distance(h3(a.xyz), h4(a.xyzx).xyz) + distance(h3(a), h4(a).xyz);
    e += distance(h2(a.xy), h4(a.xyxy).xy) + distance(h2(a.x), h4(vec4(a.x)).xy);
    e += abs(h1(a.xyz) - h4(a.xyzx).x) + abs(h1(a) - h4(a).x);
    vec4 r = h4(a);
    oc = vec4(e, vmin(r), vmax(r), 0.0);)";
  std::vector<Vec4> args;
  // Sixty-four vectors with lanes of both signs, so every overload is compared over a spread of
  // arguments.
  for (int i = 0; i < 64; ++i) args.push_back({i * 0.37f - 11.0f, i * 1.13f, -i * 0.071f, i * 17.0f});
  for (const Vec4& r : evaluate(body, args)) {
    // Every term is a distance or an absolute difference, so the sum is exactly 0 only when each
    // overload matches h4 of its widened argument.
    EXPECT_EQ(r[0], 0.0f);
    EXPECT_GE(r[1], 0.0f);
    EXPECT_LT(r[2], 1.0f);
  }
}

TEST_F(LibraryTest, PModCentresEachCellAndReturnsItsIndex) {
  struct Case { float p, s, cell, local; };
  // Expected values follow cell = floor((p + s/2) / s) and local = mod(p + s/2, s) - s/2: p =
  // -3.5, s = 2 gives floor(-1.25) = -2 and 1.5 - 1 = 0.5. A point on a boundary, p = 1, belongs
  // to the upper cell at local -1.
  const std::vector<Case> cases = {
      {0.99f, 2, 0, 0.99f}, {1.0f, 2, 1, -1.0f}, {-1.0f, 2, 0, -1.0f}, {-3.5f, 2, -2, 0.5f}, {7.25f, 0.5f, 15, -0.25f}};
  std::vector<Vec4> args;
  for (const Case& c : cases) args.push_back({c.p, c.s, 0, 0});
  // pMod rewrites its first argument in place and returns the cell, so p and q read afterwards are
  // the local coordinates; the vec2 overload gets the same pair in both lanes and only its y lane
  // is checked.
  const auto got = evaluate("float p = a.x; float o = pMod(p, a.y); vec2 q = a.xx; vec2 o2 = pMod(q, a.yy);\n"
                            "oc = vec4(o, p, o2.y, q.y);", args);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(got[i][0], cases[i].cell) << "p = " << cases[i].p;
    EXPECT_NEAR(got[i][1], cases[i].local, 1e-5) << "p = " << cases[i].p;
    EXPECT_EQ(got[i][2], cases[i].cell) << "vec2 overload, p = " << cases[i].p;
    EXPECT_NEAR(got[i][3], cases[i].local, 1e-5) << "vec2 overload, p = " << cases[i].p;
  }
}

TEST_F(LibraryTest, PModPolarNumbersEightySectorsFromMinus39To40) {
  const float sector = 2 * kPi / 80;
  struct Case { float angle; float index; };
  // Sector 0 is centred on +x. The sector around the negative x axis is numbered 40 when
  // approached from either side, so indices run from -39 to 40 and -40 never appears.
  const std::vector<Case> cases = {
      {0.0f, 0}, {sector, 1}, {-sector, -1}, {kPi - 0.001f, 40}, {-kPi + 0.001f, 40},
      {-kPi + sector + 0.01f, -39}, {kPi - sector - 0.01f, 39}};
  std::vector<Vec4> args;
  for (const Case& c : cases) args.push_back({3 * std::cos(c.angle), 3 * std::sin(c.angle), 0, 0});
  const auto got = evaluate("vec2 p = a.xy; float c = pModPolar(p, 80.0); oc = vec4(c, length(p), abs(atan(p.y, p.x)), 0.0);", args);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(got[i][0], cases[i].index) << "angle " << cases[i].angle;
    EXPECT_NEAR(got[i][1], 3.0f, 1e-4) << "radius kept";
    // abs(atan) of the folded point must lie within half a sector of the axis, with a small
    // allowance for rounding.
    EXPECT_LE(got[i][2], sector / 2 + 1e-4) << "local angle within the sector";
  }
}

TEST_F(LibraryTest, PModRangeOuterCellsRepeatNoFurther) {
  // Four cells between 0 and 4; result (cell size, index, local x).
  struct Case { float x, size, index, local; };
  // Cells of size 1 are centred at 0.5, 1.5, 2.5 and 3.5, and local x is x minus the centre of the
  // clamped cell: x = 10 keeps index 3 and gets 10 - 3.5 = 6.5, x = -3 keeps index 0 and gets
  // -3.5.
  const std::vector<Case> cases = {
      {-3.0f, 1, 0, -3.5f}, {0.2f, 1, 0, -0.3f}, {1.6f, 1, 1, 0.1f}, {2.5f, 1, 2, 0.0f}, {3.9f, 1, 3, 0.4f}, {10.0f, 1, 3, 6.5f}};
  std::vector<Vec4> args;
  for (const Case& c : cases) args.push_back({c.x, 0, 0, 0});
  // pModRange returns (cell size, index) and rewrites x to the local coordinate, so oc carries all
  // three.
  const auto got = evaluate("float x = a.x; vec2 r = pModRange(x, 0.0, 4.0, 4.0); oc = vec4(r, x, 0.0);", args);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_NEAR(got[i][0], cases[i].size, 1e-6) << "x = " << cases[i].x;
    EXPECT_EQ(got[i][1], cases[i].index) << "x = " << cases[i].x;
    EXPECT_NEAR(got[i][2], cases[i].local, 1e-5) << "x = " << cases[i].x;
  }
}

TEST_F(LibraryTest, PModIntervalClampsIndexAndLetsCoordinateGrow) {
  // Period 1, cells -2..2.
  struct Case { float p, index, local; };
  // Cell centres lie on the integers: 1.2 is cell 1 at 0.2, 5.0 clamps to cell 2 at 5 - 2 = 3, and
  // -7.25 clamps to cell -2 at -7.25 + 2 = -5.25.
  const std::vector<Case> cases = {{1.2f, 1, 0.2f}, {2.4f, 2, 0.4f}, {5.0f, 2, 3.0f}, {-7.25f, -2, -5.25f}, {-2.5f, -2, -0.5f}};
  std::vector<Vec4> args;
  for (const Case& c : cases) args.push_back({c.p, 0, 0, 0});
  const auto got = evaluate("float p = a.x; float c = pModInterval(p, 1.0, -2.0, 2.0); oc = vec4(c, p, 0.0, 0.0);", args);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(got[i][0], cases[i].index) << "p = " << cases[i].p;
    EXPECT_NEAR(got[i][1], cases[i].local, 1e-5) << "p = " << cases[i].p;
  }
}

TEST_F(LibraryTest, PModMirror1FlipsEveryEvenCell) {
  struct Case { float p, index, local; };
  // With size 2 the cell and raw local follow pMod, and the local is negated in even cells: 4.25
  // is cell 2 with raw 0.25 and gives -0.25, while 2.5 in cell 1 and -1.5 in cell -1 both keep
  // 0.5.
  const std::vector<Case> cases = {{0.5f, 0, -0.5f}, {2.5f, 1, 0.5f}, {4.25f, 2, -0.25f}, {-1.5f, -1, 0.5f}};
  std::vector<Vec4> args;
  for (const Case& c : cases) args.push_back({c.p, 0, 0, 0});
  const auto got = evaluate("float p = a.x; float c = pModMirror1(p, 2.0); oc = vec4(c, p, 0.0, 0.0);", args);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(got[i][0], cases[i].index) << "p = " << cases[i].p;
    EXPECT_NEAR(got[i][1], cases[i].local, 1e-5) << "p = " << cases[i].p;
  }
}

TEST_F(LibraryTest, SgnOfZeroIsPlusOne) {
  // Plus and minus zero both give +1, unlike GLSL sign, which returns 0 there; a tiny negative
  // still counts as negative, and the vec2 overload is checked on (z, w).
  const std::vector<Vec4> args = {{0, -0.0f, -1e-30f, 2}};
  const auto got = evaluate("oc = vec4(sgn(a.x), sgn(a.y), sgn(a.zw));", args);
  EXPECT_EQ(got[0], (Vec4{1, 1, -1, 1}));
}

TEST_F(LibraryTest, MergeKeepsTheEarlierMaterialOnATie) {
  // a.x current distance, a.y new distance; result (distance, material id).
  struct Case { float d, o, distance, material; };
  // A tie keeps material 1, a strictly smaller new distance takes material 2, and a larger one
  // leaves both unchanged; the two-argument form must give the same distance.
  const std::vector<Case> cases = {{1, 1, 1, 1}, {1, 0.5f, 0.5f, 2}, {0.5f, 1, 0.5f, 1}};
  std::vector<Vec4> args;
  for (const Case& c : cases) args.push_back({c.d, c.o, 0, 0});
  const auto got = evaluate("float d = a.x; vec4 m = vec4(0, 0, 0, 1); MERGE(d, a.y, m, vec4(0, 0, 0, 2));\n"
                            "float e = a.x; MERGE(e, a.y); oc = vec4(d, m.w, e, 0.0);", args);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(got[i][0], cases[i].distance);
    EXPECT_EQ(got[i][1], cases[i].material) << "d = " << cases[i].d << ", o = " << cases[i].o;
    EXPECT_EQ(got[i][2], cases[i].distance);
  }
}

TEST_F(LibraryTest, ColorFromKelvinSpansOrangeToBluishWhite) {
  // The argument is in hundreds of kelvin, as the blue check's message shows: 15 is 1500 K and 66
  // is 6600 K.
  const auto got = evaluate("oc = vec4(ColorFromKelvin(a.x), 0.0);", {{15, 0, 0, 0}, {25, 0, 0, 0}, {66, 0, 0, 0}, {150, 0, 0, 0}});
  const Vec4 candle = got[0], orange = got[1], white = got[2], blue = got[3];
  EXPECT_EQ(candle[2], 0.0f) << "no blue below 1900 K";
  EXPECT_EQ(orange[0], 1.0f);
  EXPECT_GT(orange[1], 0.4f);
  EXPECT_LT(orange[1], 0.8f);
  EXPECT_GT(orange[2], 0.0f);
  EXPECT_LT(orange[2], orange[1]);
  EXPECT_NEAR(white[1], 1.0f, 0.05f);
  EXPECT_NEAR(white[2], 1.0f, 0.05f);
  EXPECT_LT(blue[0], 1.0f);
  // Above white the ramp tips the other way: blue saturates at 1 and red falls below green.
  EXPECT_LT(blue[0], blue[1]);
  EXPECT_EQ(blue[2], 1.0f);
}

TEST_F(LibraryTest, HsvRoundTripAndHueWraps) {
  const std::vector<Vec4> args = {{1, 0, 0, 0}, {0.2f, 0.7f, 0.4f, 0}, {0.9f, 0.8f, 0.1f, 0}, {0.3f, 0.3f, 0.3f, 0}, {0.05f, 0.1f, 0.95f, 0}};
  // Adding 1 to the hue must give the same colour, so the hue wraps with period 1; e sums both
  // round-trip errors.
  const auto got = evaluate("vec3 hsv = rgb2hsv(a.rgb);\n"
                            "float e = distance(hsv2rgb(hsv), a.rgb) + distance(hsv2rgb(hsv + vec3(1, 0, 0)), a.rgb);\n"
                            "oc = vec4(hsv, e);", args);
  for (std::size_t i = 0; i < args.size(); ++i) {
    EXPECT_LT(got[i][3], 1e-5) << "case " << i;
    EXPECT_NEAR(got[i][2], std::max({args[i][0], args[i][1], args[i][2]}), 1e-6) << "value is the largest channel";
  }
  EXPECT_NEAR(got[0][0], 0.0f, 1e-6) << "red has hue 0";
  EXPECT_NEAR(got[3][1], 0.0f, 1e-6) << "grey has no saturation";
}

TEST_F(LibraryTest, PRRotatesByMinusTheAngle) {
  const auto got = evaluate("vec2 p = a.xy; pR(p, a.z); vec2 q = a.xy; pR45(q); oc = vec4(p, q);", {{1, 0, kPi / 2, 0}, {0, 1, kPi / 4, 0}});
  EXPECT_NEAR(got[0][0], 0.0f, 1e-6);
  // Rotating (1, 0) by π/2 lands on (0, -1), so pR turns clockwise for a positive angle; (0, 1)
  // turned by π/4 the same way gives (√0.5, √0.5).
  EXPECT_NEAR(got[0][1], -1.0f, 1e-6);
  EXPECT_NEAR(got[1][0], std::sqrt(0.5f), 1e-6) << "pR45 matches pR by 45 degrees";
  EXPECT_NEAR(got[1][1], std::sqrt(0.5f), 1e-6);
  EXPECT_NEAR(got[1][2], got[1][0], 1e-6);
  EXPECT_NEAR(got[1][3], got[1][1], 1e-6);
}

TEST_F(LibraryTest, DistancePrimitivesAtKnownPoints) {
  // Each column: a signed distance whose value at the argument is known.
  struct Case { std::string expression; float want; };
  // Worked values: the sphere point is 5 from the origin, minus radius 1; the box point lies
  // outside the unit box by (1, 2, 0), giving √5, while the cheap box takes the largest axis
  // excess, 2.
  const std::vector<Case> cases = {
      {"fSphere(vec3(3, 4, 0), 1.0)", 4},
      {"fBox(vec3(2, 3, 0), vec3(1))", std::sqrt(5.0f)},
      {"fBox(vec3(0.5, 0, 0), vec3(1))", -0.5f},
      {"fBoxCheap(vec3(2, 3, 0), vec3(1))", 2},
      {"fBox2(vec2(2, 3), vec2(1))", std::sqrt(5.0f)},
      {"fCylinder(vec3(0, 5, 0), 1.0, 2.0)", 3},
      {"fCapsule2(vec2(0.5, 0.0), 1.0, 2.0)", -0.5f},
      {"fCapsule2(vec2(0.0, 5.0), 1.0, 2.0)", 2},
      {"fBoxChamfer(vec3(2, 2, 0.5), vec3(1))", 2 * std::sqrt(0.5f)},
      {"fOpUnionRound(0.0, 0.0, 1.0)", 1 - std::sqrt(2.0f)},
      {"fOpUnionSoft(0.0, 0.0, 1.0)", -0.25f},
      {"fOpIntersectionRound(0.0, 0.0, 1.0)", -1 + std::sqrt(2.0f)},
      {"fOpTongue(1.0, 0.0, 2.0, 0.5)", -0.5f},
      {"fHexagonCircumcircle2(vec2(0, 3), 1.0)", 2},
      {"fhc(vec3(0, 0, 3), vec2(2, 1))", 3 - std::sqrt(3.0f)},
  };
  std::string body = "float r[" + std::to_string(cases.size()) + "] = float[](";
  for (std::size_t i = 0; i < cases.size(); ++i) body += (i ? ", " : "") + cases[i].expression;
  // Every pixel evaluates the whole array and pixel i keeps entry i, since gl_FragCoord.x = i +
  // 0.5 truncates to i; the all-zero arguments only set the row's width.
  body += ");\noc = vec4(r[int(gl_FragCoord.x)]);";
  std::vector<Vec4> args(cases.size());
  const auto got = evaluate(body, args);
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_NEAR(got[i][0], cases[i].want, 1e-5) << cases[i].expression;
}

TEST_F(LibraryTest, TiledPerlinRepeatsWithWholeNumberScales) {
  // (x, y) then the same point one period further in x and in y.
  const std::string body = R"(
    vec2 v = a.xy;
    float p = perlin(v, vec2(4.0, 3.0), 5, 2.0, 0.5);
    float b = billows(v, vec2(5.0), 3, 2.0, 0.5);
    float q = perlin(v.x, 6.0, 4, 3.0, 0.6);
    float e = abs(p - perlin(v + vec2(1, 0), vec2(4.0, 3.0), 5, 2.0, 0.5))
            + abs(p - perlin(v + vec2(0, -1), vec2(4.0, 3.0), 5, 2.0, 0.5))
            + abs(perlin(v, 4.0, 5, 2.0, 0.5) - perlin(v + vec2(1, 1), vec2(4.0), 5, 2.0, 0.5))
            + abs(b - billows(v + vec2(1, 1), vec2(5.0), 3, 2.0, 0.5))
            + abs(q - perlin(v.x + 1.0, 6.0, 4, 3.0, 0.6));
    float fractional = abs(perlin(v, vec2(4.0), 5, 2.5, 0.8) - perlin(v + vec2(1, 0), vec2(4.0), 5, 2.5, 0.8));
    oc = vec4(e, fractional, p, b);)";
  std::vector<Vec4> args;
  // Thirty-two points along a diagonal inside the unit square, where a shift of 1 in either axis
  // is one whole period.
  for (int i = 0; i < 32; ++i) args.push_back({0.031f * i + 0.013f, 0.77f - 0.023f * i, 0, 0});
  float largestFractionalGap = 0;
  for (const Vec4& r : evaluate(body, args)) {
    // e sums the differences between a point and the same point shifted by whole periods,
    // including the scalar-scale overload against vec2(4.0) shifted by (1, 1), so any term that
    // fails to tile shows here.
    EXPECT_LT(r[0], 2e-4) << "tiled noise must repeat";
    EXPECT_GE(r[2], 0.0f);
    EXPECT_LE(r[2], 1.0f);
    largestFractionalGap = std::max(largestFractionalGap, r[1]);
  }
  // One point is not enough: the largest gap over all 32 points must exceed 0.01, showing that the
  // fractional octave factor breaks the tiling somewhere.
  EXPECT_GT(largestFractionalGap, 1e-2) << "with a fractional octave factor the higher octaves do not tile";
}

TEST_F(LibraryTest, WorleyAtTheOriginWrapsToTheFarEdge) {
  // At v = 0 and at v = 1 the neighbourhood is the same once wrapped.
  const std::vector<Vec4> args = {{0, 0, 0, 0}, {0.01f, 0.99f, 0, 0}, {0.999f, 0.0f, 0, 0}};
  // w and u differ by a shift of (1, 1), and w and n by (-1, 0); the points near 0 and near 1 make
  // the 3 × 3 search reach across the tile edge.
  const auto got = evaluate("vec2 w = worley(a.xy, vec2(5.0)); vec2 u = worley(a.xy + vec2(1.0), vec2(5.0));\n"
                            "vec2 n = worley(a.xy - vec2(1.0, 0.0), vec2(5.0)); oc = vec4(w.x, u.x, n.x, 0.0);", args);
  for (const Vec4& r : got) {
    EXPECT_NEAR(r[0], r[1], 1e-4);
    EXPECT_NEAR(r[0], r[2], 1e-4);
    EXPECT_LT(r[0], 2.0f) << "a feature point lies in the 3 x 3 neighbourhood";
  }
}

TEST_F(LibraryTest, UntiledNoiseInterpolatesLatticeHashes) {
  // At whole coordinates value noise is the hash of the lattice point; tiled noise the
  // hash of the wrapped point offset by 11.
  const std::vector<Vec4> args = {{0, 0, 0, 0}, {3, -2, 0, 0}, {-5, 7, 0, 0}};
  // Worked wrap: for (-5, 7), GLSL mod floors and gives (3, 3), so the tiled lane compares against
  // h1(vec2(14, 14)).
  const auto got = evaluate("oc = vec4(snoise(a.xy) - h1(a.xy), snoise(a.x) - h1(a.x),\n"
                            "snoise(a.xy / 4.0, vec2(4.0)) - h1(mod(a.xy, 4.0) + 11.0), snoise(a.x / 4.0, 4.0) - h1(mod(a.x, 4.0) + 11.0));", args);
  for (const Vec4& r : got)
    for (float e : r) EXPECT_NEAR(e, 0.0f, 1e-6);
}

TEST_F(LibraryTest, MixMaterialEndsReturnTheInputs) {
  const std::string body = R"(
    M m0 = M(vec3(1, 0, 0), vec3(0), 0.0, 0.1, 0.2, 0.3, 0.4);
    M m1 = M(vec3(0, 1, 0), vec3(2), 1.0, 0.5, 0.6, 0.7, 0.8);
    M r = MixMaterial(m0, m1, a.x);
    oc = vec4(r.a.x, r.b.x, r.d, r.g);)";
  // Weights -1 and 2 must return m0 and m1 exactly, as a weight clamped to [0, 1] would; at 0.5,
  // r.b.x is (0 + 2) / 2 = 1 and r.g, the seventh constructor value, is (0.4 + 0.8) / 2 = 0.6.
  const auto got = evaluate(body, {{-1, 0, 0, 0}, {0.5f, 0, 0, 0}, {2, 0, 0, 0}});
  EXPECT_EQ(got[0], (Vec4{1, 0, 0.1f, 0.4f}));
  EXPECT_NEAR(got[1][1], 1.0f, 1e-6);
  EXPECT_NEAR(got[1][3], 0.6f, 1e-6);
  EXPECT_EQ(got[2], (Vec4{0, 2, 0.5f, 0.8f}));
}

TEST_F(LibraryTest, ScreenRayInterpolatesCornersAndTurnsThemByTheCameraTranspose) {
  std::string error;
  // The origin is packed as x + 10y + 100z so that one channel carries it; with the eye at (1, 2,
  // 3) that is 321.
  const gltest::Program program = libraryProgram("Ray r = ScreenRay(); oc = vec4(r.b, r.a.x + r.a.y * 10.0 + r.a.z * 100.0);");
  ASSERT_TRUE(program.linked) << program.log;
  // Corners bottom-left, bottom-right, top-left, top-right at z = -1.
  const std::vector<float> frustum = {-1, -1, -1, 0, 1, -1, -1, 0, -1, 1, -1, 0, 1, 1, -1, 0};
  // Camera turned about y: columns (0,0,-1), (0,1,0), (1,0,0), eye (1, 2, 3).
  const std::vector<float> view = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 2, 3, 1};
  const Image out = gltest::draw(program, 4, 4, {}, {{"uFrustum", frustum}, {"uV", view}});
  // Pixel (0, 0): uv (0.125, 0.125) gives view direction (-0.75, -0.75, -1); with d as a
  // row vector times R the world direction is (dot(c0, d), dot(c1, d), dot(c2, d)).
  const float len = std::sqrt(0.75f * 0.75f * 2 + 1);
  const Vec4 bottomLeft = out.at(0, 0);
  EXPECT_NEAR(bottomLeft[0], 1 / len, 1e-5);
  EXPECT_NEAR(bottomLeft[1], -0.75f / len, 1e-5);
  EXPECT_NEAR(bottomLeft[2], -0.75f / len, 1e-5);
  EXPECT_NEAR(bottomLeft[3], 321.0f, 1e-4) << "origin is column 3";
  // Pixel (3, 3) has uv (0.875, 0.875), so the view direction's y is -1 + 2 × 0.875 = 0.75, and
  // column 1 of the rotation passes y straight through.
  EXPECT_NEAR(out.at(3, 3)[1], 0.75f / len, 1e-5) << "the top row looks up";
}

}  // namespace
