// Delay, FeedbackDelay, Reverb and TapeStop: delay lengths in every time
// unit, echoes, ping-pong, damping, reverb line lengths and width, and the
// tape stop's slow-down, speed-up, pitch and fade.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "synth/stereo_value.h"
#include "tests/synth/node_bench.h"

namespace synth {

namespace {

using synthtest::NodeBench;


// Centre of mass of a lane's impulse response: the delay, fraction included
// (the all-pass that supplies the fraction has unit gain and that group
// delay at low frequencies).
double centroid(const std::vector<StereoValue>& response, int laneNumber) {
  // Sums n·y and y over the lane: a lone unit echo at index k gives exactly k, and a split echo
  // gives a weighted index, so 0.7 at index 99 and 0.3 at index 100 give (69.3 + 30) / 1 = 99.3.
  double moment = 0, mass = 0;
  for (size_t n = 0; n < response.size(); ++n) {
    // The tests below pass lane numbers 0 and 1 alongside their left and right checks, so each
    // lane of a stereo response is measured on its own.
    const double y = lane(response[n], laneNumber);
    moment += double(n) * y;
    mass += y;
  }
  return moment / mass;
}

// The callback sets the signal node's output for step n: the impulse on step 0 and zero on every
// later step. The returned vector holds the node's output from each of the `samples` steps that
// bench.run takes.
std::vector<StereoValue> impulseResponse(NodeBench& bench, SynthNode& node, SynthNode& signal, int samples,
                                         StereoValue impulse = both(1.0)) {
  return bench.run(node, samples, [&](int n) { signal.output = n == 0 ? impulse : zeroValue(); });
}

// ---------------------------------------------------------------------------
// Delay

TEST(Delay, LengthInEveryTimeUnit) {
  // Reading before writing and the all-pass fraction put the echo d - 1
  // samples after the input, d being the requested length clamped to [4, L - 1].
  const double beat = 60 * 44100 / 124.0;
  // One requested delay: the time-unit mode passed as the node's flags, the value of the time
  // input, and the length d that the mode and clamping should produce.
  struct Case {
    const char* name;
    uint32_t mode;
    double time;
    double length;  // d
  };
  // Worked lengths: mode 1 gives 0.5 × 1640 = 820, mode 2 gives 0.1 × 5644.796875 = 564.4796875,
  // and mode 3 gives 1.0 × 88200. Mode 0 turns the time input into beats of 60 × 44100 / 124 ≈
  // 21338.7 samples, with 0.5 giving 4/3 beats after float rounding. A time of 1e9 clamps to
  // 176399 and anything below 4, negatives included, clamps to 4.
  const Case cases[] = {
      {"samples", kDelayInSamples, 100, 100},
      {"fractional samples", kDelayInSamples, 100.3, 100.3},
      {"quarter sample", kDelayInSamples, 57.75, 57.75},
      {"shortest", kDelayInSamples, 0, 4},
      {"negative time", kDelayInSamples, -50, 4},
      {"longest", kDelayInSamples, 1e9, 176399},
      {"units of 1640 samples", 1, 0.5, 820},
      {"units of 5644.8 samples", 2, 0.1, 564.4796875},
      {"two seconds per unit", 3, 1.0, 88200},
      {"beats: 4/3", 0, 0.5, double(4.0f / 3) * beat},
      {"beats: 7", 0, 1.0, 7 * beat},
      {"beats: 1/32 at time 0", 0, 0.0, beat / 32},
      {"beats: 3/16", 0, 8.5 / 32, 3.0 / 16 * beat},
  };
  // Each case gets a fresh bench, so no delay-line contents or tap position carries over between
  // cases.
  for (const Case& c : cases) {
    NodeBench bench;
    SynthNode& signal = bench.constant(0.0);
    SynthNode& time = bench.constant(c.time);
    SynthNode& delay = bench.make(kDelay, {&signal, &time}, c.mode);
    // The 200 extra samples leave room for the echo and the all-pass tail that carries the
    // fraction, even for the longest case of 176399 + 200 samples.
    const int samples = int(c.length) + 200;
    const std::vector<StereoValue> response = impulseResponse(bench, delay, signal, samples);
    // Both lanes carry the same impulse, so each lane's centroid must be d − 1. For "fractional
    // samples" that is 99.3.
    EXPECT_NEAR(centroid(response, 0), c.length - 1, 1e-6) << c.name;
    EXPECT_NEAR(centroid(response, 1), c.length - 1, 1e-6) << c.name;
    // A whole d, such as 100, puts the entire echo unchanged at index 99. A fractional d spreads
    // it over neighbouring samples, so the single-sample check is skipped.
    if (c.length == std::floor(c.length)) {
      EXPECT_EQ(left(response[size_t(c.length) - 1]), 1.0) << c.name << ": whole lengths need no fraction";
    }
  }
}

// Seven beats at tempo 124 is 7 × 21338.71 ≈ 149370.97 samples. Adding 1 to the centroid undoes
// the d − 1 offset, and 149600 samples cover the echo.
TEST(Delay, SevenBeatsAtTempo124) {
  NodeBench bench;
  SynthNode& signal = bench.constant(0.0);
  SynthNode& time = bench.constant(1.0);
  SynthNode& delay = bench.make(kDelay, {&signal, &time}, 0);
  const std::vector<StereoValue> response = impulseResponse(bench, delay, signal, 149600);
  EXPECT_NEAR(centroid(response, 0) + 1, 149370.97, 0.01);
}

// lanes(50, 80) gives each lane its own tap, and the impulse is +1 on the left and −1 on the
// right. A zero right lane at index 49 shows that the left echo does not leak across.
TEST(Delay, LanesHaveTheirOwnLengths) {
  NodeBench bench;
  SynthNode& signal = bench.constant(0.0);
  SynthNode& time = bench.constant(lanes(50, 80));
  SynthNode& delay = bench.make(kDelay, {&signal, &time}, kDelayInSamples);
  const std::vector<StereoValue> response = impulseResponse(bench, delay, signal, 200, lanes(1.0, -1.0));
  EXPECT_EQ(left(response[49]), 1.0);
  EXPECT_EQ(right(response[79]), -1.0);
  EXPECT_EQ(right(response[49]), 0.0);
}

// The tap length is only re-read on control ticks, which are 16 samples apart here (ticks 1 and
// 17). A time change between ticks therefore leaves the old length in force.
TEST(Delay, TimeChangesTakeEffectOnControlTicks) {
  NodeBench bench;
  SynthNode& signal = bench.constant(0.0);
  SynthNode& time = bench.constant(10);
  SynthNode& delay = bench.make(kDelay, {&signal, &time}, kDelayInSamples);
  // This single step is tick 1, which reads the time of 10 and places the tap before the time
  // changes.
  bench.step(delay);  // tick 1 places the tap
  // This change to 40 is seen only at the next control tick.
  time.output = both(40);
  // An impulse at tick 2 still comes out after the old length, before tick 17.
  const std::vector<StereoValue> response = impulseResponse(bench, delay, signal, 80);
  // The impulse went in on tick 2 with the 10-sample tap still active, so it returns at index 9.
  EXPECT_EQ(left(response[9]), 1.0);
  // From tick 17 on the tap is 40 long: an impulse there leaves at tick 56.
  const std::vector<StereoValue> later = impulseResponse(bench, delay, signal, 80);
  EXPECT_EQ(left(later[39]), 1.0);
}

// ---------------------------------------------------------------------------
// FeedbackDelay

struct FeedbackNodes {
  // The six references are initialised in declaration order, so all five constants exist before
  // `node` is made with them as inputs in that order.
  SynthNode& signal;
  SynthNode& time;
  SynthNode& feedback;
  SynthNode& damping;
  SynthNode& mix;
  SynthNode& node;
  // The flags pick the time unit and optional ping-pong, and the constructor is given the values
  // of the five inputs.
  FeedbackNodes(NodeBench& b, uint32_t flags, double timeValue, double feedbackValue, double dampingValue,
                double mixValue)
      : signal(b.constant(0.0)),
        time(b.constant(timeValue)),
        feedback(b.constant(feedbackValue)),
        damping(b.constant(dampingValue)),
        mix(b.constant(mixValue)),
        node(b.make(kFeedbackDelay, {&signal, &time, &feedback, &damping, &mix}, flags)) {}
};

// Each pass round the loop adds 99 samples and multiplies by the feedback, so echoes land at 99,
// 198 and 297. A feedback of 5.0 is clamped to 0.997650146484375, and the third echo is that value
// squared.
TEST(FeedbackDelay, EchoesDecayByTheFeedback) {
  struct Case {
    double feedback;
    double second, third;
  };
  const Case cases[] = {{0.5, 0.5, 0.25}, {0.0, 0.0, 0.0}, {5.0, 0.997650146484375, 0.997650146484375 * 0.997650146484375}};
  for (const Case& c : cases) {
    NodeBench bench;
    FeedbackNodes fd(bench, kDelayInSamples, 100, c.feedback, 0.0, 1.0);
    const std::vector<StereoValue> out = impulseResponse(bench, fd.node, fd.signal, 400);
    // A mix of 1.0 is fully wet, so step 0, which carries the impulse, outputs nothing.
    EXPECT_EQ(left(out[0]), 0.0) << "fully wet: no dry signal";
    EXPECT_EQ(left(out[99]), 1.0);
    EXPECT_DOUBLE_EQ(left(out[198]), c.second);
    EXPECT_DOUBLE_EQ(left(out[297]), c.third);
    double elsewhere = 0;
    // The points next to each echo (98, 100, 197, 199) must be silent. With a whole length of 100,
    // no all-pass fraction should smear the echoes.
    for (int n : {50, 98, 100, 150, 197, 199, 250}) elsewhere += std::abs(left(out[size_t(n)]));
    EXPECT_EQ(elsewhere, 0.0);
  }
}

// A left-only impulse returns first on the right at 99, then on the left at 198 scaled by 0.5,
// then on the right at 297 scaled by 0.25. The side flips on every pass.
TEST(FeedbackDelay, PingPongAlternatesSides) {
  NodeBench bench;
  FeedbackNodes fd(bench, kDelayInSamples | kPingPong, 100, 0.5, 0.0, 1.0);
  const std::vector<StereoValue> out = impulseResponse(bench, fd.node, fd.signal, 400, lanes(1.0, 0.0));
  EXPECT_EQ(left(out[99]), 0.0);
  EXPECT_EQ(right(out[99]), 1.0);
  EXPECT_EQ(left(out[198]), 0.5);
  EXPECT_EQ(right(out[198]), 0.0);
  EXPECT_EQ(left(out[297]), 0.0);
  EXPECT_EQ(right(out[297]), 0.25);
}

// Feedback 0 isolates one damped echo. out[99] = 1 − k and out[100] = (1 − k)·k match a one-pole
// low-pass y = (1 − k)x + k·y_prev. For k = 0.9 the echo is 0.1, 0.09, …, and its sum over 400
// samples is 1 to within 1e-9.
TEST(FeedbackDelay, DampingLowPassesTheRepeats) {
  for (double k : {0.0, 0.5, 0.9}) {
    NodeBench bench;
    FeedbackNodes fd(bench, kDelayInSamples, 100, 0.0, k, 1.0);
    const std::vector<StereoValue> out = impulseResponse(bench, fd.node, fd.signal, 400);
    EXPECT_DOUBLE_EQ(left(out[99]), 1 - k);
    EXPECT_DOUBLE_EQ(left(out[100]), (1 - k) * k);
    double sum = 0;
    for (const StereoValue& v : out) sum += left(v);
    EXPECT_NEAR(sum, 1.0, 1e-9) << "damping keeps unit gain at DC";
  }
}

// A mix above 1 is clamped to 1. For mix 0.25 the dry impulse at step 0 is 0.75 and the echo at 99
// is 0.25.
TEST(FeedbackDelay, MixBlendsDryAndWet) {
  for (double mix : {0.0, 0.25, 1.0, 3.0}) {
    NodeBench bench;
    FeedbackNodes fd(bench, kDelayInSamples, 100, 0.0, 0.0, mix);
    const std::vector<StereoValue> out = impulseResponse(bench, fd.node, fd.signal, 200);
    const double m = std::min(mix, 1.0);
    EXPECT_DOUBLE_EQ(left(out[0]), 1 - m);
    EXPECT_DOUBLE_EQ(left(out[99]), m);
  }
}

// ---------------------------------------------------------------------------
// Reverb

struct ReverbNodes {
  // The inputs follow the node's input order: signal, input gain, room, damping, mix, width. The
  // defaults give a fully wet, mid-size room with a little damping.
  SynthNode& signal;
  SynthNode& inputGain;
  SynthNode& room;
  SynthNode& damping;
  SynthNode& mix;
  SynthNode& width;
  SynthNode& node;
  // kReverb is made without flags, unlike the delay nodes.
  ReverbNodes(NodeBench& b, double widthValue, double roomValue = 0.5, double mixValue = 1.0,
              double gainValue = 1.0, double dampingValue = 0.2)
      : signal(b.constant(0.0)),
        inputGain(b.constant(gainValue)),
        room(b.constant(roomValue)),
        damping(b.constant(dampingValue)),
        mix(b.constant(mixValue)),
        width(b.constant(widthValue)),
        node(b.make(kReverb, {&signal, &inputGain, &room, &damping, &mix, &width})) {}
};

// Width 1 keeps the lanes unmixed, so each lane's first non-zero sample shows its own shortest
// comb. The scan starts at 1, so step 0 is not counted.
TEST(Reverb, FirstReflectionsComeFromTheShortestCombInEachLane) {
  // The shortest comb line is 1,116 frames, 23 longer in the left lane.
  NodeBench bench;
  ReverbNodes rv(bench, 1.0);
  const std::vector<StereoValue> out = impulseResponse(bench, rv.node, rv.signal, 3000);
  int firstLeft = -1, firstRight = -1;
  for (int n = 1; n < 3000; ++n) {
    if (firstLeft < 0 && left(out[size_t(n)]) != 0) firstLeft = n;
    if (firstRight < 0 && right(out[size_t(n)]) != 0) firstRight = n;
  }
  EXPECT_EQ(firstRight, 1116);
  EXPECT_EQ(firstLeft, 1139);
}

// A width-1 run of the same asymmetric impulse gives each lane's unmixed tail. Every other width
// must blend them: for w = 0.5, left = 0.75·l + 0.25·r. Widths −1 and 2 must act as 0 and 1, and
// every 7th sample is compared.
TEST(Reverb, WidthMixesTheLanes) {
  NodeBench reference;
  ReverbNodes wide(reference, 1.0);
  const std::vector<StereoValue> unmixed = impulseResponse(reference, wide.node, wide.signal, 6000, lanes(0.3, 0.7));
  for (double width : {0.0, 0.25, 0.5, -1.0, 2.0}) {
    NodeBench bench;
    ReverbNodes rv(bench, width);
    const std::vector<StereoValue> out = impulseResponse(bench, rv.node, rv.signal, 6000, lanes(0.3, 0.7));
    const double w = std::clamp(width, 0.0, 1.0);
    for (size_t n = 1; n < out.size(); n += 7) {
      const double l = left(unmixed[n]), r = right(unmixed[n]);
      ASSERT_NEAR(left(out[n]), (1 + w) / 2 * l + (1 - w) / 2 * r, 1e-12) << "width " << width << " at " << n;
      ASSERT_NEAR(right(out[n]), (1 + w) / 2 * r + (1 - w) / 2 * l, 1e-12) << "width " << width << " at " << n;
    }
  }
}

// At width 0 each lane gets (l + r) / 2, so the two lanes must match exactly.
TEST(Reverb, ZeroWidthIsMono) {
  NodeBench bench;
  ReverbNodes rv(bench, 0.0);
  const std::vector<StereoValue> out = impulseResponse(bench, rv.node, rv.signal, 5000);
  for (size_t n = 1; n < out.size(); ++n) ASSERT_EQ(left(out[n]), right(out[n])) << n;
}

// The same impulse on the left only and on the right only must give identical output in both
// lanes, so the reverb is fed the lane sum. A gain of 0.5 scales the output by 0.5³ = 1/8, a gain
// of −1 gives silence, and the energy check keeps these comparisons from passing on all-zero
// output.
TEST(Reverb, InputIsTheMonoSumScaledByTheCubedGain) {
  auto tail = [](StereoValue impulse, double gain) {
    NodeBench bench;
    ReverbNodes rv(bench, 1.0, 0.5, 1.0, gain);
    return impulseResponse(bench, rv.node, rv.signal, 4000, impulse);
  };
  const std::vector<StereoValue> leftOnly = tail(lanes(1.0, 0.0), 1.0);
  const std::vector<StereoValue> rightOnly = tail(lanes(0.0, 1.0), 1.0);
  const std::vector<StereoValue> half = tail(lanes(1.0, 0.0), 0.5);
  const std::vector<StereoValue> negative = tail(lanes(1.0, 0.0), -1.0);
  double energy = 0;
  for (size_t n = 0; n < leftOnly.size(); ++n) {
    ASSERT_EQ(left(leftOnly[n]), left(rightOnly[n]));
    ASSERT_EQ(right(leftOnly[n]), right(rightOnly[n]));
    ASSERT_NEAR(left(half[n]), left(leftOnly[n]) / 8, 1e-15);
    ASSERT_EQ(left(negative[n]), 0.0);
    energy += left(leftOnly[n]) * left(leftOnly[n]);
  }
  EXPECT_GT(energy, 0.01);
}

// Left-lane energy of the wet impulse response over samples [from, to), with damping 0 and width
// 1, so only the room size changes the decay.
double tailEnergy(double room, int from, int to) {
  NodeBench bench;
  ReverbNodes rv(bench, 1.0, room, 1.0, 1.0, 0.0);
  const std::vector<StereoValue> out = impulseResponse(bench, rv.node, rv.signal, to);
  double energy = 0;
  for (int n = from; n < to; ++n) energy += left(out[size_t(n)]) * left(out[size_t(n)]);
  return energy;
}

// Late energy (samples 40000 to 44100) is divided by early energy (2000 to 6100). A room of 0 must
// die out by more than 60 dB, while a room of 1 still holds between 1e-3 and 1 of the early
// energy.
TEST(Reverb, RoomSizeLengthensTheTail) {
  const double smallRoom = tailEnergy(0.0, 40000, 44100) / tailEnergy(0.0, 2000, 6100);
  const double largeRoom = tailEnergy(1.0, 40000, 44100) / tailEnergy(1.0, 2000, 6100);
  EXPECT_LT(smallRoom, 1e-6);
  EXPECT_GT(largeRoom, 1e-3);
  EXPECT_LT(largeRoom, 1.0);
}

// With mix 0 the output must equal the sine input bit for bit. Then a wet reverb with room 0 is
// fed a constant 0.1 for 100000 samples and must settle at 0, so a DC block sits in the wet path.
TEST(Reverb, MixAndDcBlocking) {
  NodeBench bench;
  ReverbNodes dry(bench, 1.0, 0.5, 0.0);
  const std::vector<StereoValue> out = bench.run(dry.node, 3000, [&](int n) { dry.signal.output = both(std::sin(n)); });
  for (int n = 0; n < 3000; ++n) ASSERT_EQ(left(out[size_t(n)]), std::sin(n));

  NodeBench dcBench;
  ReverbNodes wet(dcBench, 1.0, 0.0, 1.0);
  wet.signal.output = both(0.1);
  dcBench.run(wet.node, 100000);
  EXPECT_NEAR(left(wet.node.output), 0.0, 1e-6) << "a constant input leaves no offset";
}

// ---------------------------------------------------------------------------
// TapeStop

struct TapeNodes {
  // Inputs in the node's order: signal, trigger, a third input held at 0, slow-down time, speed-up
  // time and pitch.
  SynthNode& signal;
  SynthNode& trigger;
  SynthNode& spare;
  SynthNode& slowDown;
  SynthNode& speedUp;
  SynthNode& pitch;
  SynthNode& node;
  // Trigger and signal start at 0, so a freshly made node is idle until a test raises the trigger.
  TapeNodes(NodeBench& b, double slowDownValue, double speedUpValue, double pitchValue = 0.0)
      : signal(b.constant(0.0)),
        trigger(b.constant(0.0)),
        spare(b.constant(0.0)),
        slowDown(b.constant(slowDownValue)),
        speedUp(b.constant(speedUpValue)),
        pitch(b.constant(pitchValue)),
        node(b.make(kTapeStop, {&signal, &trigger, &spare, &slowDown, &speedUp, &pitch}, 0)) {}

