// Envelope stages and timing, Dynamics gain computation and smoothing, and
// the Saturator's curve and gain compensation.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "synth/stereo_value.h"
#include "tests/synth/node_bench.h"

namespace synth {

namespace {

using synthtest::NodeBench;

// 2^-16. A released envelope must have fallen to this level or below by the time its status goes
// zero.
constexpr double kFloor = 1.0 / 65536;

// The time input whose segment lasts `samples` samples.
double timeFor(double samples) { return std::cbrt((samples - 1) / 418381.75); }

// Holds the bench so its helpers can set the voice's trigger and gate and step the envelope. Stage
// durations are given in samples and turned into time inputs by timeFor, which inverts samples = 1
// + 418381.75·t³.
struct EnvelopeNodes {
  NodeBench& bench;
  SynthNode& attack;
  SynthNode& decay;
  SynthNode& sustain;
  SynthNode& release;
  SynthNode& gain;
  SynthNode& node;

  // Sustain is a level and is not converted. The gain starts at 1.0, so the output is the bare
  // envelope unless a test changes it.
  EnvelopeNodes(NodeBench& b, uint32_t flags, double attackSamples, double decaySamples, double sustainLevel,
                double releaseSamples)
      : bench(b),
        attack(b.constant(timeFor(attackSamples))),
        decay(b.constant(timeFor(decaySamples))),
        sustain(b.constant(sustainLevel)),
        release(b.constant(timeFor(releaseSamples))),
        gain(b.constant(1.0)),
        node(b.make(kEnvelope, {&attack, &decay, &sustain, &release, &gain}, flags)) {}

