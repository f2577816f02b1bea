// The synthesizer's signal type, its shared math routines, its block allocator
// and its global state. Every signal is a pair of doubles (left, right)
// computed together in one SSE2 register; boolean signals are lane masks.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "synth/patch_format.h"
#include "synth/song_format.h"

namespace synth {

// ---------------------------------------------------------------------------
// StereoValue and lane operations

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

// ---------------------------------------------------------------------------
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
// Samples per control tick: control-rate values are recomputed once per period.
inline constexpr uint32_t kControlPeriod = 16;

// ---------------------------------------------------------------------------
// Math routines shared by the node types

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

// One draw from the synthesizer's single noise generator, each lane in [-1, 1).
StereoValue noisePair();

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

// ---------------------------------------------------------------------------
// Memory: zero-filled 16-byte-aligned blocks, released only in a batch after
// each output sample so that a block freed mid-sample stays readable.

void* allocAligned(size_t byteCount);
void releaseDeferred(void* block);
void drainReleases();
// Blocks currently allocated and not yet drained (for tests and reports).
size_t liveBlockCount();

// ---------------------------------------------------------------------------
// Song data

inline constexpr uint32_t kStreamTableSize = 65536;
inline constexpr uint32_t kNoStreamTime = 0xFFFFFFFFu;

struct SynthNode;
struct Voice;
struct EvaluationSchedule;

struct BankWave {
  uint32_t length;      // frames
  StereoValue* frames;  // null when empty
};

// ---------------------------------------------------------------------------
// Global synthesizer state. Set up on the calling thread by initSynth, owned
// by the render loop afterwards; the song buffer and the progress counter are
// the only things another thread may touch.

struct SynthState {
  // Graph: one entry per patch word up to the end of constants.
  SynthNode** nodeTable = nullptr;
  uint32_t* buildStamps = nullptr;
  const uint16_t* patch = nullptr;
  size_t patchWordCount = 0;
  uint32_t firstConstantWord = 0;
  uint32_t firstStereoConstantWord = 0;
  uint32_t endOfConstants = 0;

  // Song: a private copy of the song data, decoded in place.
  uint8_t* song = nullptr;
  size_t songSize = 0;
  SongHeader header{};
  uint32_t samplesPerTick = 0;

  uint32_t tick = 0;
  uint32_t voiceBuildCounter = 0;
  Voice* currentVoice = nullptr;
  uint32_t noteOnCounter = 0;

  StereoValue tempo{};  // song tempo in both lanes

  size_t streamCursor = 0;  // byte offset of the next stream header in the song
  uint32_t streamPositions[kStreamTableSize]{};
  uint32_t streamTimes[kStreamTableSize]{};
  StereoValue controllers[kChannelCount * kControllersPerChannel]{};
  int32_t noteSwitches[kChannelCount][16]{};

  StereoValue* embeddedSamples[kEmbeddedSampleSlots]{};  // block: frame count, then frames
  BankWave bankWaves[kBankWaveSlots]{};

  int32_t noiseSeeds[2]{1, 31337};
  void (*evaluateWrapper)(SynthNode&) = nullptr;
  bool useSchedules = false;
  EvaluationSchedule* rootSchedule = nullptr;  // null: the root is walked

  // Song buffer: interleaved float frames, with room for whole steps.
  float* songBuffer = nullptr;
  size_t songBufferFrames = 0;
  size_t renderPosition = 0;  // frames rendered so far (render loop only)
  bool renderStarted = false;
  std::atomic<size_t> publishedFrames{0};
  std::atomic<bool> finished{false};
};

// No destructor runs at exit, so a render thread still running when the
// process ends never sees its state torn down.
static_assert(std::is_trivially_destructible_v<SynthState>);

extern SynthState synthState;

// The voice whose subgraph is being evaluated (or the last one); never null.
inline Voice& currentVoice() { return *synthState.currentVoice; }

// ---------------------------------------------------------------------------
// Set-up and rendering

struct SynthSetup {
  std::span<const uint8_t> songData;
  std::span<const uint16_t> patch;
  uint32_t firstConstantWord = 0;
  uint32_t firstStereoConstantWord = 0;
  uint32_t endOfConstants = 0;
  // gm.dls as the caller read it (at most kBankReadLimit bytes); empty leaves the
  // instruments that play its waves silent.
  std::span<const uint8_t> bankFile;
  // Profiling: when set, every node evaluates through this operation, which
  // is expected to call the node type's own one.
  void (*evaluateWrapper)(SynthNode&) = nullptr;
  // Evaluate through flat schedules (same samples, less time). Off, and
  // always with an evaluate wrapper, every sample walks the graph.
  bool flatSchedules = true;
};

// Returns every block and table to the zero start state; allows a new initSynth.
void resetSynth();
// Prepares tables, decodes the song, builds the shared graph and converts the
// samples. Runs on the calling thread with its own floating-point environment.
// False when the song is longer than kMaxSongFrames or its buffer cannot be
// allocated: the song then has no frames and renders nothing.
bool initSynth(const SynthSetup& setup);
// initSynth, then starts the render thread.
void startSynth(const SynthSetup& setup);

// The render loop, usable without the thread: renders up to stepCount steps
// of samplesPerTick frames into the song buffer and returns the frames written.
// Sets the render floating-point environment for the call and restores the
// caller's afterwards.
size_t renderSteps(size_t stepCount);
// Renders everything that is left, as the render thread does.
void renderThread();

// Frames written so far, published with release order: every frame below it
// is complete and never written again.
size_t renderedFrames();
bool isRenderFinished();
// The song buffer, interleaved left/right floats; songFrameCount() frames are
// played, the buffer holds whole steps beyond that.
const float* songBuffer();
size_t songFrameCount();
// Tempo in beats per minute from the song header; constant after set-up.
float songTempo();

// The floating-point control word of the render loop: flush-to-zero,
// denormals-are-zero, rounding toward zero, all exceptions masked.
inline constexpr unsigned kRenderMxcsr = 0xFFC0;

// Sets kRenderMxcsr for its lifetime and restores the previous word.
class RenderFloatEnvironment {
 public:
  RenderFloatEnvironment();
  ~RenderFloatEnvironment();
  RenderFloatEnvironment(const RenderFloatEnvironment&) = delete;
  RenderFloatEnvironment& operator=(const RenderFloatEnvironment&) = delete;

 private:
  unsigned saved_;
};

}  // namespace synth
