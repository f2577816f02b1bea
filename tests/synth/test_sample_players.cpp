// Sampler, BankWave, SampleWavetable and BowedString, each evaluated sample
// by sample in a one-node patch as the render loop would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "synth/allocator.h"
#include "synth/node.h"
#include "synth/node_types.h"
#include "synth/synth.h"
#include "synth/synth_state.h"
#include "synth_test_support.h"

namespace synth {

namespace {

using synthtest::LoadedSynth;
using synthtest::PatchBuilder;
using synthtest::Ref;
using synthtest::SongBuilder;

// Evaluates the root node once per sample, first on the control tick that
// set-up leaves, with the render loop's floating-point environment.
std::vector<StereoValue> run(size_t samples) {
  SynthNode& root = *synthState.nodeTable[0];
  std::vector<StereoValue> out;
  RenderFloatEnvironment environment;
  for (size_t i = 0; i < samples; ++i) {
    evaluateNode(root);
    out.push_back(root.output);
    ++synthState.tick;
  }
  return out;
}

std::vector<double> leftLane(const std::vector<StereoValue>& values) {
  std::vector<double> out;
  for (const StereoValue& v : values) out.push_back(left(v));
  return out;
}

// Stores frames as embedded sample id, in the table's layout (count first).
void installSample(int id, const std::vector<double>& frames) {
  auto* block = static_cast<StereoValue*>(allocAligned((frames.size() + 1) * sizeof(StereoValue)));
  block[0] = both(double(frames.size()));
  for (size_t i = 0; i < frames.size(); ++i) block[1 + i] = both(frames[i]);
  synthState.embeddedSamples[id] = block;
}

void installBankWave(int number, const std::vector<double>& frames) {
  auto* block = static_cast<StereoValue*>(allocAligned(frames.size() * sizeof(StereoValue)));
  for (size_t i = 0; i < frames.size(); ++i) block[i] = both(frames[i]);
  synthState.bankWaves[number] = BankWave{uint32_t(frames.size()), block};
}

// Distinct, nonzero frame values, so an output names the frame it came from.
double rampValue(double frame) { return (frame + 1) / 2048.0; }

std::vector<double> ramp(size_t n) {
  std::vector<double> frames(n);
  for (size_t i = 0; i < n; ++i) frames[i] = rampValue(double(i));
  return frames;
}

size_t nonzeroCount(const std::vector<double>& values) {
  return size_t(std::count_if(values.begin(), values.end(), [](double v) { return v != 0.0; }));
}

struct SamplerCase {
  const char* name;
  float start;
  float pitch;
  float direction;
  double firstFrame;
  double framesPerSample;
  size_t heard;  // samples with output before it falls silent for good
};

// Pitch 0 gives the ratio fastExp2(0) = 0.9999999999708962, a hair below 1, so
// the last position read before leaving the sample is just short of its last
// frame and that frame is still heard.
TEST(Sampler, PlaysOnceFromTheStartOffsetAndFallsSilentAtEitherEnd) {
  const SamplerCase cases[] = {
      {"forward from the middle", 0.5f, 0.0f, 0.0f, 500, 1, 500},
      {"backward from the middle", 0.5f, 0.0f, 1.0f, 500, -1, 500},
      {"backward from the start", 0.0f, 0.0f, 1.0f, 0, -1, 0},
      {"an octave up", 0.5f, 12 / 128.0f, 0.0f, 500, 2, 250},
      {"start beyond the end clamps to the last frame", 2.0f, 0.0f, 0.0f, 999, 1, 1},
      {"negative start clamps to the first frame", -1.0f, 0.0f, 0.0f, 0, 1, 1000},
  };
  for (const SamplerCase& c : cases) {
    // Source select 0: the embedded sample whose id is in bits 4-11.
    PatchBuilder patch;
    const Ref sampler = patch.shared(kSampler, {}, {uint16_t(5 << 4)});
    const Ref spare = patch.mono(0.25f);
    patch.setInputs(sampler, {patch.mono(0), patch.mono(c.start), patch.mono(c.pitch), patch.mono(c.direction),
                              spare, spare, spare});
    LoadedSynth synth(patch, SongBuilder(0));
    installSample(5, ramp(1000));
    const auto out = run(1200);
    const auto values = leftLane(out);
    EXPECT_EQ(nonzeroCount(values), c.heard) << c.name;
    // Within 1/50 frame: the octave ratio is a little below 2.
    for (size_t k = 0; k < c.heard; ++k)
      ASSERT_NEAR(values[k], rampValue(c.firstFrame + c.framesPerSample * double(k)), 1e-5) << c.name << " at " << k;
    for (size_t k = c.heard; k < values.size(); ++k) ASSERT_EQ(values[k], 0.0) << c.name << " at " << k;
    for (const StereoValue& v : out) ASSERT_EQ(left(v), right(v));
  }
}

// Sampler with source select 1 playing what the node at input 0 exposes.
TEST(Sampler, PlaysTheSourceOfItsFirstInput) {
  struct Case {
    const char* name;
    uint32_t bankWave;  // BankWave's parameter; 0xFFFF: a constant instead
    bool heard;
  };
  const Case cases[] = {
      {"a loaded bank wave", 3, true},
      {"an empty bank slot", 4, false},
      {"a wave number beyond the table", 600, false},
      {"a node without a sample source", 0xFFFF, false},
  };
  for (const Case& c : cases) {
    PatchBuilder patch;
    const Ref sampler = patch.shared(kSampler, {}, {1});
    const Ref source = c.bankWave == 0xFFFF ? patch.mono(0.5f) : patch.shared(kBankWave, {}, {uint16_t(c.bankWave)});
    const Ref zero = patch.mono(0.0f);
    patch.setInputs(sampler, {source, zero, zero, zero, zero, zero, zero});
    LoadedSynth synth(patch, SongBuilder(0));
    installBankWave(3, ramp(300));
    const auto values = leftLane(run(400));
    if (!c.heard) {
      EXPECT_EQ(nonzeroCount(values), 0u) << c.name;
      continue;
    }
    EXPECT_EQ(nonzeroCount(values), 300u) << c.name;
    for (size_t k = 0; k < 300; ++k) ASSERT_NEAR(values[k], rampValue(double(k)), 1e-6) << c.name << " at " << k;
  }
}

TEST(Sampler, MissingEmbeddedSampleIsSilent) {
  PatchBuilder patch;
  const Ref sampler = patch.shared(kSampler, {}, {uint16_t(9 << 4)});
  const Ref zero = patch.mono(0.0f);
  patch.setInputs(sampler, {zero, zero, zero, zero, zero, zero, zero});
  LoadedSynth synth(patch, SongBuilder(0));
  EXPECT_EQ(nonzeroCount(leftLane(run(100))), 0u);
}

TEST(BankWave, ExposesTheWaveAndOutputsNothingItself) {
  PatchBuilder patch;
  patch.shared(kBankWave, {}, {2});
  LoadedSynth synth(patch, SongBuilder(0));
  installBankWave(2, ramp(10));
  const auto out = run(3);
  SynthNode& node = *synthState.nodeTable[0];
  const auto& source = *reinterpret_cast<const StereoValue*>(node.state);
  EXPECT_EQ(left(source), 10.0);
  EXPECT_EQ(right(source), 10.0);
  EXPECT_EQ(nonzeroCount(leftLane(out)), 0u);
}

// ---------------------------------------------------------------------------
// SampleWavetable

// Four sine cycles of lengths 80, 120, 100 and 90 frames with amplitudes
// 0.25, 0.5, 0.75 and 1, between rising zero crossings, then one more rising
// crossing to close the last cycle.
std::vector<double> fourCycles() {
  const int lengths[] = {80, 120, 100, 90};
  std::vector<double> frames = {-0.01};
  for (int j = 0; j < 4; ++j)
    for (int t = 0; t < lengths[j]; ++t)
      frames.push_back((j + 1) / 4.0 * std::sin(2 * std::numbers::pi * (t + 0.5) / lengths[j]));
  frames.push_back(0.01);
  frames.push_back(-0.01);
  return frames;
}

// SampleWavetable(source, scan, pitch, frame size, frame count). Frame size
// holds N (left) and the minimum cycle length M (right) in 1/1024 units; frame
// count holds the frames to make (left) and the gap after each (right).
PatchBuilder wavetablePatch(float scan, float frameLength, float minimumCycle, float frames, float gap,
                            uint16_t flags = 0) {
  PatchBuilder patch;
  const Ref node = patch.shared(kSampleWavetable, {}, {uint16_t(flags | (6 << 4))});
  patch.setInputs(node, {patch.mono(0), patch.mono(scan), patch.mono(0),
                         patch.stereo(frameLength / 1024, minimumCycle / 1024), patch.stereo(frames / 1024, gap / 1024)});
  return patch;
}

double peak(const std::vector<double>& values) {
  double largest = 0;
  for (double v : values) largest = std::max(largest, std::abs(v));
  return largest;
}

TEST(SampleWavetable, CutsCyclesAtRisingZeroCrossingsAndScansAcrossThem) {
  struct Case {
    float scan;
    double expectedPeak;
  };
  const Case cases[] = {
      {0.0f, 0.25},
      {0.5f, 0.75},    // f = 2: the third cycle alone
      {1.0f, 1.0},     // f = count - 1: the last cycle only
      {0.625f, std::sqrt(0.5) * (0.75 + 1.0)},  // halfway between cycles 3 and 4, equal power
  };
  for (const Case& c : cases) {
    // Six frames asked for, but the source has only four cycles.
    PatchBuilder patch = wavetablePatch(c.scan, 64, 50, 6, 0);
    LoadedSynth synth(patch, SongBuilder(0));
    installSample(6, fourCycles());
    const auto values = leftLane(run(64 * 3));
    EXPECT_NEAR(peak(values), c.expectedPeak, 0.02 * c.expectedPeak) << "scan " << c.scan;
    EXPECT_EQ(left(synthState.nodeTable[0]->status), 1.0);
    // One table frame of 64 samples per cycle of the output at pitch 0 (the
    // ratio, a hair below 1, makes the first wrap of the phase one sample late).
    for (size_t k = 1; k < 64; ++k) ASSERT_NEAR(values[k], values[k + 64], 1e-6) << "scan " << c.scan << " at " << k;
    // Each frame is one whole cycle: it starts at the negative sample before the crossing.
    EXPECT_LT(values[0], 0.0);
    EXPECT_GT(values[3], 0.0);
  }
}

TEST(SampleWavetable, WithoutCyclesItIsSilent) {
  struct Case {
    const char* name;
    std::vector<double> source;
    float frames;
  };
  const Case cases[] = {
      {"no rising crossing", std::vector<double>(500, 0.3), 4},
      {"cycles shorter than the minimum", {-1, 1, -1, 1, -1, 1}, 4},
      {"no frames asked for", fourCycles(), 0},
  };
  for (const Case& c : cases) {
    PatchBuilder patch = wavetablePatch(0.5f, 64, 50, c.frames, 0);
    LoadedSynth synth(patch, SongBuilder(0));
    installSample(6, c.source);
    EXPECT_EQ(nonzeroCount(leftLane(run(200))), 0u) << c.name;
    EXPECT_EQ(left(synthState.nodeTable[0]->status), 1.0) << c.name;
  }
}

TEST(SampleWavetable, FixedStrideCutsEveryMinimumLengthUntilTheSourceEnds) {
  struct Case {
    size_t sourceLength;
    float gap;
    double firstValueOfLastFrame;
  };
  // Ramp source: frame i holds (i + 1) / 2048, so a table frame's first value
  // tells where its segment starts. Segments are 100 frames long.
  const Case cases[] = {
      {250, 0, rampValue(100)},   // 0-100, 100-200; 200-300 does not fit
      {300, 0, rampValue(100)},   // an end at the source length does not fit either
      {301, 0, rampValue(200)},
      {400, 20, rampValue(120)},  // a gap of 20 after the first segment
  };
  for (const Case& c : cases) {
    PatchBuilder patch = wavetablePatch(1.0f, 64, 100, c.gap == 0 ? 3 : 2, c.gap, 0x2000);
    LoadedSynth synth(patch, SongBuilder(0));
    installSample(6, ramp(c.sourceLength));
    const auto values = leftLane(run(2));
    EXPECT_NEAR(values[0], c.firstValueOfLastFrame, 1e-9) << "length " << c.sourceLength;
  }
}

TEST(SampleWavetable, OutOfRangeSizesAreCapped) {
  PatchBuilder patch = wavetablePatch(0.5f, 100 * 1024, 50, 100 * 1024, 0);
  LoadedSynth synth(patch, SongBuilder(0));
  installSample(6, fourCycles());
  for (double v : leftLane(run(100))) ASSERT_TRUE(std::isfinite(v));
}

// ---------------------------------------------------------------------------
// BowedString

struct BowSettings {
  float position = 0.5f;
  float pressure = 0.5f;
  float bowSpeed = 0.5f;
  float detune = 0.0f;
  float offset = 0.0f;
};

PatchBuilder bowPatch(const BowSettings& s) {
  PatchBuilder patch;
  const Ref node = patch.shared(kBowedString);
  patch.setInputs(node, {patch.mono(s.position), patch.mono(s.pressure), patch.mono(s.bowSpeed), patch.mono(s.detune),
                         patch.mono(s.offset)});
  return patch;
}

Voice heldVoice(double hz) {
  Voice voice{};
  voice.bentFrequency = both(hz / 44100.0);
  voice.velocity = both(100 / 128.0);
  voice.gate = both(1.0);
  return voice;
}

double rms(const std::vector<double>& values, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += values[i] * values[i];
  return std::sqrt(sum / double(to - from));
}

// The lag in [minLag, maxLag] with the largest normalised autocorrelation.
size_t strongestPeriod(const std::vector<double>& values, size_t from, size_t to, size_t minLag, size_t maxLag) {
  size_t best = 0;
  double bestScore = -2;
  for (size_t lag = minLag; lag <= maxLag; ++lag) {
    double sum = 0, energyA = 0, energyB = 0;
    for (size_t i = from; i + lag < to; ++i) {
      sum += values[i] * values[i + lag];
      energyA += values[i] * values[i];
      energyB += values[i + lag] * values[i + lag];
    }
    const double score = sum / std::sqrt(energyA * energyB + 1e-300);
    if (score > bestScore) {
      bestScore = score;
      best = lag;
    }
  }
  return best;
}

TEST(BowedString, WithoutBowSpeedOrEnergyItStaysSilent) {
  PatchBuilder patch = bowPatch({.bowSpeed = 0.0f});
  LoadedSynth synth(patch, SongBuilder(0));
  Voice voice = heldVoice(220);
  synthState.currentVoice = &voice;
  EXPECT_EQ(nonzeroCount(leftLane(run(20000))), 0u);
}

TEST(BowedString, BowingSoundsAtTheVoicePitch) {
  for (double hz : {110.0, 220.0, 440.0}) {
    PatchBuilder patch = bowPatch({});
    LoadedSynth synth(patch, SongBuilder(0));
    Voice voice = heldVoice(hz);
    synthState.currentVoice = &voice;
    const auto values = leftLane(run(40000));
    EXPECT_GT(rms(values, 20000, 40000), 1e-3) << hz;
    EXPECT_LT(peak(values), 4.0) << hz;
    const double period = 44100.0 / hz;
    const size_t found = strongestPeriod(values, 20000, 40000, size_t(period * 0.6), size_t(period * 1.6));
    EXPECT_NEAR(double(found), period, period * 0.05) << hz;
  }
}

TEST(BowedString, ReleasedVoiceDecays) {
  PatchBuilder patch = bowPatch({});
  LoadedSynth synth(patch, SongBuilder(0));
  Voice voice = heldVoice(220);
  synthState.currentVoice = &voice;
  const auto held = leftLane(run(20000));
  voice.gate = both(0.0);
  const auto released = leftLane(run(20000));
  const double before = rms(held, 10000, 20000);
  ASSERT_GT(before, 1e-3);
  EXPECT_LT(rms(released, 15000, 20000), before * 0.05);
}

TEST(BowedString, NoteThatWasNeverHeldBarelySounds) {
  PatchBuilder patch = bowPatch({.bowSpeed = 1.0f});
  LoadedSynth synth(patch, SongBuilder(0));
  Voice voice = heldVoice(220);
  voice.gate = both(0.0);  // friction factor at its floor of 0.001
  synthState.currentVoice = &voice;
  EXPECT_LT(peak(leftLane(run(20000))), 0.01);
}

}  // namespace

}  // namespace synth
