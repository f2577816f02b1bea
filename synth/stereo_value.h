// The synthesizer's signal type. Every signal is a pair of doubles (left,
// right) computed together in one SSE2 register; boolean signals are lane
// masks. The lane operations here are the vocabulary every other layer uses.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace synth {

struct alignas(16) StereoValue {
  __m128d v;
};

inline StereoValue both(double x) { return {_mm_set1_pd(x)}; }
inline StereoValue lanes(double left, double right) { return {_mm_set_pd(right, left)}; }
inline StereoValue zeroValue() { return {_mm_setzero_pd()}; }
inline StereoValue allOnesMask() { return {_mm_castsi128_pd(_mm_set1_epi32(-1))}; }

inline double left(StereoValue a) { return _mm_cvtsd_f64(a.v); }
inline double right(StereoValue a) { return _mm_cvtsd_f64(_mm_unpackhi_pd(a.v, a.v)); }
inline double lane(StereoValue a, int index) { return index == 0 ? left(a) : right(a); }

inline StereoValue operator+(StereoValue a, StereoValue b) { return {_mm_add_pd(a.v, b.v)}; }
inline StereoValue operator-(StereoValue a, StereoValue b) { return {_mm_sub_pd(a.v, b.v)}; }
inline StereoValue operator*(StereoValue a, StereoValue b) { return {_mm_mul_pd(a.v, b.v)}; }
inline StereoValue operator/(StereoValue a, StereoValue b) { return {_mm_div_pd(a.v, b.v)}; }
inline StereoValue operator-(StereoValue a) { return {_mm_xor_pd(a.v, _mm_set1_pd(-0.0))}; }
inline StereoValue& operator+=(StereoValue& a, StereoValue b) { return a = a + b; }
inline StereoValue& operator-=(StereoValue& a, StereoValue b) { return a = a - b; }
inline StereoValue& operator*=(StereoValue& a, StereoValue b) { return a = a * b; }
inline StereoValue& operator/=(StereoValue& a, StereoValue b) { return a = a / b; }

// min/max follow the SSE rule: when a lane is NaN the second operand wins.
inline StereoValue min(StereoValue a, StereoValue b) { return {_mm_min_pd(a.v, b.v)}; }
inline StereoValue max(StereoValue a, StereoValue b) { return {_mm_max_pd(a.v, b.v)}; }
// A NaN lane clamps to hi.
inline StereoValue clamp(StereoValue x, StereoValue lo, StereoValue hi) { return max(min(x, hi), lo); }
inline StereoValue clamp(StereoValue x, double lo, double hi) { return clamp(x, both(lo), both(hi)); }
inline StereoValue abs(StereoValue a) { return {_mm_andnot_pd(_mm_set1_pd(-0.0), a.v)}; }
inline StereoValue sqrt(StereoValue a) { return {_mm_sqrt_pd(a.v)}; }
inline StereoValue swapLanes(StereoValue a) { return {_mm_shuffle_pd(a.v, a.v, 1)}; }

// Comparisons give lane masks (all bits set where true).
inline StereoValue lessThan(StereoValue a, StereoValue b) { return {_mm_cmplt_pd(a.v, b.v)}; }
inline StereoValue lessEqual(StereoValue a, StereoValue b) { return {_mm_cmple_pd(a.v, b.v)}; }
inline StereoValue greaterThan(StereoValue a, StereoValue b) { return {_mm_cmpgt_pd(a.v, b.v)}; }
inline StereoValue greaterEqual(StereoValue a, StereoValue b) { return {_mm_cmpge_pd(a.v, b.v)}; }
inline StereoValue equal(StereoValue a, StereoValue b) { return {_mm_cmpeq_pd(a.v, b.v)}; }
inline StereoValue notEqual(StereoValue a, StereoValue b) { return {_mm_cmpneq_pd(a.v, b.v)}; }

inline StereoValue maskAnd(StereoValue a, StereoValue b) { return {_mm_and_pd(a.v, b.v)}; }
inline StereoValue maskOr(StereoValue a, StereoValue b) { return {_mm_or_pd(a.v, b.v)}; }
inline StereoValue maskAndNot(StereoValue mask, StereoValue b) { return {_mm_andnot_pd(mask.v, b.v)}; }
// Per lane: ifTrue where mask is set, else ifFalse.
inline StereoValue select(StereoValue mask, StereoValue ifTrue, StereoValue ifFalse) {
  return {_mm_or_pd(_mm_and_pd(mask.v, ifTrue.v), _mm_andnot_pd(mask.v, ifFalse.v))};
}
// A test holds when either lane's mask is set; "in both lanes" needs both.
inline bool anyLane(StereoValue mask) { return _mm_movemask_pd(mask.v) != 0; }
inline bool allLanes(StereoValue mask) { return _mm_movemask_pd(mask.v) == 3; }
// 1.0 where the mask is set, else 0.
inline StereoValue maskToUnit(StereoValue mask) { return {_mm_and_pd(mask.v, _mm_set1_pd(1.0))}; }
// True when the value is 0 (or -0) in both lanes.
inline bool isZeroInBothLanes(StereoValue a) { return allLanes(equal(a, zeroValue())); }

// Whole-number parts, independent of the rounding mode. Exact for every double,
// with the sign of x kept (-0.5 truncates to -0).
inline StereoValue truncate(StereoValue x) {
  const __m128d signBit = _mm_set1_pd(-0.0);
  const __m128d magnitude = _mm_andnot_pd(signBit, x.v);
  // Phases and indexes are well below 2^31, where the integer conversion is
  // exact and cheaper than the general path.
  if (_mm_movemask_pd(_mm_cmplt_pd(magnitude, _mm_set1_pd(2147483648.0))) == 3) {
    const __m128d whole = _mm_cvtepi32_pd(_mm_cvttpd_epi32(x.v));
    return {_mm_or_pd(whole, _mm_and_pd(x.v, signBit))};
  }
  const __m128d big = _mm_set1_pd(4503599627370496.0);  // 2^52: above it every double is whole
  __m128d whole = _mm_sub_pd(_mm_add_pd(magnitude, big), big);
  whole = _mm_sub_pd(whole, _mm_and_pd(_mm_cmpgt_pd(whole, magnitude), _mm_set1_pd(1.0)));
  const __m128d isLarge = _mm_cmpge_pd(magnitude, big);
  whole = _mm_or_pd(_mm_and_pd(isLarge, magnitude), _mm_andnot_pd(isLarge, whole));
  return {_mm_or_pd(whole, _mm_and_pd(x.v, signBit))};
}
inline StereoValue floor(StereoValue x) {
  const StereoValue whole = truncate(x);
  return whole - maskToUnit(greaterThan(whole, x));
}

// Double to 32-bit integer per lane, truncating toward zero.
inline int32_t truncateToInt(double x) { return _mm_cvttsd_si32(_mm_set_sd(x)); }
// Lane as a buffer index (truncating); callers keep it in range.
inline int32_t laneIndex(StereoValue a, int index) { return truncateToInt(lane(a, index)); }

}  // namespace synth
