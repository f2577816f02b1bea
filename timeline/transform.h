// Single-precision transform math and camera shake used by the frame driver.
#pragma once

#include <array>

namespace timeline {

using Mat4 = std::array<float, 16>;  // column-major: row r, column c at 4c + r
using Mat3 = std::array<float, 9>;   // column-major: row r, column c at 3c + r

float sine(float x);
float cosine(float x);
float tangent(float x);
float squareRoot(float x);

Mat4 mat4Mul(const Mat4& a, const Mat4& b);
Mat4 rotationX(float theta);
Mat4 rotationY(float theta);
Mat4 rotationZ(float theta);
Mat3 upper3x3(const Mat4& m);

float simplexNoise3(float x, float y, float z);
std::array<float, 2> axisNoise(float v);
void applyCameraShake(float& angleX, float& angleY, float seconds, const std::array<float, 3>& amplitudes);

}  // namespace timeline
