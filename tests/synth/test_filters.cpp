// Biquad, StateVariableFilter and DcBlocker: steady-state responses measured
// by driving sines through the nodes.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <optional>

#include "synth/stereo_math.h"
#include "tests/synth/node_bench.h"

namespace synth {

namespace {

using synthtest::binOmega;
using synthtest::measureGain;
using synthtest::NodeBench;

constexpr double kPi = std::numbers::pi;

// Packs a count into the flag word's cascade field; the tests read field 0 as one section and
// field n > 0 as 2n sections, so field 1 gives two and field 2 gives four.
uint32_t stagesField(int n) { return uint32_t(n) << kCascadeShift; }

// Textbook (cookbook) biquad magnitude with exact trigonometry, the reference
// the node's fast-sine coefficients are held against.
double cookbookMagnitude(uint32_t kind, double omega0, double q, double a, double omega) {
  // Uses the textbook intermediate terms: alpha = sin(omega0) / (2q) sets the bandwidth of the
  // low-pass, high-pass, band-pass and notch kinds.
  const double sn = std::sin(omega0), cs = std::cos(omega0), alpha = sn / (2 * q);
  double b0, b1, b2, a0 = 1 + alpha, a1 = -2 * cs, a2 = 1 - alpha;
  // Only the shelf kinds 7 and 8 use beta; for them a is the square root of the shelf's level
  // gain, so the bass or treble plateau is a squared.
  const double beta = std::sqrt(a) * sn / q;
  // Kinds are 0 low-pass, 1 high-pass, 2 band-pass, 4 notch, 7 low shelf and 8 high shelf; any
  // other kind falls to the default branch and returns 0, as the node's unused kinds must.
  switch (kind) {
    case 0: b0 = (1 - cs) / 2, b1 = 1 - cs, b2 = (1 - cs) / 2; break;
    case 1: b0 = (1 + cs) / 2, b1 = -(1 + cs), b2 = (1 + cs) / 2; break;
    case 2: b0 = sn / 2, b1 = 0, b2 = -sn / 2; break;
    case 4: b0 = 1, b1 = -2 * cs, b2 = 1; break;
    case 7:
      b0 = a * ((a + 1) - (a - 1) * cs + beta), b1 = 2 * a * ((a - 1) - (a + 1) * cs);
      b2 = a * ((a + 1) - (a - 1) * cs - beta);
      a0 = (a + 1) + (a - 1) * cs + beta, a1 = -2 * ((a - 1) + (a + 1) * cs), a2 = (a + 1) + (a - 1) * cs - beta;
      break;
    case 8:
      b0 = a * ((a + 1) + (a - 1) * cs + beta), b1 = -2 * a * ((a - 1) + (a + 1) * cs);
      b2 = a * ((a + 1) + (a - 1) * cs - beta);
      a0 = (a + 1) - (a - 1) * cs + beta, a1 = 2 * ((a - 1) - (a + 1) * cs), a2 = (a + 1) - (a - 1) * cs - beta;
      break;
    default: return 0.0;
  }
  // Evaluates H at z^-1 = e^(-i omega). For a low-pass at omega 0, z1 is 1, the numerator is 2(1 -
  // cs), the denominator is 2 - 2cs, and the magnitude is exactly 1.
  const std::complex<double> z1 = std::polar(1.0, -omega), z2 = z1 * z1;
  return std::abs((b0 + b1 * z1 + b2 * z2) / (a0 + a1 * z1 + a2 * z2));
}

// Wires four constant sources into one Biquad in the order signal, cutoff, resonance, gain. The
// default gain of 0.75 makes the test's shelf term a equal 1, a flat shelf.
struct BiquadNodes {
  SynthNode& signal;
  SynthNode& cutoff;
  SynthNode& resonance;
  SynthNode& gain;
  SynthNode& node;
  BiquadNodes(NodeBench& b, uint32_t flags, double cutoffInput, double resonanceInput, double gainInput = 0.75)
      : signal(b.constant(0.0)),
        cutoff(b.constant(cutoffInput)),
        resonance(b.constant(resonanceInput)),
        gain(b.constant(gainInput)),
        node(b.make(kBiquad, {&signal, &cutoff, &resonance, &gain}, flags)) {}
};

struct BiquadCase {
  const char* name;
  uint32_t kind;
  int sections;  // count field
  double cutoffHz;
  double resonance;  // q = 2^(10 x resonance)
  double gain;       // shelf gain, level scale
  double testHz;
  std::optional<double> anchor;  // a value the response must have, where one is plain
  double slack = 0.002;          // absolute tolerance on top of 2 %
};

// Shelf gains are 0.75 plus or minus steps of 1/128. For 0.75 + 6/128, a = 2^(6/128 x 64/6) =
// 2^0.5, so the low-shelf plateau is a^2 = 2; for 0.75 - 12/128, a = 0.5, giving 0.25.
const BiquadCase kBiquadCases[] = {
    {"low-pass passes bass", 0, 0, 2000, 0.0, 0.75, 50, 1.0},
    {"low-pass at cutoff has gain q", 0, 0, 2000, 0.0, 0.75, 2000, 1.0},
    {"resonant low-pass at cutoff", 0, 0, 2000, 0.1, 0.75, 2000, 2.0},
    {"low-pass stops treble", 0, 0, 1000, 0.0, 0.75, 12000, std::nullopt},
    {"two sections square the response", 0, 1, 2000, 0.1, 0.75, 2000, 4.0},
    {"four sections", 0, 2, 1000, 0.0, 0.75, 4000, std::nullopt},
    {"high-pass stops bass", 1, 0, 2000, 0.0, 0.75, 100, std::nullopt},
    {"high-pass at cutoff", 1, 0, 2000, 0.1, 0.75, 2000, 2.0},
    {"high-pass passes treble", 1, 0, 500, 0.0, 0.75, 15000, 1.0},
    {"band-pass peaks at q", 2, 0, 3000, 0.1, 0.75, 3000, 2.0},
    {"band-pass skirt", 2, 0, 3000, 0.0, 0.75, 300, std::nullopt},
    // The fast sine places the notch a hair off its nominal frequency.
    {"notch removes its frequency", 4, 0, 3000, 0.0, 0.75, 3000, 0.0, 0.01},
    {"notch passes others", 4, 0, 3000, 0.0, 0.75, 300, std::nullopt},
    {"low shelf lifts bass", 7, 0, 1000, 0.0, 0.75 + 6.0 / 128, 30, 2.0},
    {"low shelf leaves treble", 7, 0, 1000, 0.0, 0.75 + 6.0 / 128, 15000, 1.0},
    {"low shelf cuts", 7, 0, 1000, 0.0, 0.75 - 12.0 / 128, 30, 0.25},
    {"high shelf lifts treble", 8, 0, 1000, 0.0, 0.75 + 6.0 / 128, 18000, 2.0},
    {"high shelf leaves bass", 8, 0, 1000, 0.0, 0.75 + 6.0 / 128, 30, 1.0},
};

TEST(Biquad, ResponsesMatchTheCookbook) {
  for (const BiquadCase& c : kBiquadCases) {
    NodeBench bench;
    // The cutoff as a fraction of Nyquist. For 2000 Hz, w = 4000/44100 ≈ 0.0907; the input is
    // sqrt(w) because kCutoffSquared makes the node square it back.
    const double w = 2 * c.cutoffHz / 44100;
    BiquadNodes bq(bench, c.kind | kCutoffSquared | stagesField(c.sections), std::sqrt(w), c.resonance, c.gain);
    const double omega = binOmega(c.testHz);
    const auto [gainLeft, gainRight] = measureGain(bench, bq.node, bq.signal, omega);

    // A cascade multiplies identical sections, so the reference magnitude is raised to the section
    // count; field 1 gives two sections and squares it.
    const int sections = c.sections == 0 ? 1 : 2 * c.sections;
    // Resonance 0 gives q = 1, and 0.1 gives q = 2, which is the low-pass and band-pass gain at
    // cutoff that the anchors expect.
    const double q = std::exp2(10 * c.resonance);
    // Inverts the shelf mapping: 6/128 above 0.75 doubles a^2, a 6 dB shelf step.
    const double a = std::exp2((c.gain - 0.75) * 0.5 * 128 / 6);
    // omega0 = w x pi turns the Nyquist fraction into radians per sample; 2000 Hz gives about
    // 0.285.
    const double expected = std::pow(cookbookMagnitude(c.kind, w * kPi, q, a, omega), sections);
    // Tolerance is 2 % of the expected magnitude plus the case's absolute slack, so near-zero
    // responses such as the notch rely on the slack alone.
    EXPECT_NEAR(gainLeft, expected, 0.02 * expected + c.slack) << c.name;
    // Every input is the same in both lanes, so any difference between lanes would point to state
    // leaking between them.
    EXPECT_EQ(gainLeft, gainRight) << c.name;
    if (c.anchor) {
      // Checks the reference formula itself against the plain value, so a wrong case row cannot
      // pass by matching a wrong node.
      EXPECT_NEAR(expected, *c.anchor, 0.02 * *c.anchor + 0.002) << c.name;
    }
  }
}

// With flags 0 the cutoff input sweeps exponentially from Nyquist: 0.5 lands at 2^-5 of Nyquist
// and 0.8 at 2^-2, ten octaves per unit of input.
TEST(Biquad, CutoffCurves) {
  struct Case {
    const char* name;
    uint32_t flags;
    double cutoffInput;
    double cutoffHz;  // where a q = 1 low-pass has unity gain
  };
  const Case cases[] = {
      {"exponential sweep, input 0.5 is 2^-5", 0, 0.5, 22050.0 / 32},
      {"exponential sweep, input 0.8", 0, 0.8, 22050.0 / 4},
      {"squared input", kCutoffSquared, 0.25, 22050.0 / 16},
      {"key-tracked follows the voice", kCutoffKeyTracked, 0.9, 440.0},
  };
  for (const Case& c : cases) {
    NodeBench bench;
    // Note 69 matters only to the key-tracked case, whose cutoff is expected at 440 Hz.
    bench.setNote(69);
    // Resonance 0 gives q = 1, and a cookbook low-pass has magnitude q at its cutoff, so unity
    // gain marks where the cutoff landed.
    BiquadNodes bq(bench, 0 | c.flags, c.cutoffInput, 0.0);
    const double omega0 = 2 * kPi * c.cutoffHz / 44100;
    // Sample the response at the expected cutoff with a sine of that exact frequency.
    const auto gains = measureGain(bench, bq.node, bq.signal, omega0, 8192, 44100);
    EXPECT_NEAR(gains.left, 1.0, 0.02) << c.name;
  }
}

// Kinds outside 0, 1, 2, 4, 7 and 8 must produce silence, matching the reference's default branch.
TEST(Biquad, UnusedKindsAreSilent) {
  for (uint32_t kind : {3u, 5u, 6u, 9u, 15u}) {
    NodeBench bench;
    BiquadNodes bq(bench, kind | kCutoffSquared, 0.3, 0.0);
    const auto gains = measureGain(bench, bq.node, bq.signal, binOmega(1000), 100, 1000);
    EXPECT_EQ(gains.left, 0.0) << "kind " << kind;
  }
}

TEST(Biquad, StereoCutoffsFilterEachLane) {
  NodeBench bench;
  BiquadNodes bq(bench, 0 | kCutoffSquared, 0.0, 0.0);
  // Overwrites the cutoff source with different lanes: 500 Hz on the left and 8000 Hz on the
  // right. A 4000 Hz tone lies three octaves above the left cutoff and below the right one.
  bq.cutoff.output = lanes(std::sqrt(2 * 500.0 / 44100), std::sqrt(2 * 8000.0 / 44100));
  const auto gains = measureGain(bench, bq.node, bq.signal, binOmega(4000));
  EXPECT_LT(gains.left, 0.05);
  EXPECT_GT(gains.right, 0.9);
}

// ---------------------------------------------------------------------------
// StateVariableFilter

struct SvfNodes {
  SynthNode& signal;
  SynthNode& cutoff;
  SynthNode& resonance;
  SynthNode& node;
  // Wires three constants into a StateVariableFilter in the order signal, cutoff, resonance; there
  // is no gain input.
  SvfNodes(NodeBench& b, uint32_t flags, double cutoffInput, double resonanceInput)
      : signal(b.constant(0.0)),
        cutoff(b.constant(cutoffInput)),
        resonance(b.constant(resonanceInput)),
        node(b.make(kStateVariableFilter, {&signal, &cutoff, &resonance}, flags)) {}
};

struct SvfCase {
  const char* name;
  uint32_t mix;
  int stages;  // count field
  double resonance;
  double testHz;  // the key-tracked centre is 1000 Hz
  double low, high;  // expected gain range
};

// The mix bits add or subtract the low, band and high outputs. Low plus high cancels at the
// centre, low minus high doubles there, and high minus high cancels everywhere.
const SvfCase kSvfCases[] = {
    {"low-pass passes bass", kAddLow, 0, 0.0, 30, 0.99, 1.01},
    {"low-pass stops treble", kAddLow, 0, 0.0, 12000, 0.0, 0.02},
    {"low-pass at the centre", kAddLow, 0, 0.0, 1000, 0.9, 1.1},
    {"high-pass stops bass", kAddHigh, 0, 0.0, 30, 0.0, 0.002},
    {"high-pass passes treble", kAddHigh, 0, 0.0, 15000, 0.9, 1.1},
    {"band-pass peaks at the centre", kAddBand, 0, 0.0, 1000, 0.95, 1.05},
    {"resonant band-pass", kAddBand, 0, 0.75, 1000, 3.8, 4.2},
    {"band-pass skirt", kAddBand, 0, 0.0, 100, 0.0, 0.15},
    {"low + high is a notch", kAddLow | kAddHigh, 0, 0.0, 1000, 0.0, 0.05},
    {"notch passes bass", kAddLow | kAddHigh, 0, 0.0, 50, 0.99, 1.01},
    {"low - high peaks at the centre", kAddLow | kSubtractHigh, 0, 0.0, 1000, 1.9, 2.1},
    {"low - high passes bass", kAddLow | kSubtractHigh, 0, 0.0, 30, 0.99, 1.01},
    {"high - high is silence", kAddHigh | kSubtractHigh, 0, 0.0, 1000, 0.0, 0.0},
    {"four low-pass stages", kAddLow, 2, 0.0, 4000, 0.0, 0.0004},
    {"two low-pass stages", kAddLow, 1, 0.0, 4000, 0.0, 0.02},
};

TEST(StateVariableFilter, ModeBitsMixTheOutputs) {
  for (const SvfCase& c : kSvfCases) {
    NodeBench bench;
    // Raises the voice note by 12 x log2(1000/440), about 14.2 semitones above note 69, so the
    // key-tracked centre sits at 1000 Hz with a cutoff input of 0.
    bench.setNote(69 + 12 * std::log2(1000.0 / 440));
    SvfNodes svf(bench, c.mix | kCutoffKeyTracked | stagesField(c.stages), 0.0, c.resonance);
    // Centre-frequency cases use the exact 1000 Hz sine; the others use binOmega frequencies.
    const double omega = c.testHz == 1000 ? 2 * kPi * 1000 / 44100 : binOmega(c.testHz);
    const auto gains = measureGain(bench, svf.node, svf.signal, omega, 16384, c.testHz == 1000 ? 44100 : 16384);
    EXPECT_GE(gains.left, c.low) << c.name;
    EXPECT_LE(gains.left, c.high) << c.name;
  }
}

TEST(StateVariableFilter, CascadeMultipliesTheResponse) {
  const double omega = binOmega(3000);
  double single = 0, cascade = 0;
  for (int field : {0, 2}) {
    NodeBench bench;
    // The squared cutoff input sqrt(0.05) puts the cutoff at 0.05 of Nyquist for both runs; only
    // the cascade field differs.
    SvfNodes svf(bench, kAddLow | kCutoffSquared | stagesField(field), std::sqrt(0.05), 0.2);
    const double gain = measureGain(bench, svf.node, svf.signal, omega).left;
    (field == 0 ? single : cascade) = gain;
  }
  // Field 2 means four stages, so the cascade must equal the single-stage gain to the fourth power
  // within 0.1 %.
  EXPECT_NEAR(cascade, std::pow(single, 4), 1e-3 * std::pow(single, 4));
}

TEST(StateVariableFilter, DampingIsClamped) {
  // Resonance 1 leaves no damping; the clamp still keeps a little (1 - 0.99765).
  NodeBench bench;
  // Resonance 5 lies far past the full-resonance value of 1, so only the damping clamp keeps the
  // filter stable.
  SvfNodes svf(bench, kAddBand | kCutoffSquared, std::sqrt(0.05), 5.0);
  for (int n = 0; n < 20000; ++n) {
    // A one-sample impulse followed by silence, so whatever remains after 20000 samples is pure
    // ringing.
    svf.signal.output = both(n == 0 ? 1.0 : 0.0);
    bench.step(svf.node);
  }
  // Ringing must neither have died out nor grown past the impulse's size.
  const double ringing = std::abs(left(svf.node.output));
  EXPECT_GT(ringing, 0.0);
  EXPECT_LT(ringing, 1.0);
}

// ---------------------------------------------------------------------------
// DcBlocker

TEST(DcBlocker, StepResponseDecaysByItsCoefficient) {
  // effective is the decay factor the node actually applies; coefficients of 1 and above are
  // clamped to the same value just below 1.
  struct Case {
    double coefficient;
    double effective;
  };
  const Case cases[] = {{0.5, 0.5}, {0.99, 0.99}, {1.0, 0.9999475479125977}, {3.0, 0.9999475479125977}};
  for (const Case& c : cases) {
    NodeBench bench;
    SynthNode& signal = bench.constant(1.0);
    SynthNode& coefficient = bench.constant(c.coefficient);
    SynthNode& dc = bench.make(kDcBlocker, {&signal, &coefficient});
    // On the first step a unit step passes through unchanged; each later step multiplies the
    // output by the effective coefficient, so step two gives 0.5 for coefficient 0.5.
    EXPECT_EQ(left(bench.step(dc)), 1.0);
    EXPECT_EQ(left(bench.step(dc)), c.effective);
    // 98 more steps make 99 decays in all, so coefficient 0.5 leaves 0.5^99.
    bench.run(dc, 98);
    EXPECT_NEAR(left(dc.output), std::pow(c.effective, 99), 1e-12) << c.coefficient;
  }
}

TEST(DcBlocker, RemovesOffsetKeepsAudio) {
  NodeBench bench;
  SynthNode& signal = bench.constant(0.0);
  SynthNode& coefficient = bench.constant(0.995);
  SynthNode& dc = bench.make(kDcBlocker, {&signal, &coefficient});
  const double omega = binOmega(1000);
  double sum = 0;
  int n = 0;
  // Runs 20000 samples of a 0.7 offset plus a 0.5 sine so the blocker settles; the callback sets
  // the input before each sample.
  bench.run(dc, 20000, [&](int i) { signal.output = both(0.7 + 0.5 * std::sin(omega * i)); });
  // 4410 samples is a tenth of a second at 44100 Hz; the sine continues from sample 20000 so there
  // is no jump.
  for (; n < 4410; ++n) {
    signal.output = both(0.7 + 0.5 * std::sin(omega * (20000 + n)));
    sum += left(bench.step(dc));
  }
  // The 0.7 offset must be gone from the mean output.
  EXPECT_NEAR(sum / n, 0.0, 1e-3);
  // A 1000 Hz tone lies far above the blocker's corner, so it must pass at nearly unit gain.
  const auto gains = measureGain(bench, dc, signal, omega);
  EXPECT_NEAR(gains.left, 1.0, 0.01);
}

}  // namespace

}  // namespace synth
