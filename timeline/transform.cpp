/*
 * Supplies the float math behind the frame driver's matrices: trig and square-root wrappers,
 * column-major 4x4 products, axis rotations and the upper 3x3 extraction, plus a 3D simplex noise
 * whose two axis samples make the camera shake. The noise hashes integer cell corners through a
 * fixed byte permutation and a 12-row gradient set and sums four corner falloffs. Nothing keeps
 * state, so equal inputs always give equal shake.
 */
#include "timeline/transform.h"

#include <cmath>
#include <cstdint>

namespace timeline {
namespace {

// Ken Perlin's reference permutation; sums index it modulo 256, so no doubled copy.
constexpr std::array<std::uint8_t, 256> kPermutation = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,  69,  142,
    8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,  94,  252, 219, 203,
    117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136, 171, 168, 68,  175, 74,  165,
    71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,
    55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,
    18,  169, 200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250,
    124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189,
    28,  42,  223, 183, 170, 213, 119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,
    129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,
    242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,
    181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,  222, 114,
    67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180};

// Runs at compile time: a repeated byte means another is missing, and the static_assert below then
// stops the build.
constexpr bool isPermutation(const std::array<std::uint8_t, 256>& table) {
  std::array<bool, 256> seen{};
  for (std::uint8_t v : table) {
    if (seen[v]) return false;
    seen[v] = true;
  }
  return true;
}
static_assert(isPermutation(kPermutation));

// The two (0, +-1, +-1) rows are deliberately both (0, 1, 1) and (0, -1, -1): the shake's
// look depends on this exact set.
constexpr std::array<std::array<float, 4>, 12> kGradients = {{
    {1, 1, 0, 0},
    {-1, 1, 0, 0},
    {1, -1, 0, 0},
    {-1, -1, 0, 0},
    {1, 0, 1, 0},
    {-1, 0, 1, 0},
    {1, 0, -1, 0},
    {-1, 0, -1, 0},
    {0, 1, 1, 0},
    {0, 1, 1, 0},
    {0, -1, -1, 0},
    {0, -1, -1, 0},
}};

int perm(int index) { return kPermutation[static_cast<std::size_t>(index & 255)]; }

int hashCorner(int i, int j, int k) { return perm(i + perm(j + perm(k))); }

// Corners at squared distance beyond 0.6 add nothing; closer ones weight the gradient's dot with
// the offset by (0.6 - r²)⁴. The hash is never negative, so hash % 12 picks a row.
float cornerContribution(int hash, float x, float y, float z) {
  const float t = 0.6f - (x * x + y * y + z * z);
  if (t < 0.0f) return 0.0f;
  const auto& g = kGradients[static_cast<std::size_t>(hash % 12)];
  const float t2 = t * t;
  return t2 * t2 * (g[0] * x + g[1] * y + g[2] * z);
}

}  // namespace

float sine(float x) { return std::sin(x); }
// Cosine is sine shifted by a quarter turn, so both share one function.
float cosine(float x) { return sine(x + 1.5707964f); }
float tangent(float x) { return sine(x) / cosine(x); }
float squareRoot(float x) { return std::sqrt(x); }

// Element (row, col) is a's row dotted with b's column; applied to a vector, mat4Mul(a, b) applies
// b first.
Mat4 mat4Mul(const Mat4& a, const Mat4& b) {
  Mat4 c{};
  for (int col = 0; col < 4; ++col) {
    for (int row = 0; row < 4; ++row) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k)
        sum += a[static_cast<std::size_t>(4 * k + row)] * b[static_cast<std::size_t>(4 * col + k)];
      c[static_cast<std::size_t>(4 * col + row)] = sum;
    }
  }
  return c;
}

Mat4 rotationX(float theta) {
  const float s = sine(theta), c = cosine(theta);
  return {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1};
}

Mat4 rotationY(float theta) {
  const float s = sine(theta), c = cosine(theta);
  return {c, 0, s, 0, 0, 1, 0, 0, -s, 0, c, 0, 0, 0, 0, 1};
}