  // Runs with the input as a ramp (sample number / 1000) counted from `start`.
  std::vector<double> runRamp(NodeBench& bench, int start, int samples) {
    // The input at step n is (start + n) / 1000, so an output × 1000 reads back the sample
    // position being played.
    std::vector<double> out;
    for (int n = 0; n < samples; ++n) {
      signal.output = both((start + n) / 1000.0);
      out.push_back(left(bench.step(node)));
    }
    return out;
  }
};

// The trigger stays at 0, so the output is the live ramp and the status is zero in both lanes.
TEST(TapeStop, PassesTheInputWhenIdle) {
  NodeBench bench;
  TapeNodes tape(bench, 1.0, 0.0);
  const std::vector<double> out = tape.runRamp(bench, 0, 500);
  for (int n = 0; n < 500; ++n) EXPECT_EQ(out[size_t(n)], n / 1000.0);
  EXPECT_TRUE(isZeroInBothLanes(tape.node.status));
}

// With the trigger held and a slow-down of 0 the tape never slows. It tracks the input within 1e-6
// while the left status reads 1.
TEST(TapeStop, WithoutSlowDownTheTapeFollowsTheInput) {
  NodeBench bench;
  TapeNodes tape(bench, 0.0, 0.0);
  tape.trigger.output = both(1.0);
  const std::vector<double> out = tape.runRamp(bench, 0, 20000);
  for (int n = 0; n < 20000; ++n) ASSERT_NEAR(out[size_t(n)], n / 1000.0, 1e-6) << n;
  EXPECT_EQ(left(tape.node.status), 1.0) << "active";
}

// The speed drops by 1/4096 per sample, so the position after 4096 samples is the sum of 1 − (n +
// 1)/4096 for n from 0 to 4094: 4095 − 2047.5 = 2047.5. Once stopped the output holds out[4096].
TEST(TapeStop, SlowsToAStopOverFourThousandSamples) {
  NodeBench bench;
  TapeNodes tape(bench, 1.0, 0.0);
  tape.trigger.output = both(1.0);
  const std::vector<double> out = tape.runRamp(bench, 0, 8000);
  // The read position advances by the speed, which drops by 1/4096 per sample.
  double position = 0;
  for (int n = 0; n < 4096; ++n) {
    ASSERT_NEAR(out[size_t(n)] * 1000, position, 1e-6) << n;
    position += std::max(1.0 - (n + 1) / 4096.0, 0.0);
  }
  EXPECT_NEAR(out[4095] * 1000, 2047.5, 0.6);
  for (int n = 4096; n < 8000; ++n) ASSERT_EQ(out[size_t(n)], out[4096]) << "stopped at " << n;
}

// Stopped near 4096, the tape changes by less than 0.0001 over 4 samples. By 9000 it moves more
// than one input step per sample to catch up, and by 19999 it plays the live input exactly.
TEST(TapeStop, SpeedsUpAgainAndRejoinsTheLiveInput) {
  NodeBench bench;
  TapeNodes tape(bench, 1.0, 1.0);
  tape.trigger.output = both(1.0);
  const std::vector<double> out = tape.runRamp(bench, 0, 20000);
  // Stopped around sample 4096, then accelerating by 1/4096 per sample.
  EXPECT_LT(out[4100] - out[4096], 0.0001);
  EXPECT_GT(out[9000] - out[8999], 0.001);
  EXPECT_EQ(out[19999], 19999 / 1000.0);
}

// A pitch of −12/128 halves the playback speed, so sample n plays position n / 2.
TEST(TapeStop, PitchScalesThePlaybackSpeed) {
  NodeBench bench;
  TapeNodes tape(bench, 0.0, 0.0, -12.0 / 128);
  tape.trigger.output = both(1.0);
  const std::vector<double> out = tape.runRamp(bench, 0, 2000);
  for (int n = 0; n < 2000; n += 100) EXPECT_NEAR(out[size_t(n)], n / 2.0 / 1000.0, 1e-4) << n;
}

// The trigger is held for 10 samples to record an effect value, then released. The output fades
// from the held value to the live ramp, keeping (31 − j)/32 of the difference at step j: j = 0
// keeps 31/32, and from j = 31 on the output equals the input, 41/1000.
TEST(TapeStop, FadesBackToTheInputOverThirtyTwoSamples) {
  NodeBench bench;
  TapeNodes tape(bench, 1.0, 0.0);
  tape.trigger.output = both(1.0);
  const std::vector<double> held = tape.runRamp(bench, 0, 10);
  const double effect = held.back();
  tape.trigger.output = both(0.0);
  const std::vector<double> out = tape.runRamp(bench, 10, 40);
  for (int j = 0; j < 40; ++j) {
    const double x = (10 + j) / 1000.0;
    const double remaining = std::max(31 - j, 0) / 32.0;
    EXPECT_NEAR(out[size_t(j)], (effect - x) * remaining + x, 1e-12) << j;
  }
  EXPECT_EQ(out[31], 41 / 1000.0);
}

// After stopping on an old recording and 100 samples idle, a trigger in the right lane alone
// starts a new recording. Output 0 is the live sample 6.1, and 5 samples later the position has
// advanced almost 5 steps, to about 6.105.
TEST(TapeStop, EachTriggerRestartsTheRecording) {
  NodeBench bench;
  TapeNodes tape(bench, 1.0, 0.0);
  tape.trigger.output = both(1.0);
  tape.runRamp(bench, 0, 6000);  // stopped on an old recording
  tape.trigger.output = both(0.0);
  tape.runRamp(bench, 6000, 100);
  tape.trigger.output = lanes(0.0, 0.7);  // either lane triggers
  const std::vector<double> out = tape.runRamp(bench, 6100, 10);
  EXPECT_EQ(out[0], 6.1);
  EXPECT_NEAR(out[5], 6.105, 1e-5);
}

}  // namespace

}  // namespace synth
