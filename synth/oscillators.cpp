// Tone sources and modulators: the audio Oscillator with unison copies, the
// Lfo, and the per-instance RandomValue. Oscillator and Lfo share one phase
// accumulator design and one waveform generator.
#include <cstdint>

#include "synth/node.h"
#include "synth/node_types.h"
#include "synth/stereo_math.h"
#include "synth/synth_state.h"

namespace synth {

namespace {

constexpr int kMaxUnison = 8;
// Copy u of a unison stack runs at 2^(-u/168) of the base rate.
constexpr double kUnisonDetune = 0.9958826236582974;

// Phase state of one unison copy. Phases are never wrapped: only their
// fractional part matters.
struct UnisonBlock {
  StereoValue phase;  // cycles
  StereoValue lastFraction;
  StereoValue harmonic;  // random harmonic waveform only
  StereoValue randomStart;
};

struct PhaseState {
  StereoValue increment;            // cycles per sample, set on control ticks
  StereoValue frequencyModulation;  // extra cycles per sample (Oscillator only)
  UnisonBlock blocks[kMaxUnison];
  StereoValue initialised;  // Oscillator only
};

// Pulse of width w on the fraction x whose edges ramp over one sample of inc.
inline StereoValue rampedPulse(StereoValue x, StereoValue w, StereoValue inc) {
  const StereoValue one = both(1.0);
  const StereoValue two = both(2.0);
  const StereoValue falling = max((w - x) * two / inc + one, -one);
  const StereoValue rising = min(x * two / inc - one, one);
  return select(lessThan(w, x), falling, rising);
}

// The per-sample values every unison copy of a node reads.
struct WaveInputs {
  StereoValue phaseOffset;  // input 1
  StereoValue shape;        // input 2
  StereoValue frequencyModulation;
};

// One sample of waveform Shape for unison block `block`, advancing its phase
// by frequency modulation + increment. `status` receives the wrap mask of
// this block.
template <uint32_t Shape>
inline StereoValue waveform(const WaveInputs& in, UnisonBlock& block, StereoValue increment, StereoValue& status) {
  const StereoValue one = both(1.0);
  const StereoValue phaseOffset = in.phaseOffset;
  const StereoValue shape = in.shape;

  const StereoValue p = phaseOffset + block.phase;
  const StereoValue frac = p - floor(p);
  status = lessThan(frac, block.lastFraction);
  block.lastFraction = frac;

  const StereoValue inc = in.frequencyModulation + increment;
  block.phase += inc;
  const StereoValue w = max(inc, min(one - inc, shape));

  if constexpr (Shape == kSineBurst) {
    const StereoValue g = max(inc, min(one, shape));
    const StereoValue burst = fastSin(frac / g * both(kTwoPi));
    return maskAnd(lessThan(frac, g), burst);
  } else if constexpr (Shape == kSawtooth) {
    const StereoValue s = both(2.0) * frac - one;
    return select(lessEqual(both(0.5), w), s, -s);
  } else if constexpr (Shape == kPulse) {
    return select(lessThan(frac, w), one, -one);
  } else if constexpr (Shape == kTriangle) {
    const StereoValue two = both(2.0);
    const StereoValue falling = (one - frac) / (one - w) * two - one;
    // A stopped phase with zero width makes the rise 0/0; it starts at -1.
    StereoValue rising = frac / w * two - one;
    rising = select(equal(rising, rising), rising, -one);
    return select(lessThan(w, frac), falling, rising);
  } else if constexpr (Shape == kDoublePulse) {
    const StereoValue shifted = frac - phaseOffset;
    const StereoValue frac2 = shifted - floor(shifted);
    const StereoValue meanCorrection = one - both(2.0) * w;
    return rampedPulse(frac, w, inc) + meanCorrection + rampedPulse(frac2, w, inc) + meanCorrection;
  } else if constexpr (Shape == kRandomHarmonic) {
    const StereoValue result = fastSin((one + block.harmonic) * frac * both(kTwoPi));
    // A new harmonic only at a wrap keeps the waveform continuous.
    if (anyLane(status)) {
      const StereoValue r = noisePair();
      const StereoValue harmonic = floor(shape * shape * both(440.0) * (r + one));
      block.harmonic = select(status, harmonic, block.harmonic);
    }
    return result;
  } else {
    return zeroValue();
  }
}

// Any number the patch does not use: the phase runs, the output is 0.
constexpr uint32_t kSilentWaveform = 0xFF;

// The sum of `count` unison copies of waveform Shape, copy u running at
// kUnisonDetune^u times the increment. The node's status is the wrap mask of
// the last copy.
template <uint32_t Shape>
StereoValue sumUnison(SynthNode& node, PhaseState& state, int count) {
  const WaveInputs in{input(node, 1), input(node, 2), state.frequencyModulation};
  StereoValue status;
  StereoValue increment = state.increment;
  StereoValue sum = waveform<Shape>(in, state.blocks[0], increment, status);
  for (int u = 1; u < count; ++u) {
    increment *= both(kUnisonDetune);
    sum += waveform<Shape>(in, state.blocks[u], increment, status);
  }
  node.status = status;
  return sum;
}

StereoValue sumUnisonOf(uint32_t shapeNumber, SynthNode& node, PhaseState& state, int count) {
  switch (shapeNumber) {
    case kSineBurst: return sumUnison<kSineBurst>(node, state, count);
    case kSawtooth: return sumUnison<kSawtooth>(node, state, count);
    case kPulse: return sumUnison<kPulse>(node, state, count);
    case kTriangle: return sumUnison<kTriangle>(node, state, count);
    case kDoublePulse: return sumUnison<kDoublePulse>(node, state, count);
    case kRandomHarmonic: return sumUnison<kRandomHarmonic>(node, state, count);
    default: return sumUnison<kSilentWaveform>(node, state, count);
  }
}

}  // namespace

void computeLfo(SynthNode& node) {
  PhaseState& state = nodeState<PhaseState>(node);
  const uint32_t flags = paramWord(node);

  if (isControlTick()) {
    const StereoValue rate = input(node, 0);
    if (flags & kLfoTempoSync) {
      // One cycle per beat at rate 0.5; each step of 12/128 doubles it.
      const StereoValue octaves = (rate - both(0.5)) * both(128.0) * both(widened::kTwelfth);
      state.increment = fastExp2(octaves) * synthState.tempo / both(60.0 * kSampleRate);
    } else {
      const StereoValue r = max(rate, zeroValue());
      state.increment = r * r * r * r * r * both(widened::k0_001);
    }
  }

  StereoValue v = sumUnisonOf(flags & kWaveformMask, node, state, 1);
  if (!(flags & kLfoBipolar)) {
    v = (flags & kLfoNegative) ? (v - both(1.0)) * both(0.5) : (v + both(1.0)) * both(0.5);
  }
  node.output = v * input(node, 3);
}

void computeOscillator(SynthNode& node) {
  PhaseState& state = nodeState<PhaseState>(node);
  const uint32_t flags = paramWord(node);

  state.frequencyModulation = input(node, 0) * both(0.5);

  if (isControlTick()) {
    if (flags & kOscillatorKeyTrack) {
      const StereoValue fine = input(node, 4);
      const StereoValue coarse = input(node, 3);
      const StereoValue semitones = (fine * both(widened::k0_01) + coarse) * both(128.0);
      state.increment = currentVoice().bentFrequency * fastExp2(semitones * both(widened::kTwelfth));
    } else {
      state.increment = zeroValue();
    }
    if (isZeroInBothLanes(state.initialised)) {
      state.initialised = both(1.0);
      if (flags & kOscillatorRandomPhase) {
        // Seven random starts; the eighth copy starts at phase 0.
        for (int u = 0; u < kMaxUnison - 1; ++u) {
          const StereoValue r = noisePair();
          state.blocks[u].randomStart = r;
          state.blocks[u].phase = abs(r);
        }
      }
    }
  }

  const int unisonCount = int((flags >> kUnisonShift) & kUnisonMask) + 1;
  node.output = sumUnisonOf(flags & kWaveformMask, node, state, unisonCount) * input(node, 5);
}

void evalRandomValue(SynthNode& node) {
  // Drawn once per instance; a zero scale keeps it drawing (and at zero).
  if (!isZeroInBothLanes(node.output)) return;
  evaluateNode(*node.inputs[0]);
  node.output = noisePair() * input(node, 0);
}

}  // namespace synth