Mat4 rotationZ(float theta) {
  const float s = sine(theta), c = cosine(theta);
  return {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

Mat3 upper3x3(const Mat4& m) { return {m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]}; }

float simplexNoise3(float x, float y, float z) {
  // Skewing by a third of the coordinate sum turns the simplex lattice into a cube grid; i, j, k
  // is the cube cell.
  const float s = ((x + y) + z) * 0.33333334f;
  // Truncation equals floor for the non-negative inputs the show uses.
  const int i = static_cast<int>(x + s), j = static_cast<int>(y + s), k = static_cast<int>(z + s);
  // Unskewing by a sixth of the cell sum gives the cell origin in input space; x0, y0, z0 are
  // offsets from it.
  const float g = static_cast<float>(i + j + k) * 0.16666667f;
  const float x0 = x - (static_cast<float>(i) - g);
  const float y0 = y - (static_cast<float>(j) - g);
  const float z0 = z - (static_cast<float>(k) - g);

  int i1, j1, k1, i2, j2, k2;
  // The order of x0, y0, z0 picks the simplex: the second corner steps along the largest offset,
  // the third along the two largest. Example: x0 = 0.5, y0 = 0.3, z0 = 0.1 gives (1, 0, 0) and (1,
  // 1, 0). Ties fall into the else branches.
  if (x0 > y0) {
    if (y0 > z0) {
      i1 = 1, j1 = 0, k1 = 0, i2 = 1, j2 = 1, k2 = 0;
    } else if (x0 > z0) {
      i1 = 1, j1 = 0, k1 = 0, i2 = 1, j2 = 0, k2 = 1;
    } else {
      i1 = 0, j1 = 0, k1 = 1, i2 = 1, j2 = 0, k2 = 1;
    }
  } else {
    if (z0 > y0) {
      i1 = 0, j1 = 0, k1 = 1, i2 = 0, j2 = 1, k2 = 1;
    } else if (z0 > x0) {
      i1 = 0, j1 = 1, k1 = 0, i2 = 0, j2 = 1, k2 = 1;
    } else {
      i1 = 0, j1 = 1, k1 = 0, i2 = 1, j2 = 1, k2 = 0;
    }
  }

  // Each corner step adds another sixth; the fourth corner, (1, 1, 1) away, gives x0 - 1 + 3/6,
  // which is x0 - 0.5.
  const float x1 = x0 - static_cast<float>(i1) + 0.16666667f;
  const float y1 = y0 - static_cast<float>(j1) + 0.16666667f;
  const float z1 = z0 - static_cast<float>(k1) + 0.16666667f;
  const float x2 = x0 - static_cast<float>(i2) + 0.33333334f;
  const float y2 = y0 - static_cast<float>(j2) + 0.33333334f;
  const float z2 = z0 - static_cast<float>(k2) + 0.33333334f;
  const float x3 = x0 - 0.5f, y3 = y0 - 0.5f, z3 = z0 - 0.5f;

  const float sum = cornerContribution(hashCorner(i, j, k), x0, y0, z0) +
                    cornerContribution(hashCorner(i + i1, j + j1, k + k1), x1, y1, z1) +
                    cornerContribution(hashCorner(i + i2, j + j2, k + k2), x2, y2, z2) +
                    cornerContribution(hashCorner(i + 1, j + 1, k + 1), x3, y3, z3);
  return 32.0f * sum;
}

std::array<float, 2> axisNoise(float v) { return {simplexNoise3(v, 0.0f, 0.0f), simplexNoise3(0.0f, v, 0.0f)}; }

void applyCameraShake(float& angleX, float& angleY, float seconds, const std::array<float, 3>& amplitudes) {
  const float tau = seconds;
  // amplitudes[0] scales the two slow layers, amplitudes[1] the 7-per-second one and amplitudes[2]
  // the 20-per-second one.
  const float slow = 1.5f * amplitudes[0], tremor = 0.5f * amplitudes[1], fastTremor = 0.1f * amplitudes[2];
  const auto slowest = axisNoise(0.15f * tau), slower = axisNoise(0.9f * tau);
  const auto fastest = axisNoise(20.0f * tau), fast = axisNoise(7.0f * tau);
  for (int axis = 0; axis < 2; ++axis) {
    const auto a = static_cast<std::size_t>(axis);
    // Axis 0 of every layer moves angleX and axis 1 angleY; amplitudes (1, 0, 0) add only 1.5
    // times the two slow samples.
    const float offset = (slowest[a] * slow + slower[a] * slow) + (fastest[a] * fastTremor + fast[a] * tremor);
    (axis == 0 ? angleX : angleY) += offset;
  }
}

}  // namespace timeline
