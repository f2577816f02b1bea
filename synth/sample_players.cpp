// Node types that play stored waves or model a string: BankWave, Sampler,
// SampleWavetable and BowedString.
#include <algorithm>
#include <cmath>

#include "synth/allocator.h"
#include "synth/dsp_util.h"
#include "synth/node.h"
#include "synth/node_types.h"
#include "synth/stereo_math.h"
#include "synth/synth_state.h"

namespace synth {

namespace {

// A length in frames (both lanes equal) and the frames; every sample-playing
// type keeps one first in its state so another node can take it over.
struct SampleSource {
  StereoValue length;
  const StereoValue* frames;
};

struct BankWaveState {
  SampleSource source;
};

struct SamplerState {
  SampleSource source;
  StereoValue playPosition;  // relative to the start offset
  StereoValue startOffset;
  StereoValue pitchRatio;
};

struct SampleWavetableState {
  SampleSource source;  // after the build: the node's own table
  StereoValue frameLength;
  StereoValue frameCount;
  StereoValue pitchRatio;
  StereoValue phase;
};

struct BowedStringState {
  SampleSource source;  // switched between the two lines while reading them
  StereoValue writeIndex1;
  StereoValue writeIndex2;
  StereoValue lineLength;
  StereoValue velocityFactor;
  StereoValue bowOffset;
  StereoValue slope;
  StereoValue body;
  StereoValue readOffset1;
  StereoValue readOffset2;
};

constexpr double kBowLineFrames = 9840.0;  // 6 × 1640
constexpr double kBowBase = 0.027235999703407288;
constexpr double kBodyInput = 0.33249998092651367;
constexpr double kBodyFeedback = 0.6499996185302734;

// The wavetable's size inputs are fractions of these; larger inputs are capped
// so that a stray value cannot ask for an unbounded table.
constexpr double kMaxWavetableFrameLength = 8192.0;
constexpr size_t kMaxWavetableFrames = size_t(1) << 22;

SampleSource emptySource() { return {zeroValue(), nullptr}; }

SampleSource embeddedSample(uint32_t id) {
  const StereoValue* block = synthState.embeddedSamples[id & 0xFF];
  if (block == nullptr) return emptySource();
  return {block[0], block + 1};
}

bool carriesSampleSource(const SynthNode& node) {
  return node.type == kBankWave || node.type == kSampler || node.type == kSampleWavetable ||
         node.type == kBowedString;
}

// The embedded sample named by the parameter word, or the sample source of the
// node at input 0 (silence when that node has none).
SampleSource selectedSource(const SynthNode& node) {
  const uint32_t flags = paramWord(node);
  if ((flags & kSourceSelectMask) == 0) return embeddedSample((flags >> kSampleIdShift) & kSampleIdMask);
  if (node.inputCount == 0 || node.inputs[0] == nullptr || !carriesSampleSource(*node.inputs[0]))
    return emptySource();
  return nodeState<SampleSource>(*node.inputs[0]);
}

// Pitch input to a playback ratio: 1/128 is one semitone.
StereoValue pitchRatioOf(StereoValue pitch) { return fastExp2(pitch * both(128.0) * both(widened::kTwelfth)); }

}  // namespace

void evalBankWave(SynthNode& node) {
  if (!stampTick(node)) return;
  const uint32_t number = paramWord(node);
  auto& source = nodeState<BankWaveState>(node).source;
  if (number >= uint32_t(kBankWaveSlots)) {
    source = emptySource();
    return;
  }
  const BankWave& wave = synthState.bankWaves[number];
  source = {both(double(wave.length)), wave.frames};
}

void computeSampler(SynthNode& node) {
  auto& s = nodeState<SamplerState>(node);
  if (isControlTick()) {
    s.source = selectedSource(node);
    const StereoValue length = s.source.length;
    s.startOffset = max(zeroValue(), min(length - both(1.0), length * input(node, 1)));
    s.pitchRatio = pitchRatioOf(input(node, 2));
  }
  const StereoValue length = s.source.length;
  const StereoValue step = select(lessThan(input(node, 3), both(0.5)), s.pitchRatio, -s.pitchRatio);
  StereoValue p = s.playPosition + s.startOffset;
  const StereoValue v = readInterpolated(length, s.source.frames, p);
  p = max(both(-1.0), min(length, p + step));
  // A frame is heard only while the next position is still inside the sample.
  const StereoValue outside = maskOr(greaterEqual(p, length), lessThan(p, zeroValue()));
  node.output = maskAndNot(outside, v);
  s.playPosition = p - s.startOffset;
}

namespace {

// First index i ≥ from with frame i < 0 and frame i + 1 > 0 in either lane.
bool findRisingCrossing(const SampleSource& src, size_t sourceLength, size_t from, size_t& found) {
  for (size_t i = from; i + 1 < sourceLength; ++i) {
    const StereoValue rising = maskAnd(lessThan(src.frames[i], zeroValue()), greaterThan(src.frames[i + 1], zeroValue()));
    if (anyLane(rising)) {
      found = i;
      return true;
    }
  }
  return false;
}

// Resamples frames [start, end) of the source to n table frames. Both lanes
// are read at the left lane's positions.
void resampleCycle(const SampleSource& src, size_t sourceLength, size_t start, size_t end, size_t n,
                   StereoValue* out) {
  const double step = double(end - start) / double(n);
  const size_t last = sourceLength - 1;
  double t = double(start);
  for (size_t k = 0; k < n; ++k) {
    const double whole = std::floor(t);
    const StereoValue a = src.frames[std::min(size_t(whole), last)];
    const StereoValue b = src.frames[std::min(size_t(std::floor(t + step)), last)];
    out[k] = a + (b - a) * both(t - whole);
    t += step;
  }
}

// Cuts the source into single cycles (between rising zero crossings, or at a
// fixed stride) and resamples each to one frame of the table.
void buildWavetable(SynthNode& node, SampleWavetableState& s) {
  const SampleSource src = selectedSource(node);
  s.pitchRatio = pitchRatioOf(input(node, 2));
  const StereoValue size = floor(max(input(node, 3) * both(32.0 * 32.0), both(2.0)));
  const StereoValue gaps = truncate(max(input(node, 4) * both(32.0 * 32.0), zeroValue()));
  const auto frameLength = size_t(std::min(left(size), kMaxWavetableFrameLength));
  const auto minimumCycle = size_t(std::clamp(right(size), 2.0, 1e15));
  const auto frames = size_t(std::min(left(gaps), double(kMaxWavetableFrames / frameLength)));
  const auto gap = size_t(std::min(right(gaps), 1e15));
  auto* table = static_cast<StereoValue*>(allocAligned(std::max<size_t>(frameLength * frames, 1) * sizeof(StereoValue)));
  node.ownedBuffer = table;

  const bool fixedStride = (paramWord(node) & kFixedStride) != 0;
  const double lengthValue = src.frames == nullptr ? 0.0 : left(src.length);
  const size_t sourceLength = lengthValue > 0 ? size_t(lengthValue) : 0;
  size_t count = 0;
  size_t pos = 0;
  for (size_t f = 0; f < frames && sourceLength > 0; ++f) {
    size_t start = pos, end = 0;
    if (fixedStride) {
      end = start + minimumCycle;
      if (end >= sourceLength) break;
    } else if (!findRisingCrossing(src, sourceLength, pos, start) ||
               !findRisingCrossing(src, sourceLength, start + minimumCycle, end)) {
      break;
    }
    resampleCycle(src, sourceLength, start, end, frameLength, table + count * frameLength);
    ++count;
    pos = end + gap;
  }
  s.frameLength = both(double(frameLength));
  s.frameCount = both(double(count));
  s.source = {both(double(frameLength * count)), table};
}

}  // namespace

void computeSampleWavetable(SynthNode& node) {
  auto& s = nodeState<SampleWavetableState>(node);
  if (isZeroInBothLanes(node.status)) {
    node.status = both(1.0);
    buildWavetable(node, s);
  }
  const StereoValue n = s.frameLength;
  const StereoValue count = s.frameCount;
  const StereoValue f = max(zeroValue(), min(count - both(1.0), count * input(node, 1)));
  const StereoValue whole = floor(f);
  const StereoValue a = whole * n + s.phase;
  const StereoValue s0 = readInterpolated(s.source.length, s.source.frames, a);
  const StereoValue s1 = readInterpolated(s.source.length, s.source.frames, a + n);
  // Equal-power crossfade between neighbouring frames of the table.
  const StereoValue theta = (f - whole) * both(kHalfPi);
  node.output = s0 * fastSin(theta + both(kHalfPi)) + s1 * fastSin(theta);
  const StereoValue next = s.phase + s.pitchRatio;
  s.phase = select(greaterEqual(next, n), next - n, next);
}

void initBowedString(SynthNode& node) { node.ownedBuffer = allocAligned(kBowedStringBufferBytes); }

namespace {

void prepareBowedString(SynthNode& node, BowedStringState& s) {
  const Voice& voice = currentVoice();
  s.velocityFactor = voice.velocity * both(widened::k0_2) + both(kBowBase);
  s.bowOffset = input(node, 4) * both(0.28125);
  s.slope = both(5.0) - clamp(input(node, 1), 0.0, 1.0) * both(4.0);
  s.lineLength = both(kBowLineFrames);
  const StereoValue delay =
      max(both(0.5), min(s.lineLength, both(1.0) / voice.bentFrequency - both(1.0) - both(0.5)));
  const StereoValue beta = clamp(input(node, 0), 0.0, 1.0) * both(widened::k0_2) + both(kBowBase);
  s.readOffset1 = beta * delay;
  s.readOffset2 = (clamp(input(node, 3), 0.0, 1.0) * both(widened::kTwelfth) + both(1.0) - beta) * delay;
}

}  // namespace

void computeBowedString(SynthNode& node) {
  auto& s = nodeState<BowedStringState>(node);
  auto* line1 = static_cast<StereoValue*>(node.ownedBuffer);
  if (line1 == nullptr) return;
  // The line length is still 0 only if the first evaluation missed a control tick.
  if (isControlTick() || isZeroInBothLanes(s.lineLength)) prepareBowedString(node, s);
  StereoValue* line2 = line1 + size_t(kBowLineFrames);
  const StereoValue length = s.lineLength;

  s.source = {length, line1};
  const StereoValue a = readInterpolated(length, s.source.frames, s.writeIndex1 - s.readOffset1);
  s.source = {length, line2};
  const StereoValue b = readInterpolated(length, s.source.frames, s.writeIndex2 - s.readOffset2);
  node.output = a;

  s.body = a * both(kBodyInput) + s.body * both(kBodyFeedback);
  const StereoValue delta = s.velocityFactor * input(node, 2) + s.body + b;
  // Bow friction: the reflection factor falls as the bow slips faster.
  const StereoValue slip = abs((delta + s.bowOffset) * s.slope) + both(0.75);
  const StereoValue slipSquared = slip * slip;
  const StereoValue k = min(max(currentVoice().gate / (slipSquared * slipSquared), both(widened::k0_001)),
                            both(kClampBelowOne));
  writeFrameLanes(line1, s.writeIndex1, k * delta - b);
  writeFrameLanes(line2, s.writeIndex2, k * delta - s.body);
  s.writeIndex1 = advanceIndex(s.writeIndex1, length);
  s.writeIndex2 = advanceIndex(s.writeIndex2, length);
}

}  // namespace synth
