// Node types that keep audio history in an owned buffer: the fractional Delay,
// the FeedbackDelay with damping and ping-pong, the Reverb of eight damped
// comb lines and four all-pass lines, and the TapeStop.
#include <xmmintrin.h>

#include <cstdint>

#include "synth/allocator.h"
#include "synth/dsp_util.h"
#include "synth/node.h"
#include "synth/node_types.h"
#include "synth/stereo_math.h"

namespace synth {

namespace {

// ---------------------------------------------------------------------------
// Delay lines

constexpr double kDelayFrames = 176400.0;  // 4 s
constexpr double kMinDelay = 4.0;

struct DelayLineState {
  StereoValue writeIndex;
  StereoValue readIndex;
  StereoValue allpassCoefficient;
  StereoValue x1;
  StereoValue y1;
  // FeedbackDelay only.
  StereoValue damping;
  StereoValue feedback;
  StereoValue mix;
  StereoValue lowpass;
};

StereoValue* frames(SynthNode& node) { return static_cast<StereoValue*>(node.ownedBuffer); }

// Delay time in samples from the time input; the low four flag bits pick the unit.
StereoValue delaySamples(StereoValue time, uint32_t flags) {
  const StereoValue x = max(time, zeroValue());
  switch (flags & kDelayUnitMask) {
    case kDelayInBeats: return beatLength(x);
    case kDelayIn1640Samples: return x * both(1640.0);
    case kDelayIn128Ms: return x * both(5644.796875);
    case kDelayIn2Seconds: return x * both(88200.0);
    default: return x;  // kDelayInSamples
  }
}

// Places the read index and the all-pass coefficient for the requested delay:
// a whole-sample tap plus a first-order all-pass for the fraction t in [0.5, 1.5).
void delayTap(SynthNode& node, DelayLineState& s, uint32_t flags) {
  const StereoValue one = both(1.0);
  const StereoValue length = both(kDelayFrames);
  const StereoValue d = max(both(kMinDelay), min(length - one, delaySamples(input(node, 1), flags)));
  const StereoValue r = (length + one) + s.writeIndex - d;
  const StereoValue r1 = r + one;
  const StereoValue i = floor(r1);
  StereoValue t = i + one - r1;
  const StereoValue shortFraction = lessThan(t, both(0.5));
  t = select(shortFraction, t + one, t);
  StereoValue read = select(shortFraction, i + one, i);
  read = select(greaterEqual(read, length), read - length, read);
  s.readIndex = read;
  s.allpassCoefficient = (one - t) / (one + t);
}

void delayWrite(SynthNode& node, DelayLineState& s, StereoValue value) {
  const StereoValue length = both(kDelayFrames);
  writeFrameLanes(frames(node), s.writeIndex, value);
  s.writeIndex = advanceIndex(s.writeIndex, length);
  s.readIndex = advanceIndex(s.readIndex, length);
}

// The fractional part of the delay, as a first-order all-pass.
inline StereoValue allpassFraction(DelayLineState& s, StereoValue v) {
  const StereoValue y = (v - s.y1) * s.allpassCoefficient + s.x1;
  s.y1 = y;
  s.x1 = v;
  return y;
}

// ---------------------------------------------------------------------------
// Reverb

constexpr int kReverbLines = 12;
constexpr int kCombLines = 8;
constexpr int kReverbLineFrames = 1640;
constexpr int kLineLengths[kReverbLines] = {1617, 1557, 1491, 1422, 1356, 1277, 1188, 1116, 556, 441, 341, 225};
// Alternate lines are this much longer in one lane, decorrelating the sides.
constexpr int kStereoSpread = 23;
constexpr int kPrefetchDistance = 8;  // values: one cache line
constexpr double kAllpassGain = 0.6179995536804199;
constexpr double kReverbDcPole = 0.99432373046875;

struct ReverbState {
  int32_t position[kReverbLines][2];  // per line, per lane
  StereoValue memory[kCombLines];     // comb damping filters
  StereoValue previousAccumulator;
};

// Even lines are longer in the right lane, odd lines in the left.
constexpr int laneLength(int line, int laneNumber) {
  return kLineLengths[line] + ((line % 2 == 0) == (laneNumber == 1) ? kStereoSpread : 0);
}

// The current frame of one reverb line, each lane at its own position;
// writing stores the frame and steps both positions on. The buffer keeps each
// lane of a line as its own run of 1,640 values (line j's left lane at run 2j,
// its right lane at 2j + 1): the lanes read at different positions, so frames
// stored as pairs would pull two cache lines per tap for one value each.
class LineTap {
 public:
  LineTap(double* buffer, int line, int32_t* position)
      : line_(line),
        position_(position),
        left_(buffer + kReverbLineFrames * (2 * line) + position[0]),
        right_(buffer + kReverbLineFrames * (2 * line + 1) + position[1]) {
    // A dozen reverbs read 24 streams each, more than the hardware
    // prefetchers follow: fetch the lines a few samples ahead ourselves.
    _mm_prefetch(reinterpret_cast<const char*>(left_ + kPrefetchDistance), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(right_ + kPrefetchDistance), _MM_HINT_T0);
  }
  StereoValue read() const { return lanes(*left_, *right_); }
  void write(StereoValue value) {
    *left_ = left(value);
    *right_ = right(value);
    for (int laneNumber = 0; laneNumber < 2; ++laneNumber) {
      const int next = position_[laneNumber] + 1;
      position_[laneNumber] = next >= laneLength(line_, laneNumber) ? 0 : next;
    }
  }

