// Math routines shared by the node types, on StereoValue, and the constants
// they are computed with.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>

#include "synth/stereo_value.h"

namespace synth {

// Constant pool: single-precision constants widened to double are used at
// their widened values, exactly as the patch format stores them.

namespace widened {
inline constexpr double k0_225 = 0.22499990463256836;
inline constexpr double kTwelfth = 0.08333331346511841;
inline constexpr double k0_01 = 0.009999997913837433;
inline constexpr double k0_001 = 0.0010000001639127731;
inline constexpr double k0_2 = 0.19999992847442627;
}  // namespace widened

inline constexpr double kTwoPi = 6.283185307169333;
inline constexpr double kPi = 3.1415926535846666;
inline constexpr double kHalfPi = 1.5707963267923333;
inline constexpr double kClampBelowOne = 0.997650146484375;
inline constexpr double kSilenceFloor = 0.000010000003385357559;  // ~ -100 dB
inline constexpr double kGateDecay = 0.9999475479125977;

inline StereoValue fastSin(StereoValue x) {
  const StereoValue twoPi = both(kTwoPi);
  StereoValue r = x - floor(x / twoPi) * twoPi;
  r = select(greaterThan(r, both(kPi)), r - twoPi, r);
  const StereoValue y = both(1.273239544723765) * r + both(-0.40528473456652137) * r * abs(r);
  return both(widened::k0_225) * (y * abs(y) - y) + y;
}

inline StereoValue fastExp2(StereoValue x) {
  // Conversion under the current rounding mode: toward zero in the render loop.
  const __m128i whole = _mm_cvtpd_epi32(x.v);
  const StereoValue f = x - StereoValue{_mm_cvtepi32_pd(whole)};
  StereoValue p = both(1.5465324084118492e-4) * f + both(1.339529154378738e-3);
  p = p * f + both(9.618039911742926e-3);
  p = p * f + both(5.550340654008323e-2);
  p = p * f + both(0.24022651101404335);
  p = p * f + both(0.693147200072417);
  p = p * f + both(0.9999999999708962);
  const __m128i biased = _mm_add_epi32(whole, _mm_set1_epi32(1023));
  const __m128i exponent = _mm_slli_epi64(_mm_unpacklo_epi32(biased, _mm_setzero_si128()), 52);
  return p * StereoValue{_mm_castsi128_pd(exponent)};
}

inline StereoValue fastLog2(StereoValue x) {
  const __m128i bits = _mm_castpd_si128(x.v);
  const __m128i mantissaMask = _mm_set1_epi64x(0x000FFFFFFFFFFFFFll);
  const __m128i oneExponent = _mm_set1_epi64x(0x3FF0000000000000ll);
  const StereoValue m{_mm_castsi128_pd(_mm_or_si128(_mm_and_si128(bits, mantissaMask), oneExponent))};
  const StereoValue one = both(1.0);
  const StereoValue h = (m - one) / (m + one);
  const StereoValue l = h * h;
  StereoValue p = both(0.41098153827988426) * l + both(0.4021554831706453);
  p = p * l + both(0.5775501462703687);
  p = p * l + both(0.9617878060016665);
  p = p * l + both(2.8853901278343983);
  const __m128i biasedExponent = _mm_srli_epi64(bits, 52);
  const __m128i packed = _mm_shuffle_epi32(biasedExponent, _MM_SHUFFLE(3, 3, 2, 0));
  const StereoValue exponent = StereoValue{_mm_cvtepi32_pd(packed)} - both(1023.0);
  return p * h + exponent;
}

// One lane of readInterpolated.
inline double readInterpolatedLane(double length, const double* frames, double p, int lane) {
  if (p < 0) p += length;
  if (p >= length) p -= length;
  const int64_t last = int64_t(length) - 1;
  if (last < 0 || !(p >= 0 && p < length)) return 0.0;  // never read outside the ring
  const int64_t i0 = std::min<int64_t>(int64_t(p), last);
  const int64_t i1 = (p + 1 >= length) ? 0 : std::min<int64_t>(int64_t(p + 1), last);
  const double a = frames[2 * i0 + lane];
  const double b = frames[2 * i1 + lane];
  return a + (b - a) * (p - double(i0));
}

// Per lane: B[p] read with linear interpolation on a ring of length frames
// (p wrapped once in each direction). Each lane reads its own lane of the frames.
// Inline: the sample players call it every sample.
inline StereoValue readInterpolated(StereoValue length, const StereoValue* buffer, StereoValue position) {
  const double* frames = reinterpret_cast<const double*>(buffer);
  return lanes(readInterpolatedLane(left(length), frames, left(position), 0),
               readInterpolatedLane(right(length), frames, right(position), 1));
}

}  // namespace synth
