// Amplitude shaping: the voice Envelope (ADSR), the Dynamics compressor and
// expander working in a logarithmic level scale, and the soft-clipping
// Saturator with gain compensation.
#include <cstdint>

#include "synth/dsp_util.h"
#include "synth/node.h"
#include "synth/node_types.h"
#include "synth/stereo_math.h"
#include "synth/synth_state.h"

namespace synth {

namespace {

// ---------------------------------------------------------------------------
// Envelope

namespace stage {
// The stage codes are ordered so that one comparison with kSustain catches every stage a gate
// release may cut short, idle included, while release (10) lies above it.
constexpr double kAttack = 0.5;
constexpr double kDecay = 1.0;
constexpr double kSustain = 2.0;
constexpr double kRelease = 10.0;
}  // namespace stage

struct EnvelopeState {
  StereoValue stage;  // 0 idle, or one of the stage constants
  StereoValue level;
  StereoValue rate;
  // Per-sample multiplier for the exponential decay and release; decayFactor is the part of the
  // decay distance still left, starting at 1.
  StereoValue stepFactor;
  StereoValue decayFactor;
  StereoValue outputGain;
};


// Per-sample rate of a segment whose time input is x: x = 1 lasts ~9.49 s.
inline StereoValue segmentRate(StereoValue x) {
  const StereoValue t = max(x, zeroValue());
  // A time input of 0.5 gives t³ = 0.125, so the rate is 1 / 52,298.7 and a full segment lasts
  // about 52,299 samples; 0 gives a rate of 1, a one-sample segment.
  return both(1.0) / (t * t * t * both(418381.75) + both(1.0));
}

// ---------------------------------------------------------------------------
// Dynamics

struct DynamicsState {
  StereoValue attackCoefficient;
  StereoValue releaseCoefficient;
  StereoValue ratio;
  StereoValue threshold;  // level units
  StereoValue envelope;   // level units
};

// Six units per doubling of amplitude; 0 is amplitude 1.
inline StereoValue levelUnits(StereoValue x) {
  // The silence floor keeps the logarithm finite when the detector input is exactly zero.
  return both(6.0) * fastLog2(abs(x) + both(kSilenceFloor));
}

// 0.01^(1 / (time x samplesPerUnit)): the smoothing coefficient that covers
// 40 dB of the distance in the given time.
inline StereoValue smoothingCoefficient(StereoValue time, double samplesPerUnit) {
  // The floor on time keeps a zero time input from dividing by zero; the constants are ln 0.01 and
  // log2 e, turning exp2 into a natural exponential.
  const StereoValue samples = max(time, both(kSilenceFloor)) * both(samplesPerUnit);
  return fastExp2(both(-4.6051701859687455) / samples * both(1.4426950408815173));
}

// ---------------------------------------------------------------------------
// Saturator

struct SaturatorState {
  StereoValue inputGain;
  StereoValue outputGain;
  StereoValue curve;  // k
};

}  // namespace

void computeEnvelope(SynthNode& node) {
  EnvelopeState& s = nodeState<EnvelopeState>(node);
  const uint32_t flags = paramWord(node);
  const bool exponential = flags & kEnvelopeExponential;
  const StereoValue zero = zeroValue();
  const StereoValue one = both(1.0);

  if (isControlTick()) {
    const StereoValue gain = input(node, 4);
    // In level scale, an input of 0.75 gives unity gain.
    s.outputGain = (flags & kEnvelopeGainInLevelScale) ? levelScaleGain(gain) : gain;
  }

  const Voice& voice = currentVoice();
  const StereoValue triggered = lessEqual(both(0.5), voice.trigger);
  if (anyLane(triggered)) {
    s.stage = select(triggered, both(stage::kAttack), s.stage);
    s.level = maskAndNot(triggered, s.level);
    s.rate = select(triggered, segmentRate(input(node, 0)), s.rate);
  }

  const StereoValue released = lessThan(voice.gate, both(0.5));
  if (anyLane(released)) {
    const StereoValue startRelease = maskAnd(released, lessEqual(s.stage, both(stage::kSustain)));
    if (anyLane(startRelease)) {
      const StereoValue r = segmentRate(input(node, 3));
      s.stage = select(startRelease, both(stage::kRelease), s.stage);
      // Scaling the rate by the current level makes a linear release take 1/r samples from
      // whatever level the gate drops at.
      s.rate = select(startRelease, r * s.level, s.rate);
      // 2^(-10r) per sample multiplies out to 2^-10 over 1/r samples, so an exponential segment
      // falls about 60 dB in its nominal time.
      s.stepFactor = select(startRelease, fastExp2(both(-10.0) * r), s.stepFactor);
    }
    const StereoValue moved = exponential ? s.level * s.stepFactor : max(s.level - s.rate, zero);
    s.level = select(released, moved, s.level);
  }

  const StereoValue sustain = max(input(node, 2), zero);
  // The sustain level is refreshed from its input only when both lanes sustain.
  if (allLanes(equal(s.stage, both(stage::kSustain)))) {
    s.level = sustain;  // the sustain level follows its input
  } else {
    const StereoValue decaying = equal(s.stage, both(stage::kDecay));
    if (anyLane(decaying)) {
      if (exponential) {
        s.decayFactor = select(decaying, s.decayFactor * s.stepFactor, s.decayFactor);
        // The level eases from 1 toward sustain; the linear branch below uses rate (1 - sustain) ×
        // r, so it also ends after 1/r samples.
        s.level = select(decaying, (one - sustain) * s.decayFactor + sustain, s.level);
      } else {
        s.level = select(decaying, max(s.level - s.rate, sustain), s.level);
      }
      // The exponential curve never meets sustain exactly, so decay ends within 2^-16 of it.
      const StereoValue done = maskAnd(decaying, lessEqual(s.level, sustain + both(kEnvelopeFloor)));
      s.stage = select(done, both(stage::kSustain), s.stage);
    }

    const StereoValue attacking = equal(s.stage, both(stage::kAttack));
    if (anyLane(attacking)) {
      // The min clamp makes the level land exactly on 1, which the equality test below needs.
      // Because decay was handled above, a lane that finishes attack here starts decaying next
      // sample.
      s.level = select(attacking, min(s.rate + s.level, one), s.level);
      const StereoValue attackDone = maskAnd(attacking, equal(s.level, one));
      if (anyLane(attackDone)) {
        const StereoValue r = segmentRate(input(node, 1));
        s.stage = select(attackDone, both(stage::kDecay), s.stage);
        s.rate = select(attackDone, (one - sustain) * r, s.rate);
        s.stepFactor = select(attackDone, fastExp2(both(-10.0) * r), s.stepFactor);
        s.decayFactor = select(attackDone, one, s.decayFactor);
      }
    }
  }

  // Attack counts as active even at level zero, so a fresh trigger is not reported as silent.
  node.status = maskOr(equal(s.stage, both(stage::kAttack)), lessThan(both(kEnvelopeFloor), s.level));
  node.output = s.outputGain * s.level;
}

void computeDynamics(SynthNode& node) {
  DynamicsState& s = nodeState<DynamicsState>(node);

  if (isControlTick()) {
    s.attackCoefficient = smoothingCoefficient(input(node, 4), 5644.796875);
    // Release covers ten times as many samples per unit of time input as attack.
    s.releaseCoefficient = smoothingCoefficient(input(node, 5), 5644.796875 * 10);
    s.ratio = fastExp2(input(node, 3) * both(6.0));
    // This maps the level-scale threshold into levelUnits: 0.75 becomes 0, and 6/128 below becomes
    // -6, half amplitude.
    s.threshold = (input(node, 2) - both(0.75)) * both(128.0);
  }

  const StereoValue x = levelUnits(input(node, 1));
  // Rising detector levels use the attack coefficient, falling ones the release coefficient.
  const StereoValue c = select(lessThan(s.envelope, x), s.attackCoefficient, s.releaseCoefficient);
  s.envelope = c * (s.envelope - x) + x;

  // Ratios below 1 compress above the threshold, ratios above 1 expand below it.
  const StereoValue one = both(1.0);
  const StereoValue over = s.envelope - s.threshold;
  const StereoValue zero = zeroValue();
  const StereoValue compressing = maskAnd(greaterThan(over, zero), lessEqual(s.ratio, one));
  const StereoValue expanding = maskAnd(lessEqual(over, zero), greaterThan(s.ratio, one));
  const StereoValue applies = maskOr(compressing, expanding);
  StereoValue gain = one;
  if (anyLane(applies)) {
    // With ratio 0.5 and the envelope 12 units over the threshold, the gain is 2^(-0.5 × 12 / 6) =
    // 0.5, leaving the level 6 units over; a ratio of 2 at 6 units under also gives 0.5.
    gain = select(applies, fastExp2((s.ratio - one) * over / both(6.0)), one);
  }
  node.output = gain * input(node, 0);
}

void computeSaturator(SynthNode& node) {
  SaturatorState& s = nodeState<SaturatorState>(node);
  const bool softClip = paramWord(node) == 0;

  if (isControlTick()) {
    const StereoValue g = levelScaleGain(input(node, 2));
    s.inputGain = both(1.0) / g;
    s.outputGain = g;
    if (softClip) {
      const StereoValue k0 = sqrt(min(max(input(node, 1), zeroValue()), both(kClampBelowOne)));
      // The clamp below one keeps the denominator above zero; an input of 0.25 gives k0 = 0.5 and
      // k = 2, and 0 gives k = 0, a straight line.
      s.curve = both(2.0) * k0 / (both(1.0) - k0);
    }
  }

  const StereoValue x = s.inputGain * input(node, 0);
  // Other curve numbers pass the scaled signal through unshaped.
  StereoValue shaped = x;
  if (softClip) {
    const StereoValue k = s.curve;
    // The slope at zero is k + 1 and large inputs approach (k + 1)/k; with k = 2, x = 1 stays 1
    // and x = 0.5 becomes 0.75.
    shaped = (k + both(1.0)) * x / (k * abs(x) + both(1.0));
  }
  node.output = s.outputGain * shaped;
}

}  // namespace synth