 private:
  int line_;
  int32_t* position_;
  double* left_;
  double* right_;
};

// ---------------------------------------------------------------------------
// TapeStop

constexpr double kTapeFrames = 352800.0;  // 8 s
constexpr double kFadeSamples = 32.0;
constexpr double kStepScale = 4096.0;  // 0.125 x 32768

struct TapeStopState {
  StereoValue writeIndex;
  StereoValue readPosition;
  StereoValue ratio;
  StereoValue slowDownStep;
  StereoValue speedUpStep;
  StereoValue speed;
  StereoValue speedingUp;  // 0 while slowing down
  StereoValue effectOutput;
  StereoValue fade;
  StereoValue length;
};

}  // namespace

void initDelay(SynthNode& node) { node.ownedBuffer = allocAligned(kDelayBufferBytes); }
void initFeedbackDelay(SynthNode& node) { node.ownedBuffer = allocAligned(kDelayBufferBytes); }
void initReverb(SynthNode& node) { node.ownedBuffer = allocAligned(kReverbBufferBytes); }
void initTapeStop(SynthNode& node) { node.ownedBuffer = allocAligned(kTapeStopBufferBytes); }

void computeDelay(SynthNode& node) {
  DelayLineState& s = nodeState<DelayLineState>(node);
  if (isControlTick()) delayTap(node, s, paramWord(node));

  const StereoValue v = readFrameLanes(frames(node), s.readIndex);
  delayWrite(node, s, input(node, 0));
  node.output = allpassFraction(s, v);
}

void computeFeedbackDelay(SynthNode& node) {
  DelayLineState& s = nodeState<DelayLineState>(node);
  const uint32_t flags = paramWord(node);
  if (isControlTick()) {
    delayTap(node, s, flags);
    s.damping = clamp(input(node, 3), 0.0, 1.0);
    s.feedback = clamp(input(node, 2), 0.0, kClampBelowOne);
    s.mix = clamp(input(node, 4), 0.0, 1.0);
  }

  const StereoValue signal = input(node, 0);
  const StereoValue y = allpassFraction(s, readFrameLanes(frames(node), s.readIndex));
  const StereoValue w = s.feedback * y + signal;
  s.lowpass = (s.lowpass - w) * s.damping + w;
  // Ping-pong: each repeat returns on the other side.
  delayWrite(node, s, (flags & kPingPong) ? swapLanes(s.lowpass) : s.lowpass);
  node.output = (y - signal) * s.mix + signal;
}

void computeReverb(SynthNode& node) {
  ReverbState& s = nodeState<ReverbState>(node);
  double* buffer = static_cast<double*>(node.ownedBuffer);

  const StereoValue signal = input(node, 0);
  const StereoValue gain = input(node, 1);
  const StereoValue in = max(gain * gain * gain, zeroValue()) * (signal + swapLanes(signal));
  const StereoValue feedback = max(input(node, 2), zeroValue()) * both(0.28125) + both(0.703125);
  const StereoValue damping = clamp(input(node, 3), 0.0, 1.0);
  const StereoValue allpassGain = both(kAllpassGain);

  StereoValue acc = zeroValue();
  // Unrolled, every line's lengths and buffer offsets are constants.
#pragma GCC unroll 8
  for (int j = 0; j < kCombLines; ++j) {
    LineTap tap(buffer, j, s.position[j]);
    const StereoValue v = tap.read();
    const StereoValue x = v * feedback + in;
    s.memory[j] = (s.memory[j] - x) * damping + x;
    tap.write(s.memory[j]);
    acc += v;
  }
#pragma GCC unroll 4
  for (int j = kCombLines; j < kReverbLines; ++j) {
    LineTap tap(buffer, j, s.position[j]);
    const StereoValue v = tap.read();
    const StereoValue u = v * allpassGain + acc;
    acc = v - u * allpassGain;
    tap.write(u);
  }

  // The DC blocker's output lives in the status.
  node.status = (acc - s.previousAccumulator) + node.status * both(kReverbDcPole);
  s.previousAccumulator = acc;
  const StereoValue dc = node.status;

  const StereoValue one = both(1.0);
  const StereoValue half = both(0.5);
  const StereoValue width = clamp(input(node, 5), 0.0, 1.0);
  const StereoValue wet = dc * (one + width) * half + swapLanes(dc) * (one - width) * half;
  node.output = (wet - signal) * clamp(input(node, 4), 0.0, 1.0) + signal;
}

void computeTapeStop(SynthNode& node) {
  TapeStopState& s = nodeState<TapeStopState>(node);
  const uint32_t mode = paramWord(node);
  const bool records = mode <= 1;
  const StereoValue zero = zeroValue();
  const StereoValue one = both(1.0);

  if (isControlTick()) {
    s.ratio = fastExp2(input(node, 5) * both(128.0) * both(widened::kTwelfth));
    if (mode == 0) {
      const double slowDown = left(clamp(input(node, 3), 0.0, 1.0));
      const double speedUp = left(input(node, 4));
      s.slowDownStep = both(slowDown * slowDown / kStepScale);
      s.speedUpStep = both(speedUp * speedUp / kStepScale);
    }
    s.length = both(kTapeFrames);
  }

  const StereoValue x = input(node, 0);
  if (anyLane(greaterThan(input(node, 1), both(0.5)))) {
    if (isZeroInBothLanes(node.status)) {
      // A new trigger restarts the recording.
      node.status = one;
      if (records) s.writeIndex = zero;
      s.readPosition = s.writeIndex;
      s.effectOutput = zero;
      s.speedingUp = zero;
      s.speed = one;
      s.fade = both(kFadeSamples);
    }
    if (records) {
      // Lanes that have filled the tape stop recording.
      double* tape = static_cast<double*>(node.ownedBuffer);
      const StereoValue room = lessThan(s.writeIndex, s.length);
      if (left(s.writeIndex) < left(s.length)) tape[2 * laneIndex(s.writeIndex, 0)] = left(x);
      if (right(s.writeIndex) < right(s.length)) tape[2 * laneIndex(s.writeIndex, 1) + 1] = right(x);
      s.writeIndex += maskToUnit(room);
    }
    const StereoValue v = readInterpolated(s.length, frames(node), s.readPosition);
    if (mode == 0) {
      s.effectOutput = select(lessThan(s.readPosition, s.writeIndex), v, x);
      const StereoValue slowing = equal(s.speedingUp, zero);
      s.speed = select(slowing, max(s.speed - s.slowDownStep, zero), s.speed);
      s.speedingUp = select(maskAnd(slowing, equal(s.speed, zero)), one, s.speedingUp);
      s.speed = select(notEqual(s.speedingUp, zero), s.speed + s.speedUpStep, s.speed);
      s.readPosition = min(s.readPosition + s.speed * s.ratio, s.length);
    } else {
      s.effectOutput = x;
    }
  } else {
    node.status = zero;
    s.fade = max(s.fade - one, zero);
  }

  node.output = (s.effectOutput - x) * s.fade / both(kFadeSamples) + x;
}

}  // namespace synth
