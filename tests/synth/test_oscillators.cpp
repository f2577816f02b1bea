// Oscillator, Lfo and RandomValue: waveform shapes, pitch, unison, phase
// options, LFO rates and ranges, and the once-per-instance random value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "synth/stereo_math.h"
#include "synth/synth_state.h"
#include "tests/synth/node_bench.h"

namespace synth {

namespace {

using synthtest::NodeBench;


// The unison field stores copies minus one, so a single oscillator packs to 0.
uint32_t unison(int copies) { return uint32_t(copies - 1) << kUnisonShift; }

// An Oscillator whose rate comes only from its frequency-modulation input
// (no key tracking), so that its increment is exact: fm input 2 x cycles.
struct FreeOscillator {
  NodeBench& bench;
  SynthNode& fm;
  SynthNode& phase;
  SynthNode& shape;
  SynthNode& coarse;
  SynthNode& fine;
  SynthNode& gain;
  SynthNode& node;

  // Coarse and fine are 0 and the gain is 1, so the output is the raw waveform at the rate set by
  // fm alone.
  FreeOscillator(NodeBench& b, uint32_t flags, double cyclesPerSample, double shapeValue, double phaseOffset = 0.0)
      : bench(b),
        fm(b.constant(2.0 * cyclesPerSample)),
        phase(b.constant(phaseOffset)),
        shape(b.constant(shapeValue)),
        coarse(b.constant(0.0)),
        fine(b.constant(0.0)),
        gain(b.constant(1.0)),
        node(b.make(kOscillator, {&fm, &phase, &shape, &coarse, &fine, &gain}, flags)) {}
};

// Takes the left lane of each sample, for tests that check mono behaviour.
std::vector<double> leftLane(const std::vector<StereoValue>& values) {
  std::vector<double> out;
  for (const StereoValue& v : values) out.push_back(left(v));
  return out;
}

struct ShapeCase {
  const char* name;
  uint32_t waveform;
  double shape;
  double phaseOffset;
  // Expected value at phase fraction x (one period of 64 samples).
  double (*expected)(double x);
};

// The expected sines use the node's own fast sine approximation, so a 1e-12 tolerance can hold.
double fastSinOf(double x) { return left(fastSin(both(x))); }

// Waveform 1 is a saw that falls for shapes below 0.5, 2 a pulse whose width is the shape, 3 a
// triangle peaking at the shape, and 0 a sine squeezed into the shape's fraction of the period.
// For the skewed triangle, x = 0.125 gives 0 and x = 0.25 gives the peak of 1.
const ShapeCase kShapeCases[] = {
    {"rising saw", 1, 0.75, 0.0, [](double x) { return 2 * x - 1; }},
    {"saw at shape 0.5 still rises", 1, 0.5, 0.0, [](double x) { return 2 * x - 1; }},
    {"falling saw below shape 0.5", 1, 0.49, 0.0, [](double x) { return 1 - 2 * x; }},
    {"square", 2, 0.5, 0.0, [](double x) { return x < 0.5 ? 1.0 : -1.0; }},
    {"quarter pulse", 2, 0.25, 0.0, [](double x) { return x < 0.25 ? 1.0 : -1.0; }},
    {"one-sample pulse at shape 0", 2, 0.0, 0.0, [](double x) { return x < 1.0 / 64 ? 1.0 : -1.0; }},
    {"symmetric triangle", 3, 0.5, 0.0,
     [](double x) { return x > 0.5 ? (1 - x) / 0.5 * 2 - 1 : x / 0.5 * 2 - 1; }},
    {"skewed triangle", 3, 0.25, 0.0,
     [](double x) { return x > 0.25 ? (1 - x) / 0.75 * 2 - 1 : x / 0.25 * 2 - 1; }},
    {"full sine", 0, 1.0, 0.0, [](double x) { return fastSinOf(x * kTwoPi); }},
    {"half-period sine burst", 0, 0.5, 0.0, [](double x) { return x < 0.5 ? fastSinOf(x / 0.5 * kTwoPi) : 0.0; }},
    {"saw with phase offset", 1, 1.0, 0.25,
     [](double x) {
       // Wraps the shifted phase back into [0, 1); at x = 0.8 it gives 0.05.
       const double f = x + 0.25 - std::floor(x + 0.25);
       return 2 * f - 1;
     }},
};

TEST(OscillatorWaveform, ShapesOverOnePeriod) {
  for (const ShapeCase& c : kShapeCases) {
    NodeBench bench;
    FreeOscillator osc(bench, c.waveform, 1.0 / 64, c.shape, c.phaseOffset);
    // 128 samples are two 64-sample periods, so the second period checks that the wrap restores
    // the same shape.
    const std::vector<StereoValue> out = bench.run(osc.node, 128);
    for (int n = 0; n < 128; ++n) {
      // Sample 0 is expected at phase 0: the output is read before the phase advances.
      const double x = (n % 64) / 64.0;
      EXPECT_NEAR(left(out[n]), c.expected(x), 1e-12) << c.name << " at sample " << n;
      EXPECT_EQ(left(out[n]), right(out[n])) << c.name;
    }
  }
}

TEST(OscillatorWaveform, StatusMarksEveryWrap) {
  NodeBench bench;
  FreeOscillator osc(bench, 1, 1.0 / 64, 1.0);
  for (int n = 0; n < 200; ++n) {
    bench.step(osc.node);
    const bool wrapped = anyLane(osc.node.status);
    // Status marks samples 64, 128 and 192, where the phase wraps; the start at sample 0 does not
    // count.
    EXPECT_EQ(wrapped, n > 0 && n % 64 == 0) << "sample " << n;
  }
}

TEST(OscillatorWaveform, DoublePulseHasNoMean) {
  struct Case {
    double shape;
    double phaseOffset;
    int highSamples;  // samples per period above the mean
  };
  const Case cases[] = {{0.25, 0.0, 16}, {0.25, 0.5, 32}, {0.125, 0.5, 16}};
  for (const Case& c : cases) {
    NodeBench bench;
    FreeOscillator osc(bench, 6, 1.0 / 64, c.shape, c.phaseOffset);
    // Discards one period before measuring the next.
    bench.run(osc.node, 64);
    const std::vector<double> period = leftLane(bench.run(osc.node, 64));
    double sum = 0;
    int high = 0;
    for (double v : period) {
      sum += v;
      if (v > 0) ++high;
    }
    // Waveform 6 must average to zero for every width and offset, while its count of positive
    // samples follows the shape and offset.
    EXPECT_NEAR(sum / 64, 0.0, 1e-12) << "shape " << c.shape << " offset " << c.phaseOffset;
    EXPECT_EQ(high, c.highSamples) << "shape " << c.shape << " offset " << c.phaseOffset;
  }
}

TEST(OscillatorWaveform, RandomHarmonicChangesOnlyAtWraps) {
  NodeBench bench;
  const double shape = 0.1;
  FreeOscillator osc(bench, 7, 1.0 / 64, shape);
  // The first period has harmonic number 0: a plain sine.
  const std::vector<double> first = leftLane(bench.run(osc.node, 64));
  for (int n = 0; n < 64; ++n) EXPECT_NEAR(first[n], fastSinOf(n / 64.0 * kTwoPi), 1e-12);

  // The wrap draws a harmonic from the shared noise generator.
  const int32_t seed0 = synthState.noiseSeeds[0], seed1 = synthState.noiseSeeds[1];
  const double r = left(noisePair());
  synthState.noiseSeeds[0] = seed0;
  synthState.noiseSeeds[1] = seed1;
  // The harmonic scales with shape squared: with shape 0.1 it is floor(4.4 x (r + 1)).
  const double harmonic = std::floor(shape * shape * 440.0 * (r + 1));
  // A zero harmonic would make the second period identical to the first and prove nothing.
  ASSERT_GT(harmonic, 0.0);

  const std::vector<double> second = leftLane(bench.run(osc.node, 64));
  for (int n = 0; n < 64; ++n) {
    const double x = n / 64.0;
    EXPECT_NEAR(second[n], fastSinOf((1 + harmonic) * x * kTwoPi), 1e-9) << "sample " << n;
  }
  // The second period starts at phase 0, where every harmonic of a sine is 0.
  EXPECT_EQ(second[0], 0.0);  // continuous through the wrap
}

TEST(OscillatorWaveform, ShapeZeroKeepsTheFundamental) {
  NodeBench bench;
  // With shape 0 the harmonic term shape x shape is 0, so whatever the draws, ten 32-sample
  // periods stay at the fundamental.
  FreeOscillator osc(bench, 7, 1.0 / 32, 0.0);
  const std::vector<double> out = leftLane(bench.run(osc.node, 320));
  for (int n = 0; n < 320; ++n) EXPECT_NEAR(out[n], fastSinOf((n % 32) / 32.0 * kTwoPi), 1e-12);
}

// Counts rising wraps of a key-tracked oscillator over one second.
int wrapsPerSecond(NodeBench& bench, SynthNode& node) {
  int wraps = 0;
  // 44100 steps are one second at 44100 Hz, so the wrap count is the frequency in hertz within one
  // cycle.
  for (int n = 0; n < 44100; ++n) {
    bench.step(node);
    if (anyLane(node.status)) ++wraps;
  }
  return wraps;
}

TEST(Oscillator, FollowsTheVoicePitch) {
  struct Case {
    double note;
    double coarse;
    double fine;
    double hertz;
  };
  // Coarse counts 1/128 per semitone, so 12/128 is an octave. Fine 9.375 is 0.09375 coarse units,
  // also 12/128; 6/128 plus 4.6875/100 adds up to the same octave.
  const Case cases[] = {
      {69, 0.0, 0.0, 440.0},
      {69, 12.0 / 128, 0.0, 880.0},
      {81, -12.0 / 128, 0.0, 440.0},
      {57, 0.0, 0.0, 220.0},
      // Fine pitch counts hundredths of a coarse unit.
      {69, 0.0, 9.375, 880.0},
      {69, 6.0 / 128, 4.6875, 880.0},
  };
  for (const Case& c : cases) {
    NodeBench bench;
    bench.setNote(c.note);
    SynthNode& fm = bench.constant(0.0);
    SynthNode& phase = bench.constant(0.0);
    SynthNode& shape = bench.constant(1.0);
    SynthNode& coarse = bench.constant(c.coarse);
    SynthNode& fine = bench.constant(c.fine);
    SynthNode& gain = bench.constant(1.0);
    SynthNode& osc = bench.make(kOscillator, {&fm, &phase, &shape, &coarse, &fine, &gain}, 1 | kOscillatorKeyTrack);
    EXPECT_NEAR(wrapsPerSecond(bench, osc), c.hertz, 1.0) << "note " << c.note;
  }
}

TEST(Oscillator, WithoutKeyTrackingOnlyModulationMoves) {
  NodeBench bench;
  SynthNode& fm = bench.constant(0.0);
  SynthNode& phase = bench.constant(0.0);
  SynthNode& shape = bench.constant(1.0);
  SynthNode& coarse = bench.constant(0.5);
  SynthNode& fine = bench.constant(0.0);
  SynthNode& gain = bench.constant(0.5);
  SynthNode& osc = bench.make(kOscillator, {&fm, &phase, &shape, &coarse, &fine, &gain}, 1);
  // Without key tracking the coarse 0.5 is ignored and fm 0 freezes the phase at 0, where the saw
  // is -1 times the gain of 0.5.
  for (const StereoValue& v : bench.run(osc, 100)) EXPECT_EQ(left(v), -0.5);
  fm.output = both(0.5);  // 0.25 cycles per sample
  // At 0.25 cycles per sample the saw steps by 0.5 x gain: -0.5, -0.25, 0, 0.25.
  const std::vector<double> out = leftLane(bench.run(osc, 4));
  EXPECT_DOUBLE_EQ(out[0], -0.5);
  EXPECT_DOUBLE_EQ(out[1], -0.25);
  EXPECT_DOUBLE_EQ(out[2], 0.0);
  EXPECT_DOUBLE_EQ(out[3], 0.25);
}

TEST(Oscillator, UnisonSumsDetunedCopies) {
  // Four copies at 1, 2^(-1/168), 2^(-2/168) and 2^(-3/168) times the base
  // rate sum to the same signal as four single oscillators tuned that way.
  NodeBench bench;
  bench.setNote(69);
  SynthNode& zero = bench.constant(0.0);
  SynthNode& one = bench.constant(1.0);
  // Inputs map in order to fm, phase, shape, coarse, fine and gain, so this is a key-tracked
  // rising saw at shape 1 and gain 1 with four unison copies.
  SynthNode& stack = bench.make(kOscillator, {&zero, &zero, &one, &zero, &zero, &one}, 0 | kOscillatorKeyTrack | unison(4));
  std::vector<SynthNode*> singles;
  for (int u = 0; u < 4; ++u) {
    // One coarse unit is 1/128 of the input per semitone, so -u/14/128 detunes copy u by -u/14
    // semitone.
    SynthNode& coarse = bench.constant(-u / 14.0 / 128.0);  // 2^(-u/168) is -u/14 semitone
    singles.push_back(&bench.make(kOscillator, {&zero, &zero, &one, &coarse, &zero, &one}, 0 | kOscillatorKeyTrack));
  }
  SynthNode& singlesSum = bench.make(kSum, {singles[0], singles[1], singles[2], singles[3]});
  // Summing both subgraphs under one root makes every step evaluate the stack and the four singles
  // together.
  SynthNode& root = bench.make(kSum, {&stack, &singlesSum});
  for (int n = 0; n < 20000; ++n) {
    bench.step(root);
    ASSERT_NEAR(left(stack.output), left(singlesSum.output), 1e-5) << "sample " << n;
  }
  // The copies really are detuned: the stack is not four times one copy.
  double largestDifference = 0;
  for (int n = 0; n < 20000; ++n) {
    bench.step(root);
    // Compares the stack with four times the undetuned copy; after 20000 samples the detuned
    // copies have drifted well out of phase.
    largestDifference = std::max(largestDifference, std::abs(left(stack.output) - 4 * left(singles[0]->output)));
  }
  EXPECT_GT(largestDifference, 0.5);
}

TEST(Oscillator, UnisonAddsModulationUnscaledToEachCopy) {
  NodeBench bench;
  FreeOscillator single(bench, 1, 1.0 / 64, 1.0);
  // The test expects unison detuning to act only on the key-tracked rate: with fm alone setting
  // the rate, each copy moves at the full modulation rate and the stack is exactly four times one
  // oscillator.
  FreeOscillator stack(bench, 1 | unison(4), 1.0 / 64, 1.0);
  SynthNode& root = bench.make(kSum, {&single.node, &stack.node});
  for (int n = 0; n < 200; ++n) {
    bench.step(root);
    EXPECT_NEAR(left(stack.node.output), 4 * left(single.node.output), 1e-12) << "sample " << n;
  }
}

TEST(Oscillator, GainScalesTheOutput) {
  NodeBench bench;
  FreeOscillator osc(bench, 1, 1.0 / 64, 1.0);
  // Gain applies per lane, so the lanes come out with different scale and sign.
  osc.gain.output = lanes(0.5, -2.0);
  bench.run(osc.node, 10);
  const StereoValue y = osc.node.output;
  // After ten steps the output is sample 9, at phase 9/64 of the saw.
  EXPECT_DOUBLE_EQ(left(y), 0.5 * (2 * 9 / 64.0 - 1));
  EXPECT_DOUBLE_EQ(right(y), -2.0 * (2 * 9 / 64.0 - 1));
}

TEST(Oscillator, RandomStartPhasesDrawSevenValues) {
  for (int copies : {1, 8}) {
    NodeBench bench;
    std::vector<StereoValue> draws;
    // Makes the seven reference draws from the fresh bench's seed state and records where they
    // leave the seeds.
    for (int i = 0; i < 7; ++i) draws.push_back(noisePair());
    const int32_t after0 = synthState.noiseSeeds[0], after1 = synthState.noiseSeeds[1];
    // Sets the seeds to 1 and 31337 before the oscillator is built; its start-phase draws must
    // then land on the recorded seeds.
    synthState.noiseSeeds[0] = 1;
    synthState.noiseSeeds[1] = 31337;

    // Zero cycles per sample hold every copy at its start phase, where the saw reads 2 x phase -
    // 1.
    FreeOscillator osc(bench, 1 | kOscillatorRandomPhase | unison(copies), 0.0, 1.0);
    const StereoValue first = bench.step(osc.node);
    // Both one copy and eight copies leave the seeds after exactly seven draws.
    EXPECT_EQ(synthState.noiseSeeds[0], after0);
    EXPECT_EQ(synthState.noiseSeeds[1], after1);

    double expectedLeft = 0, expectedRight = 0;
    for (int u = 0; u < copies; ++u) {
      // The eighth copy keeps phase 0.
      const StereoValue start = u < 7 ? abs(draws[u]) : zeroValue();
      expectedLeft += 2 * left(start) - 1;
      expectedRight += 2 * right(start) - 1;
    }
    EXPECT_NEAR(left(first), expectedLeft, 1e-12) << copies << " copies";
    EXPECT_NEAR(right(first), expectedRight, 1e-12) << copies << " copies";
    // Each lane takes its own draw, so the lanes start apart.
    EXPECT_NE(left(first), right(first));
    // Drawn only once per instance.
    bench.run(osc.node, 40);
    EXPECT_EQ(synthState.noiseSeeds[0], after0);
  }
}

TEST(Oscillator, StereoPhaseOffsetsRunPerLane) {
  NodeBench bench;
  FreeOscillator osc(bench, 1, 1.0 / 64, 1.0);
  // The right lane starts half a period ahead, so its saw lags the left by 32 samples of phase.
  osc.phase.output = lanes(0.0, 0.5);
  for (int n = 0; n < 64; ++n) {
    const StereoValue y = bench.step(osc.node);
    EXPECT_DOUBLE_EQ(left(y), 2 * (n / 64.0) - 1);
    const double f = n / 64.0 + 0.5 - std::floor(n / 64.0 + 0.5);
    EXPECT_DOUBLE_EQ(right(y), 2 * f - 1);
  }
}

// ---------------------------------------------------------------------------
// Lfo

struct LfoNodes {
  SynthNode& rate;
  SynthNode& phase;
  SynthNode& shape;
  SynthNode& amount;
  SynthNode& node;
  // Wires rate, phase, shape and amount into an Lfo; shape 1 and amount 1 are the defaults.
  LfoNodes(NodeBench& b, uint32_t flags, double rateValue, double shapeValue = 1.0, double amountValue = 1.0)
      : rate(b.constant(rateValue)),
        phase(b.constant(0.0)),
        shape(b.constant(shapeValue)),
        amount(b.constant(amountValue)),
        node(b.make(kLfo, {&rate, &phase, &shape, &amount}, flags)) {}
};

// Samples between the first two wraps.
double periodOf(NodeBench& bench, SynthNode& node, int limit) {
  std::vector<int> wraps;
  // Collects the first three wrap samples and averages the two intervals between them; it returns
  // 0 if fewer than three wraps occur within limit.
  for (int n = 0; n < limit && wraps.size() < 3; ++n) {
    bench.step(node);
    if (anyLane(node.status)) wraps.push_back(n);
  }
  if (wraps.size() < 3) return 0;
  return (wraps[2] - wraps[0]) / 2.0;
}

TEST(Lfo, RateSetsThePeriod) {
  struct Case {
    uint32_t flags;
    double rate;
    double period;  // samples
    double tolerance;
  };
  // Free rate scales as rate^5: 0.5 gives 1/32 of the 1000-sample rate-1 period, which is 32000
  // samples. With tempo sync, 0.5 is one beat at 124 bpm, 60/124 x 44100 ≈ 21338.7 samples, and
  // each 12/128 step halves or doubles that.
  const Case cases[] = {
      {1, 1.0, 1000.0, 1.0},                 // 44.1 cycles per second
      {1, 0.5, 32000.0, 1.0},                // rate^5
      {1 | kLfoTempoSync, 0.5, 21338.7, 1.0},        // one cycle per beat at 124 bpm
      {1 | kLfoTempoSync, 0.5 + 12.0 / 128, 10669.35, 1.0},  // each 12/128 doubles
      {1 | kLfoTempoSync, 0.5 - 12.0 / 128, 42677.4, 1.0},
  };
  for (const Case& c : cases) {
    NodeBench bench;
    LfoNodes lfo(bench, c.flags, c.rate);
    EXPECT_NEAR(periodOf(bench, lfo.node, 200000), c.period, c.tolerance) << "rate " << c.rate;
  }
}

TEST(Lfo, NegativeRateStandsStill) {
  NodeBench bench;
  LfoNodes lfo(bench, 1, -0.5);
  // Negative rates must not run the phase backwards; the output stays at 0.
  for (const StereoValue& v : bench.run(lfo.node, 100)) EXPECT_EQ(left(v), 0.0);
}

TEST(Lfo, StoppedZeroWidthTriangleStaysFinite) {
  NodeBench bench;
  // Waveform 3 with shape 0 is a triangle with a zero-width rising part; at rate 0 the output must
  // stay at -1 rather than break down.
  LfoNodes lfo(bench, 3 | kLfoBipolar, 0.0, 0.0);
  for (const StereoValue& v : bench.run(lfo.node, 20)) {
    EXPECT_EQ(left(v), -1.0);
    EXPECT_EQ(right(v), -1.0);
  }
}

TEST(Lfo, OutputRanges) {
  struct Case {
    uint32_t flags;
    double amount;
    double low;
    double high;
  };
  // Flags pick the span: 0 to 1, -1 to 0 with kLfoNegative, -1 to 1 with kLfoBipolar. The amount
  // scales it, so a bipolar amount of -2 still spans -2 to 2.
  const Case cases[] = {
      {1, 1.0, 0.0, 1.0},
      {1 | kLfoNegative, 1.0, -1.0, 0.0},
      {1 | kLfoBipolar, 1.0, -1.0, 1.0},
      {1 | kLfoBipolar | kLfoNegative, 1.0, -1.0, 1.0},
      {1, 0.5, 0.0, 0.5},
      {1 | kLfoBipolar, -2.0, -2.0, 2.0},
  };
  for (const Case& c : cases) {
    NodeBench bench;
    LfoNodes lfo(bench, c.flags, 1.0, 1.0, c.amount);  // 1000-sample rising saw
    const std::vector<double> out = leftLane(bench.run(lfo.node, 1000));
    double lo = out[0], hi = out[0];
    for (double v : out) {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    EXPECT_NEAR(lo, c.low, 0.005) << "flags " << c.flags;
    EXPECT_NEAR(hi, c.high, 0.005) << "flags " << c.flags;
  }
}

TEST(Lfo, RateIsReadOnlyOnControlTicks) {
  NodeBench bench;
  LfoNodes lfo(bench, 1 | kLfoBipolar, 1.0);
  // The first step is a control tick that latches 0.001 cycles per sample from rate 1.
  bench.step(lfo.node);  // control tick: 0.001 cycles per sample
  lfo.rate.output = both(0.0);
  const std::vector<double> out = leftLane(bench.run(lfo.node, 15));
  // 15 samples give 14 increments of 0.001 cycles, each moving the bipolar output by 2 x 0.001.
  EXPECT_NEAR(out.back() - out.front(), 14 * 2 * 0.001, 1e-8);
  // This 17th sample is the next control tick, so ticks fall 16 samples apart here and the latched
  // rate 0 stops the LFO.
  bench.run(lfo.node, 1);  // next control tick: stops
  const double held = left(lfo.node.output);
  EXPECT_EQ(left(bench.step(lfo.node)), held);
}

// ---------------------------------------------------------------------------
// RandomValue

TEST(RandomValue, DrawsOnceAndKeepsIt) {
  NodeBench bench;
  SynthNode& scale = bench.constant(0.5);
  SynthNode& random = bench.make(kRandomValue, {&scale});
  const StereoValue first = bench.step(random);
  // The expected lanes are fixed integers over 2^31 times the scale of 0.5: the first draw from
  // the bench's starting seeds.
  EXPECT_DOUBLE_EQ(left(first), 0.5 * 501611359 / 2147483648.0);
  EXPECT_DOUBLE_EQ(right(first), 0.5 * 16007 / 2147483648.0);
  for (int n = 0; n < 50; ++n) {
    const StereoValue later = bench.step(random);
    EXPECT_EQ(left(later), left(first));
    EXPECT_EQ(right(later), right(first));
  }
}

TEST(RandomValue, ConsecutiveNodesTakeConsecutiveDraws) {
  NodeBench bench;
  SynthNode& scale = bench.constant(1.0);
  SynthNode& a = bench.make(kRandomValue, {&scale});
  SynthNode& b = bench.make(kRandomValue, {&scale});
  SynthNode& sum = bench.make(kAdd, {&a, &b});
  bench.step(sum);
  // Replays two draws from seeds 1 and 31337, which the test takes as the bench's starting state;
  // node a must take the first draw and node b the second.
  synthState.noiseSeeds[0] = 1;
  synthState.noiseSeeds[1] = 31337;
  const StereoValue first = noisePair();
  const StereoValue second = noisePair();
  EXPECT_EQ(left(a.output), left(first));
  EXPECT_EQ(right(a.output), right(first));
  EXPECT_EQ(left(b.output), left(second));
  EXPECT_EQ(right(b.output), right(second));
}

TEST(RandomValue, ZeroScaleKeepsDrawing) {
  NodeBench bench;
  SynthNode& scale = bench.constant(0.0);
  SynthNode& random = bench.make(kRandomValue, {&scale});
  // With scale 0 the node draws on every step, unlike the single draw at scale 0.5, so three steps
  // must leave the seeds where three draws do.
  for (int n = 0; n < 3; ++n) EXPECT_TRUE(isZeroInBothLanes(bench.step(random)));
  // Three draws: the seeds are where three noisePair calls leave them.
  EXPECT_EQ(synthState.noiseSeeds[0], -315415337);
  EXPECT_EQ(synthState.noiseSeeds[1], -1450667473);
}

}  // namespace

}  // namespace synth
