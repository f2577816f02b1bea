// Tone sources and modulators: the audio Oscillator with unison copies, the
// Lfo, and the per-instance RandomValue. Oscillator and Lfo share one phase
// accumulator design and one waveform generator.
#include <cstdint>

#include "synth/core.h"
#include "synth/node.h"
#include "synth/node_types.h"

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

enum Waveform : uint32_t {
  kSineBurst = 0,
  kSawtooth = 1,
  kPulse = 2,
  kTriangle = 3,
  kDoublePulse = 6,
  kRandomHarmonic = 7,
};

// Pulse of width w on the fraction x whose edges ramp over one sample of inc.
inline StereoValue rampedPulse(StereoValue x, StereoValue w, StereoValue inc) {
  const StereoValue one = both(1.0);
  const StereoValue two = both(2.0);
  const StereoValue falling = max((w - x) * two / inc + one, -one);
  const StereoValue rising = min(x * two / inc - one, one);
  return select(lessThan(w, x), falling, rising);
}

// One sample of waveform `shapeNumber` for unison block `block`, advancing
// its phase by frequency modulation + increment. Sets the node's status to
// the wrap mask of this block.
StereoValue waveform(SynthNode& node, uint32_t shapeNumber, UnisonBlock& block, StereoValue increment,
                     StereoValue frequencyModulation) {
  const StereoValue one = both(1.0);
  const StereoValue phaseOffset = input(node, 1);
  const StereoValue shape = input(node, 2);

  const StereoValue p = phaseOffset + block.phase;
  const StereoValue frac = p - floor(p);
  node.status = lessThan(frac, block.lastFraction);
  block.lastFraction = frac;

  const StereoValue inc = frequencyModulation + increment;
  block.phase += inc;
  const StereoValue w = max(inc, min(one - inc, shape));

  switch (shapeNumber) {
    case kSineBurst: {
      const StereoValue g = max(inc, min(one, shape));
      const StereoValue burst = fastSin(frac / g * both(kTwoPi));
      return maskAnd(lessThan(frac, g), burst);
    }
    case kSawtooth: {
      const StereoValue s = both(2.0) * frac - one;
      return select(lessEqual(both(0.5), w), s, -s);
    }
    case kPulse:
      return select(lessThan(frac, w), one, -one);
    case kTriangle: {
      const StereoValue two = both(2.0);
      const StereoValue falling = (one - frac) / (one - w) * two - one;
      // A stopped phase with zero width makes the rise 0/0; it starts at -1.
      StereoValue rising = frac / w * two - one;
      rising = select(equal(rising, rising), rising, -one);
      return select(lessThan(w, frac), falling, rising);
    }
    case kDoublePulse: {
      const StereoValue shifted = frac - phaseOffset;
      const StereoValue frac2 = shifted - floor(shifted);
      const StereoValue meanCorrection = one - both(2.0) * w;
      return rampedPulse(frac, w, inc) + meanCorrection + rampedPulse(frac2, w, inc) + meanCorrection;
    }
    case kRandomHarmonic: {
      const StereoValue result = fastSin((one + block.harmonic) * frac * both(kTwoPi));
      // A new harmonic only at a wrap keeps the waveform continuous.
      if (anyLane(node.status)) {
        const StereoValue r = noisePair();
        const StereoValue harmonic = floor(shape * shape * both(440.0) * (r + one));
        block.harmonic = select(node.status, harmonic, block.harmonic);
      }
      return result;
    }
    default:
      return zeroValue();
  }
}

}  // namespace

void evalLfo(SynthNode& node) {
  if (!beginEvaluation(node)) return;
  PhaseState& state = nodeState<PhaseState>(node);
  const uint32_t flags = paramWord(node);

  if (isControlTick()) {
    const StereoValue rate = input(node, 0);
    if (flags & 0x800) {
      // One cycle per beat at rate 0.5; each step of 12/128 doubles it.
      const StereoValue octaves = (rate - both(0.5)) * both(128.0) * both(widened::kTwelfth);
      state.increment = fastExp2(octaves) * synthState.tempo / both(60.0 * kSampleRate);
    } else {
      const StereoValue r = max(rate, zeroValue());
      state.increment = r * r * r * r * r * both(widened::k0_001);
    }
  }

  StereoValue v = waveform(node, flags & 0xFF, state.blocks[0], state.increment, state.frequencyModulation);
  if (!(flags & 0x200)) {
    v = (flags & 0x100) ? (v - both(1.0)) * both(0.5) : (v + both(1.0)) * both(0.5);
  }
  node.output = v * input(node, 3);
}

void evalOscillator(SynthNode& node) {
  if (!beginEvaluation(node)) return;
  PhaseState& state = nodeState<PhaseState>(node);
  const uint32_t flags = paramWord(node);

  state.frequencyModulation = input(node, 0) * both(0.5);

  if (isControlTick()) {
    if (flags & 0x800) {
      const StereoValue fine = input(node, 4);
      const StereoValue coarse = input(node, 3);
      const StereoValue semitones = (fine * both(widened::k0_01) + coarse) * both(128.0);
      state.increment = currentVoice().bentFrequency * fastExp2(semitones * both(widened::kTwelfth));
    } else {
      state.increment = zeroValue();
    }
    if (isZeroInBothLanes(state.initialised)) {
      state.initialised = both(1.0);
      if (flags & 0x1000) {
        // Seven random starts; the eighth copy starts at phase 0.
        for (int u = 0; u < kMaxUnison - 1; ++u) {
          const StereoValue r = noisePair();
          state.blocks[u].randomStart = r;
          state.blocks[u].phase = abs(r);
        }
      }
    }
  }

  const uint32_t shapeNumber = flags & 0xFF;
  const int unisonCount = int((flags >> 8) & 7) + 1;
  StereoValue increment = state.increment;
  StereoValue sum = waveform(node, shapeNumber, state.blocks[0], increment, state.frequencyModulation);
  for (int u = 1; u < unisonCount; ++u) {
    increment *= both(kUnisonDetune);
    sum += waveform(node, shapeNumber, state.blocks[u], increment, state.frequencyModulation);
  }
  node.output = sum * input(node, 5);
}

void evalRandomValue(SynthNode& node) {
  // Drawn once per instance; a zero scale keeps it drawing (and at zero).
  if (!isZeroInBothLanes(node.output)) return;
  evaluateNode(*node.inputs[0]);
  node.output = noisePair() * input(node, 0);
}