  // Plays the note: trigger on the first sample only, gate held.
  void noteOn() {
    // The trigger is raised for this one step only and then cleared, so later steps see just the
    // held gate. Callers therefore count this step as sample 1.
    bench.voice().trigger = both(1.0);
    bench.voice().gate = both(1.0);
    bench.step(node);
    bench.voice().trigger = zeroValue();
  }
  // Only the gate drops; the trigger was already cleared by noteOn.
  void noteOff() { bench.voice().gate = zeroValue(); }
  double level() const { return left(node.output); }
  // True while either lane's status is non-zero.
  bool alive() const { return anyLane(node.status); }
  // Samples until the level first satisfies `done`, at most `limit`.
  template <class Done>
  int samplesUntil(Done done, int limit = 1000000) {
    // Counts from 1 the further steps taken until `done` holds, and returns −1 if `limit` steps
    // pass first.
    for (int n = 1; n <= limit; ++n) {
      bench.step(node);
      if (done()) return n;
    }
    return -1;
  }
};

// Time input 1 lasts 1 + 418381.75 = 418382.75 samples, which is 9.49 s at 44100. The +1 adds
// noteOn's own step.
TEST(Envelope, TimeInputOneLastsAboutNineAndAHalfSeconds) {
  NodeBench bench;
  EnvelopeNodes env(bench, 0, 1, 1, 1.0, 1);
  env.attack.output = both(1.0);
  env.noteOn();
  const int samples = 1 + env.samplesUntil([&] { return env.level() == 1.0; });
  EXPECT_NEAR(samples / 44100.0, 9.49, 0.01);
}

TEST(Envelope, LinearStagesTakeTheirDurations) {
  struct Case {
    double attack, decay, sustain, release;
  };
  const Case cases[] = {{100, 200, 0.5, 300}, {1000, 50, 0.25, 2000}, {10, 10, 0.9, 10}};
  for (const Case& c : cases) {
    NodeBench bench;
    EnvelopeNodes env(bench, 0, c.attack, c.decay, c.sustain, c.release);
    env.noteOn();
    // Linear attack rises 1/attack per sample, so after the first step a 100-sample attack is at
    // 0.01.
    EXPECT_NEAR(env.level(), 1.0 / c.attack, 1e-9);
    EXPECT_TRUE(env.alive());

    const int attackSamples = 1 + env.samplesUntil([&] { return env.level() == 1.0; });
    EXPECT_NEAR(attackSamples, c.attack, 1) << "attack";

    const int decaySamples = env.samplesUntil([&] { return env.level() <= c.sustain; });
    EXPECT_NEAR(decaySamples, c.decay, 1) << "decay";
    // Once at sustain the level must hold there exactly for 500 samples while the gate stays high.
    for (int n = 0; n < 500; ++n) EXPECT_EQ(left(env.bench.step(env.node)), c.sustain);

    env.noteOff();
    const int releaseSamples = env.samplesUntil([&] { return !env.alive(); });
    EXPECT_NEAR(releaseSamples, c.release, 1) << "release";
    // The envelope is counted finished only once its level is at or below 2^-16.
    EXPECT_LE(env.level(), kFloor);
  }
}

// A sustain change is followed on the very next step, not on a control tick, and a negative
// sustain clamps to 0.
TEST(Envelope, SustainFollowsItsInput) {
  NodeBench bench;
  EnvelopeNodes env(bench, 0, 1, 1, 0.5, 100);
  env.noteOn();
  bench.run(env.node, 10);
  EXPECT_EQ(env.level(), 0.5);
  env.sustain.output = both(0.8);
  EXPECT_EQ(left(bench.step(env.node)), 0.8);
  env.sustain.output = both(-0.3);  // negative sustain acts as 0
  EXPECT_EQ(left(bench.step(env.node)), 0.0);
}

// An attack of 1 sample reaches 1.0 on the noteOn step. After the 500-sample decay the distance to
// 0.25 is 1/1024 of the 0.75 it started with, about −60 dB.
TEST(Envelope, ExponentialSegmentsShrinkBySixtyDecibels) {
  const double decay = 500, release = 800, sustain = 0.25;
  NodeBench bench;
  EnvelopeNodes env(bench, kEnvelopeExponential, 1, decay, sustain, release);
  env.noteOn();
  ASSERT_EQ(env.level(), 1.0);
  bench.run(env.node, int(decay));
  // Distance to the sustain level shrinks by 2^-10 over one segment.
  EXPECT_NEAR((env.level() - sustain) / (1 - sustain), 1.0 / 1024, 2e-5);

  // Release is measured from its first sample, so the remaining release − 1 steps must shrink the
  // level by another factor of 1024.
  bench.run(env.node, 6000);  // reaches sustain (within 2^-16)
  env.noteOff();
  const double start = left(bench.step(env.node));
  bench.run(env.node, int(release) - 1);
  EXPECT_NEAR(env.level() / start, 1.0 / 1024, 2e-5);
}

// A 1-sample attack is full on the noteOn step. The next step is the first of a 100-sample decay
// from 1 to 0: 1 − 1/100 = 0.99.
TEST(Envelope, ZeroAttackReachesFullLevelOnTheFirstSample) {
  NodeBench bench;
  EnvelopeNodes env(bench, 0, 1, 100, 0.0, 100);
  env.noteOn();
  EXPECT_EQ(env.level(), 1.0);
  // The decay begins with the next sample.
  EXPECT_NEAR(left(bench.step(env.node)), 0.99, 1e-9);
}

// After noteOn plus 299 steps, 300 samples of a 1000-sample attack, the level is 0.3. Release then
// falls by 0.3/400 per sample from there, so it still lasts about 400 samples.
TEST(Envelope, ReleaseDuringAttackStartsFromTheLevelReached) {
  NodeBench bench;
  EnvelopeNodes env(bench, 0, 1000, 100, 0.5, 400);
  env.noteOn();
  bench.run(env.node, 299);
  const double reached = env.level();
  EXPECT_NEAR(reached, 0.3, 1e-6);
  env.noteOff();
  const double first = left(bench.step(env.node));
  EXPECT_NEAR(reached - first, reached / 400, 1e-9);
  // Linear release from that level still takes the release duration.
  const int samples = 1 + env.samplesUntil([&] { return !env.alive(); });
  EXPECT_NEAR(samples, 400, 1);
}

// With sustain 0 the voice dies after attack plus decay, about 110 samples, even though the gate
// is still high.
TEST(Envelope, ZeroSustainEndsTheVoiceWhileHeld) {
  NodeBench bench;
  EnvelopeNodes env(bench, 0, 10, 100, 0.0, 1000);
  env.noteOn();
  const int samples = env.samplesUntil([&] { return !env.alive(); });
  EXPECT_NEAR(samples, 10 + 100, 2);
  EXPECT_EQ(env.level(), 0.0);
  EXPECT_EQ(left(bench.voice().gate), 1.0);
}

// The left lane reaches sustain after about 10 samples, the right after about 1000. A new sustain
// of 0.2 is not followed by the left lane until both lanes are in sustain, and after 2000 more
// samples both sit at 0.2.
TEST(Envelope, SustainTrackingWaitsForBothLanes) {
  NodeBench bench;
  EnvelopeNodes env(bench, 0, 1, 1, 0.5, 100);
  env.decay.output = lanes(timeFor(10), timeFor(1000));
  env.noteOn();
  bench.run(env.node, 20);
  EXPECT_EQ(left(env.node.output), 0.5);  // left lane in sustain, right still decaying
  env.sustain.output = both(0.2);
  bench.step(env.node);
  EXPECT_EQ(left(env.node.output), 0.5) << "left lane must not follow while the right decays";
  bench.run(env.node, 2000);
  EXPECT_EQ(left(env.node.output), 0.2);
  EXPECT_EQ(right(env.node.output), 0.2);
}

// The status is zero before any note, non-zero from the noteOn step, and zero again after a
// 1-sample release.
TEST(Envelope, StatusCoversAttackAndAudibleLevels) {
  NodeBench bench;
  EnvelopeNodes env(bench, 0, 1, 1, 0.5, 1);
  bench.step(env.node);
  EXPECT_FALSE(env.alive()) << "idle";
  env.noteOn();
  EXPECT_TRUE(env.alive());
  env.noteOff();
  bench.step(env.node);  // a one-sample release
  EXPECT_FALSE(env.alive());
}

// After 300 samples of note and 100 of release the level is above 0.3. A new noteOn restarts the
// attack from 0, giving 1/100 = 0.01 rather than continuing from the current level.
TEST(Envelope, RetriggerRestartsTheAttack) {
  NodeBench bench;
  EnvelopeNodes env(bench, 0, 100, 100, 0.5, 1000);
  env.noteOn();
  bench.run(env.node, 300);
  env.noteOff();
  bench.run(env.node, 100);
  ASSERT_GT(env.level(), 0.3);
  env.noteOn();
  EXPECT_NEAR(env.level(), 0.01, 1e-9);
}

TEST(Envelope, OutputGain) {
  struct Case {
    uint32_t flags;
    double gain;
    double factor;
  };
  const Case cases[] = {
      {0, 0.5, 0.5},
      {0, 2.0, 2.0},
      {kEnvelopeGainInLevelScale, 0.75, 1.0},
      {kEnvelopeGainInLevelScale, 0.75 + 6.0 / 128, 2.0},
      {kEnvelopeGainInLevelScale, 0.75 - 12.0 / 128, 0.25},
  };
  for (const Case& c : cases) {
    NodeBench bench;
    EnvelopeNodes env(bench, c.flags, 1, 1, 0.5, 100);
    env.gain.output = both(c.gain);
    env.noteOn();
    bench.run(env.node, 5);
    EXPECT_NEAR(env.level(), 0.5 * c.factor, 1e-9) << "gain " << c.gain;
  }
}

// ---------------------------------------------------------------------------
// Dynamics

struct DynamicsNodes {
  // The signal is what gets scaled, and the detector only drives the gain computation.
  SynthNode& signal;
  SynthNode& detector;
  SynthNode& threshold;
  SynthNode& ratio;
  SynthNode& attack;
  SynthNode& release;
  SynthNode& node;
  // The threshold is given in level units and stored as 0.75 + units/128, so −12 units becomes
  // 0.65625. The short default attack and release let the gain settle within the run.
  DynamicsNodes(NodeBench& b, double thresholdUnits, double ratioInput, double attackTime = 0.0001,
                double releaseTime = 0.0001)
      : signal(b.constant(1.0)),
        detector(b.constant(1.0)),
        threshold(b.constant(0.75 + thresholdUnits / 128)),
        ratio(b.constant(ratioInput)),
        attack(b.constant(attackTime)),
        release(b.constant(releaseTime)),
        node(b.make(kDynamics, {&signal, &detector, &threshold, &ratio, &attack, &release})) {}
};

// Level units are 6·log2 of amplitude, so amplitude 1 is about 0 units and 0.125 about −18. The
// small offset keeps a silent detector finite.
double unitsOf(double amplitude) { return 6 * std::log2(amplitude + 0.000010000003385357559); }

// The ratio is 2^(6 × input), so −1/6 is 2:1 compression and 1/6 a 1:2 expander. With 2:1 and the
// detector 12 units above the threshold, the gain is 2^((0.5 − 1)·12/6) = 0.5. The expander at −18
// units is 6 below the threshold, so 2^((2 − 1)(−6)/6) = 0.5.
TEST(Dynamics, SettledGainFollowsTheCurve) {
  struct Case {
    const char* name;
    double level;  // detector amplitude
    double thresholdUnits;
    double ratioInput;  // ratio = 2^(6 x input)
    double expectedGain;
  };
  const Case cases[] = {
      {"2:1 above threshold", 1.0, -12, -1.0 / 6, 0.5},
      {"near limiting", 1.0, -12, -1.0, std::exp2((1.0 / 64 - 1) * 12 / 6)},
      {"compressor below threshold", 0.125, -12, -1.0 / 6, 1.0},
      {"expander below threshold", 0.125, -12, 1.0 / 6, 0.5},
      {"expander above threshold", 1.0, -12, 1.0 / 6, 1.0},
      {"ratio input 0", 1.0, -24, 0.0, 1.0},
      {"silent detector", 0.0, -60, 1.0 / 6, std::exp2((unitsOf(0.0) + 60) / 6)},
  };
  for (const Case& c : cases) {
    NodeBench bench;
    DynamicsNodes dyn(bench, c.thresholdUnits, c.ratioInput);
    dyn.detector.output = both(c.level);
    // Unequal signal lanes show that the gain multiplies the signal: the right lane must come out
    // as −2 × gain.
    dyn.signal.output = lanes(1.0, -2.0);
    bench.run(dyn.node, 5000);
    const double over = unitsOf(c.level) - c.thresholdUnits;
    const double ratio = std::exp2(6 * c.ratioInput);
    // A compressor (ratio ≤ 1) acts only above the threshold and an expander (ratio > 1) only at
    // or below it. Elsewhere the gain stays 1.
    const bool applies = (over > 0 && ratio <= 1) || (over <= 0 && ratio > 1);
    const double exact = applies ? std::exp2((ratio - 1) * over / 6) : 1.0;
    EXPECT_NEAR(exact, c.expectedGain, 1e-3) << c.name;
    // fastExp2 of negative arguments (truncated toward zero) is good to ~1e-4.
    EXPECT_NEAR(left(dyn.node.output), exact, 1e-4 * exact) << c.name;
    EXPECT_NEAR(right(dyn.node.output), -2 * exact, 2e-4 * exact) << c.name;
  }
}

// The detector envelope in level units, read back through a 2:1 expander
// with its threshold at amplitude 1 (gain = 2^(envelope / 6) below it).
double envelopeUnits(const DynamicsNodes& dyn) { return 6 * std::log2(left(dyn.node.output)); }

// A 2:1 expander with its threshold at 0 units gives gain = 2^(envelope/6) below it, so
// envelopeUnits reads back the detector envelope. The detector is settled for 200000 samples at
// the first level, then switched. A release time of 0.01 means 564.48 samples, and covered = 1 −
// 0.01^(564/564.48) ≈ 0.99, so the envelope moves exponentially in level units.
TEST(Dynamics, AttackAndReleaseCoverNinetyNinePercentInTheirTimes) {
  struct Case {
    const char* name;
    double fromLevel, toLevel;
    double attackTime, releaseTime;
    double samples;  // 5644.8 per unit of attack, ten times that for release
  };
  const Case cases[] = {
      {"release", 1.0, 1.0 / 1024, 0.0001, 0.01, 0.01 * 56447.96875},
      {"slow release", 1.0, 1.0 / 64, 0.0001, 0.05, 0.05 * 56447.96875},
      {"attack", 1.0 / 1024, 1.0, 0.1, 0.0001, 0.1 * 5644.796875},
      {"slow attack", 1.0 / 64, 1.0, 0.5, 0.0001, 0.5 * 5644.796875},
  };
  for (const Case& c : cases) {
    NodeBench bench;
    DynamicsNodes dyn(bench, 0.0, 1.0 / 6, c.attackTime, c.releaseTime);
    dyn.detector.output = both(c.fromLevel);
    bench.run(dyn.node, 200000);
    const double from = envelopeUnits(dyn);
    ASSERT_NEAR(from, unitsOf(c.fromLevel), 0.01) << c.name;
    dyn.detector.output = both(c.toLevel);
    const int n = int(std::round(c.samples));
    bench.run(dyn.node, n);
    const double to = unitsOf(c.toLevel);
    const double covered = (envelopeUnits(dyn) - from) / (to - from);
    EXPECT_NEAR(covered, 1 - std::pow(0.01, n / c.samples), 1e-4) << c.name;
    EXPECT_NEAR(covered, 0.99, 0.001) << c.name;
  }
}

// A silent detector leaves the sine untouched even though the sine itself reaches 1. A detector at
// 1 (12 units above the threshold, 2:1) halves the sine.
TEST(Dynamics, DetectorIsASideChain) {
  NodeBench bench;
  DynamicsNodes dyn(bench, -12, -1.0 / 6);
  dyn.detector.output = both(0.0);
  std::vector<StereoValue> out = bench.run(dyn.node, 3000, [&](int n) { dyn.signal.output = both(std::sin(n * 0.1)); });
  EXPECT_NEAR(left(out.back()), std::sin(2999 * 0.1), 1e-9);  // quiet key: no compression
  dyn.detector.output = both(1.0);
  out = bench.run(dyn.node, 3000, [&](int n) { dyn.signal.output = both(std::sin((3000 + n) * 0.1)); });
  EXPECT_NEAR(left(out.back()), 0.5 * std::sin(5999 * 0.1), 1e-4);
}

// ---------------------------------------------------------------------------
// Saturator

struct SaturatorNodes {
  // The inputs are signal, drive and gain, and the last constructor argument is passed as the
  // node's flags.
  SynthNode& signal;
  SynthNode& drive;
  SynthNode& gain;
  SynthNode& node;
  SaturatorNodes(NodeBench& b, double driveValue, double gainValue, uint32_t curve = 0)
      : signal(b.constant(0.0)),
        drive(b.constant(driveValue)),
        gain(b.constant(gainValue)),
        node(b.make(kSaturator, {&signal, &drive, &gain}, curve)) {}
  // Sets the input, takes one step and returns the left output, so each call also advances the
  // control-tick count.
  double at(NodeBench& bench, double x) {
    signal.output = both(x);
    return left(bench.step(node));
  }
};

// With zero drive the output equals the input for any gain, so the gain applied before the curve
// is undone after it.
TEST(Saturator, ZeroDriveIsTheIdentity) {
  for (double gain : {0.75, 0.75 + 6.0 / 128, 0.5}) {
    NodeBench bench;
    SaturatorNodes sat(bench, 0.0, gain);
    for (double x : {-3.0, -1.0, -0.1, 0.0, 0.25, 1.0, 7.5}) EXPECT_NEAR(sat.at(bench, x), x, 1e-9 * (1 + std::abs(x)));
  }
}

// The gain sets g = 2^((gain − 0.75)·128/6), so 0.75 + 6/128 gives g = 2. With k0 = √drive, drive
// 0.25 gives k0 = 0.5, k = 2 and a small-signal slope of 3. Large inputs approach g·3/2, and ±g
// maps to itself.
TEST(Saturator, CurveShapes) {
  struct Case {
    double drive;
    double gain;
  };
  const Case cases[] = {{0.25, 0.75}, {0.5, 0.75}, {0.9, 0.75}, {0.25, 0.75 + 6.0 / 128}, {0.9, 0.75 - 6.0 / 128}};
  for (const Case& c : cases) {
    NodeBench bench;
    SaturatorNodes sat(bench, c.drive, c.gain);
    const double g = std::exp2((c.gain - 0.75) * 128 / 6);
    const double k0 = std::sqrt(c.drive);
    const double slope = (1 + k0) / (1 - k0);  // k + 1
    // The scaled signal's +-1 maps to +-1: an input of +-g comes out unchanged.
    EXPECT_NEAR(sat.at(bench, g), g, 1e-9) << "drive " << c.drive;
    EXPECT_NEAR(sat.at(bench, -g), -g, 1e-9) << "drive " << c.drive;
    // Small signals are amplified by k + 1.
    EXPECT_NEAR(sat.at(bench, 1e-6) / 1e-6, slope, 1e-4 * slope) << "drive " << c.drive;
    // Large ones approach g (k + 1) / k.
    EXPECT_NEAR(sat.at(bench, 1e6 * g), g * slope / (slope - 1), 1e-4 * g) << "drive " << c.drive;
  }
}

// Every drive at or above 0.997650146484375 clamps to that value, so all three give the same k.
// The curve (k + 1)x/(kx + 1) then nearly hard-clips: 3 comes out just under 1.001 and 0.5 above
// 0.99.
TEST(Saturator, DriveIsClampedBelowAHardClip) {
  for (double drive : {0.99766, 1.0, 5.0}) {
    NodeBench bench;
    SaturatorNodes sat(bench, drive, 0.75);
    const double k0 = std::sqrt(0.997650146484375);
    const double k = 2 * k0 / (1 - k0);
    EXPECT_NEAR(sat.at(bench, 3.0), (k + 1) * 3 / (k * 3 + 1), 1e-9) << drive;
    EXPECT_LT(sat.at(bench, 3.0), 1.001);
    EXPECT_GT(sat.at(bench, 0.5), 0.99);
  }
  NodeBench bench;
  // A negative drive acts as zero drive, so 0.5 passes through unchanged.
  SaturatorNodes sat(bench, -1.0, 0.75);  // negative drive: no shaping
  EXPECT_NEAR(sat.at(bench, 0.5), 0.5, 1e-9);
}

// At gain 0.75 the output matches the input within 1e-10, so unity gain is close to exact.
TEST(Saturator, UnityGainIsPracticallyExact) {
  NodeBench bench;
  SaturatorNodes sat(bench, 0.0, 0.75);
  sat.signal.output = both(1.0);
  bench.step(sat.node);
  EXPECT_NEAR(left(sat.node.output), 1.0, 1e-10);
}

// The first call is tick 1. The drive change before the second call (tick 2) is not read, and the
// 14 steps cover ticks 3 to 16. The next call is tick 17, which picks up drive 0.9 (k ≈ 37), and
// 0.5 then comes out at about 0.97.
TEST(Saturator, DriveAndGainAreReadOnControlTicks) {
  NodeBench bench;
  SaturatorNodes sat(bench, 0.0, 0.75);
  EXPECT_NEAR(sat.at(bench, 0.5), 0.5, 1e-9);
  sat.drive.output = both(0.9);
  EXPECT_NEAR(sat.at(bench, 0.5), 0.5, 1e-9);  // not a control tick
  bench.run(sat.node, 14);
  EXPECT_GT(sat.at(bench, 0.5), 0.9);  // tick 17
}

}  // namespace

}  // namespace synth
