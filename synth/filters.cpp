// Filters: the Biquad cascade (low-pass, high-pass, band-pass, notch,
// shelves), the StateVariableFilter cascade with a selectable output mix, and
// the one-pole DcBlocker. Coefficients are recomputed on control ticks only.
#include <cstdint>

#include "synth/dsp_util.h"
#include "synth/node.h"
#include "synth/node_types.h"
#include "synth/stereo_math.h"
#include "synth/synth_state.h"

namespace synth {

namespace {

// Normalised cutoff (1 = half the sample rate) from a cutoff input.
StereoValue cutoffFromInput(StereoValue value, uint32_t flags) {
  const StereoValue ceiling = both(kClampBelowOne);
  // A key-tracked cutoff ignores the input value and is not clamped: the voice's bent frequency is
  // in cycles per sample, so doubling it gives the normalised unit, e.g. 0.01 cycles per sample
  // becomes 0.02.
  if (flags & kCutoffKeyTracked) return both(2.0) * currentVoice().bentFrequency;
  // A squared cutoff gives a finer low range: input 0.5 gives 0.25. Negative products cannot
  // occur, and the ceiling caps large inputs. On the exponential path below, input 0.5 gives 2^-5
  // = 1/32.
  if (flags & kCutoffSquared) return min(max(value * value, zeroValue()), ceiling);
  // Exponential sweep from 2^-10 at input 0 up to the ceiling at input 1.
  return min(both(1.0) / fastExp2((both(1.0) - value) * both(10.0)), ceiling);
}

// Cascades hold 2n stages for a count field n, one when the field is 0.
int cascadeLength(uint32_t flags, int room) {
  // The field 0 gives one stage, and field 3 gives six. The result is capped at the stage array
  // size, so a field of 7 in a biquad (14 stages) runs only 12. This keeps the loops inside the
  // state arrays.
  const int field = int((flags >> kCascadeShift) & kCascadeMask);
  const int count = field == 0 ? 1 : 2 * field;
  return count < room ? count : room;
}

// ---------------------------------------------------------------------------
// Biquad

constexpr int kMaxBiquadSections = 12;

// Holds the two delayed partial sums of one section in transposed direct form. They carry from one
// sample to the next.
struct BiquadSection {
  StereoValue s1;
  StereoValue s2;
};

// Holds one coefficient set shared by every section of the cascade, plus per-section delay state.
// The coefficients persist between control ticks. After normalisation the loop never reads a0.
struct BiquadState {
  StereoValue b0, b1, b2, a0, a1, a2;
  BiquadSection sections[kMaxBiquadSections];
};

// omega is the cutoff in radians per sample. Input 2 sets q exponentially: input 0 gives q = 1,
// and input 0.1 gives q = 2. alpha is sin(omega)/(2q), which narrows the resonance as q grows.
void computeBiquadCoefficients(SynthNode& node, BiquadState& c, uint32_t flags) {
  const StereoValue one = both(1.0);
  const StereoValue two = both(2.0);
  const StereoValue omega = cutoffFromInput(input(node, 1), flags) * both(kPi);
  const StereoValue sn = fastSin(omega);
  // The cosine comes from the sine shifted by a quarter turn, so only one approximation is needed.
  const StereoValue cs = fastSin(omega + both(kHalfPi));
  const StereoValue q = fastExp2(input(node, 2) * both(10.0));
  const StereoValue alpha = sn / (two * q);

  const uint32_t kind = flags & kBiquadKindMask;
  // These kinds share the resonant denominator 1+alpha, -2cos, 1-alpha. The shelf branch below
  // overwrites all three with its own.
  if (kind <= 5) {
    c.a0 = one + alpha;
    c.a1 = -two * cs;
    c.a2 = one - alpha;
  }
  switch (kind) {
    case kLowPass:
      // The numerator (1-cos)/2, 1-cos, (1-cos)/2 sums to zero at z = -1 and matches the
      // denominator's sum at DC. This gives gain 1 at DC and a double zero at half the sample
      // rate.
      c.b0 = (one - cs) / two;
      c.b1 = one - cs;
      c.b2 = (one - cs) / two;
      break;
    case kHighPass:
      // The numerator sums to zero at z = 1, so DC is removed, and the gain at half the sample
      // rate is 1.
      c.b0 = (one + cs) / two;
      c.b1 = -(one + cs);
      c.b2 = (one + cs) / two;
      break;
    case kBandPass:  // peak gain q
      c.b0 = sn / two;
      c.b1 = zeroValue();
      c.b2 = -sn / two;
      break;
    case kNotch:
      // The numerator 1, -2cos, 1 puts both zeros on the unit circle at omega, so exactly that
      // frequency is cancelled.
      c.b0 = one;
      c.b1 = -two * cs;
      c.b2 = one;
      break;
    case kLowShelf:
    case kHighShelf: {
      // The gain input is in the level scale, halved as the shelf's A.
      const StereoValue a = fastExp2((input(node, 3) - both(0.75)) * both(0.5) * both(128.0) / both(6.0));
      const StereoValue beta = sqrt(a) * sn / q;
      const StereoValue ap1 = a + one;
      const StereoValue am1 = a - one;
      if (kind == kLowShelf) {
        c.b0 = a * (ap1 - am1 * cs + beta);
        c.b1 = two * a * (am1 - ap1 * cs);
        c.b2 = a * (ap1 - am1 * cs - beta);
        c.a0 = ap1 + am1 * cs + beta;
        c.a1 = -two * (am1 + ap1 * cs);
        c.a2 = ap1 + am1 * cs - beta;
      } else {
        c.b0 = a * (ap1 + am1 * cs + beta);
        c.b1 = -two * a * (am1 + ap1 * cs);
        c.b2 = a * (ap1 + am1 * cs - beta);
        c.a0 = ap1 - am1 * cs + beta;
        c.a1 = two * (am1 - ap1 * cs);
        c.a2 = ap1 - am1 * cs - beta;
      }
      break;
    }
    default:
      // Unused kinds stay silent: no feed-forward path, no feedback.
      c.b0 = c.b1 = c.b2 = zeroValue();
      c.a0 = one;
      c.a1 = c.a2 = zeroValue();
      return;
  }
  // Dividing everything by a0 lets the per-sample loop treat a0 as 1 and avoid any division. The
  // default case has returned already with a0 = 1.
  c.b0 /= c.a0;
  c.b1 /= c.a0;
  c.b2 /= c.a0;
  c.a1 /= c.a0;
  c.a2 /= c.a0;
}

// ---------------------------------------------------------------------------
// StateVariableFilter

constexpr int kMaxFilterStages = 8;

struct FilterStage {
  StereoValue low;
  StereoValue high;
  StereoValue band;
};

struct StateVariableState {
  StereoValue f;
  StereoValue d;
  FilterStage stages[kMaxFilterStages];
};

// Output mix bits.

struct DcBlockerState {
  StereoValue previousInput;
};

}  // namespace

// Coefficients change only on control ticks. Every other sample reuses the values stored in the
// node state.
void computeBiquad(SynthNode& node) {
  BiquadState& c = nodeState<BiquadState>(node);
  const uint32_t flags = paramWord(node);
  if (isControlTick()) computeBiquadCoefficients(node, c, flags);

  const int count = cascadeLength(flags, kMaxBiquadSections);
  const StereoValue b0 = c.b0, b1 = c.b1, b2 = c.b2, a1 = c.a1, a2 = c.a2;
  StereoValue x = input(node, 0);
  // Every section uses the same coefficients and feeds the next. For example, four low-pass
  // sections give four times the slope of one.
  for (int k = 0; k < count; ++k) {
    BiquadSection& s = c.sections[k];
    // The order matters: s1 must use the old s2 before s2 is overwritten. The new output y feeds
    // back through a1 and a2.
    const StereoValue y = b0 * x + s.s1;
    s.s1 = b1 * x - a1 * y + s.s2;
    s.s2 = b2 * x - a2 * y;
    x = y;
  }
  node.output = x;
}

// f and d are refreshed on control ticks only. d is 1 minus input 2, clamped to [0, ceiling]:
// input 0.3 gives d = 0.7, and inputs of 1 or more give d = 0 (no damping).
void computeStateVariableFilter(SynthNode& node) {
  StateVariableState& s = nodeState<StateVariableState>(node);
  const uint32_t flags = paramWord(node);

  if (isControlTick()) {
    StereoValue f = cutoffFromInput(input(node, 1), flags);
    // For key tracking this makes f equal to pi times the voice frequency. For example, 0.01
    // cycles per sample gives about 0.0314.
    if (flags & kCutoffKeyTracked) f *= both(kHalfPi);
    s.f = f;
    s.d = min(max(both(1.0) - input(node, 2), zeroValue()), both(kClampBelowOne));
  }

  const int count = cascadeLength(flags, kMaxFilterStages);
  const StereoValue f = s.f;
  const StereoValue d = s.d;
  StereoValue x = input(node, 0);
  for (int k = 0; k < count; ++k) {
    FilterStage& st = s.stages[k];
    // State is copied into locals for the two passes and stored back afterwards.
    StereoValue low = st.low, high = st.high, band = st.band;
    // Two passes per sample keep the stage stable up to higher cutoffs.
    for (int pass = 0; pass < 2; ++pass) {
      // The update order is required: low uses the previous band, high uses the new low, and band
      // uses the new high.
      low = low + f * band;
      high = x - low - d * band;
      band = band + f * high;
    }
    st.low = low;
    st.high = high;
    st.band = band;
    // The mix bits add or subtract the three outputs. low plus high gives a notch. With no bit
    // set, the stage outputs zero, and that zero is also the next stage's input.
    StereoValue y = zeroValue();
    if (flags & kAddLow) y += low;
    if (flags & kAddHigh) y += high;
    if (flags & kAddBand) y += band;
    if (flags & kSubtractHigh) y -= high;
    x = y;
  }
  node.output = x;
}

// node.output doubles as the previous output: y = c*y_prev + x - x_prev. A constant input of 1
// gives 1 on the first sample and then decays by c each sample. The cap on c keeps that decay from
// stalling.
void computeDcBlocker(SynthNode& node) {
  DcBlockerState& s = nodeState<DcBlockerState>(node);
  const StereoValue signal = input(node, 0);
  const StereoValue coefficient = min(input(node, 1), both(kGateDecay));
  node.output = coefficient * node.output + (signal - s.previousInput);
  s.previousInput = signal;
}

}  // namespace synth
