// Graph building and release, the evaluation protocol, the channel gate, the
// simple node types and tempo-synced note lengths.
#include <gtest/gtest.h>

#include <cmath>

#include "synth/allocator.h"
#include "synth/stereo_math.h"
#include "synth/synth.h"
#include "synth/synth_state.h"
#include "synth_test_support.h"

namespace synth {

namespace {

using synthtest::LoadedSynth;
using synthtest::PatchBuilder;
using synthtest::Ref;
using synthtest::SongBuilder;

// One sample as the render loop runs it, without the sequencer.
void runSample(SynthNode& root) {
  // Follows the order of a sample: evaluate at the current tick, advance the tick so the next
  // evaluateNode computes again, then free whatever releaseNode queued during the sample.
  evaluateNode(root);
  ++synthState.tick;
  drainReleases();
}

// One beat at tempo 124 is 44100 * 60 / 124 = 21338.71 frames. The table values are multiples of
// it: 28451.61 is 4/3 beats and 149370.97 is 7 beats.
TEST(BeatLength, PicksTheNoteLengthFromTheTable) {
  resetSynth();
  synthState.tempo = both(124.0);
  const struct {
    double x;
    double frames;
    double tolerance;
  } cases[] = {
      {0.5, 28451.61, 0.01},           // float32 of 4/3 beats
      {1.0, 149370.97, 0.01},          // 7 beats
      {-0.3, 44100.0 * 60 / 124 / 32, 1e-9},  // below 0 acts as 0: 1/32 beat
      {0.0, 44100.0 * 60 / 124 / 32, 1e-9},
      {5.0, 149370.97, 0.01},          // above 1 acts as 1
      {0.47, 21338.71, 0.01},          // index 15: one beat
  };
  // The input value is printed on failure to tell the cases apart.
  for (const auto& c : cases) EXPECT_NEAR(left(beatLength(both(c.x))), c.frames, c.tolerance) << c.x;
  // Each lane picks its length on its own: 0.5 on the left gives 4/3 beats and 1.0 on the right
  // gives 7 beats.
  const StereoValue split = beatLength(lanes(0.5, 1.0));
  EXPECT_NEAR(left(split), 28451.61, 0.01);
  EXPECT_NEAR(right(split), 149370.97, 0.01);
  // Resets again so the tempo set here does not reach later tests.
  resetSynth();
}

// A patch whose voice template reaches one voice node by two paths, a shared
// node and a node owning a buffer.
struct TemplatePatch {
  PatchBuilder patch;
  Ref root, sharedSource, voiceRoot, doubled, sum, delay;

  // Inputs are set after creation because root, sum and voiceRoot take nodes created after them.
  // The node doubled is reached twice from sum and once from delay, and it reads the shared
  // sharedSource.
  TemplatePatch() {
    root = patch.shared(kMultiply);
    sharedSource = patch.shared(kAdd, {patch.mono(0.25f), patch.mono(0.5f)});
    voiceRoot = patch.voice(kVoiceOutput);
    sum = patch.voice(kAdd);
    doubled = patch.voice(kMultiply, {sharedSource, patch.mono(2.0f)});
    delay = patch.voice(kDelay, {doubled, patch.mono(0.0f)}, {0});
    patch.setInputs(root, {sharedSource, patch.mono(1.0f)});
    patch.setInputs(sum, {doubled, doubled});
    patch.setInputs(voiceRoot, {sum, delay, patch.mono(1.0f)});
  }

  // Increments voiceBuildCounter before each voice build. The tests below expect each build to
  // give new instances, while a node reached twice within one build stays a single instance.
  SynthNode* buildVoice() const {
    ++synthState.voiceBuildCounter;
    return buildNode(patch.wordOf(voiceRoot), BuildMode::voice);
  }
};

TEST(BuildNode, SharesNodesReachedTwiceAndTheSharedGraph) {
  TemplatePatch t;
  LoadedSynth synth(t.patch, SongBuilder(0));
  SynthNode& shared = synth.node(t.patch, t.sharedSource);
  // A node of the shared graph has shared set to 1, while the voice root built below has 0.
  EXPECT_EQ(shared.shared, 1u);

  SynthNode* first = t.buildVoice();
  SynthNode* second = t.buildVoice();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(first->shared, 0u);

  for (SynthNode* voice : {first, second}) {
    // The voice's inputs follow setInputs(voiceRoot, ...): input 0 is sum and input 1 is delay.
    SynthNode* sum = voice->inputs[0];
    EXPECT_EQ(sum->inputs[0], sum->inputs[1]) << "one instance per voice for a node reached twice";
    EXPECT_EQ(sum->inputs[0]->inputs[0], &shared) << "shared nodes are the shared instances";
    EXPECT_EQ(voice->inputs[1]->inputs[0], sum->inputs[0]);
    EXPECT_NE(voice->inputs[1]->ownedBuffer, nullptr);
  }
  // Each build makes its own doubled node.
  EXPECT_NE(first->inputs[0]->inputs[0], second->inputs[0]->inputs[0]);
  // The table keeps the latest instance of a template word.
  EXPECT_EQ(synthState.nodeTable[t.patch.wordOf(t.doubled)], second->inputs[0]->inputs[0]);
  // The Instrument-free shared build never instantiated the template.
  EXPECT_EQ(synth.node(t.patch, t.root).inputs[0], &shared);
}

TEST(ReleaseNode, FreesEveryVoiceNodeOnceAtTheEndOfTheSample) {
  TemplatePatch t;
  LoadedSynth synth(t.patch, SongBuilder(0));
  // Counted after loading, so the difference isolates the voice's own allocations.
  const size_t sharedBlocks = liveBlockCount();
  SynthNode* voice = t.buildVoice();
  // VoiceOutput, Add, Multiply and Delay, plus the delay's buffer.
  EXPECT_EQ(liveBlockCount(), sharedBlocks + 5);

  // Evaluated first so that the released nodes have outputs to read: sharedSource is 0.25 + 0.5 =
  // 0.75, doubled is 1.5 and sum is 1.5 + 1.5 = 3.
  evaluateNode(*voice);
  releaseNode(voice);
  releaseNode(voice);  // a released node reads as shared and is left alone
  EXPECT_EQ(liveBlockCount(), sharedBlocks + 5) << "nothing is freed mid-sample";
  EXPECT_DOUBLE_EQ(left(voice->inputs[0]->output), 3.0) << "released nodes stay readable";
  // Only the drain frees the five blocks, and the shared source stays marked shared.
  drainReleases();
  EXPECT_EQ(liveBlockCount(), sharedBlocks);
  EXPECT_EQ(synth.node(t.patch, t.sharedSource).shared, 1u);
}

TEST(Evaluation, EachNodeComputesOncePerSample) {
  PatchBuilder patch;
  const Ref root = patch.shared(kAdd);
  const Ref source = patch.shared(kMultiply, {patch.mono(3.0f), patch.mono(1.0f)});
  patch.setInputs(root, {source, source});
  LoadedSynth synth(patch, SongBuilder(0));
  SynthNode& rootNode = synth.node(patch, root);
  // rootNode.inputs[0] is source, and its inputs[0] is the constant 3.
  SynthNode& constant = *rootNode.inputs[0]->inputs[0];

  EXPECT_EQ(synthState.tick, 1u) << "the first sample is evaluated with tick 1";
  evaluateNode(rootNode);
  EXPECT_DOUBLE_EQ(left(rootNode.output), 6.0);
  // root is source + source, with source = 3 * 1, so it gives 6. Overwriting the constant with 5
  // changes nothing at the same tick. After ++tick, source recomputes 5 * 1 and root gives 10.
  constant.output = both(5.0);
  evaluateNode(rootNode);
  EXPECT_DOUBLE_EQ(left(rootNode.output), 6.0) << "same tick: the stamp stops a second computation";
  ++synthState.tick;
  evaluateNode(rootNode);
  EXPECT_DOUBLE_EQ(left(rootNode.output), 10.0);
}

// A gate whose signal is a controller entry the test sets directly.
struct GatePatch {
  PatchBuilder patch;
  Ref root, gate, source;
  // The controller reads this entry, and the test writes it directly through
  // synthState.controllers.
  static constexpr uint32_t kControllerEntry = 7;  // channel 0, controller 7

  GatePatch() {
    root = patch.shared(kMultiply);
    gate = patch.shared(kChannelGate);
    source = patch.shared(kController, {patch.mono(1.0f)}, {kControllerEntry});
    patch.setInputs(root, {gate, patch.mono(1.0f)});
    // Across the cases below, the gate's output is the controller's signal times this 2: 0.5 gives
    // 1, 0.25 gives 0.5, and (1e-7, 2e-7) gives (2e-7, 4e-7).
    patch.setInputs(gate, {source, patch.mono(2.0f)});
  }
};

TEST(ChannelGate, SleepsHoldingItsLastOutputAndWakesOnNotes) {
  GatePatch g;
  LoadedSynth synth(g.patch, SongBuilder(0));
  SynthNode& root = synth.node(g.patch, g.root);
  SynthNode& gate = synth.node(g.patch, g.gate);
  StereoValue& controller = synthState.controllers[GatePatch::kControllerEntry];

  controller = both(0.5);
  runSample(root);
  EXPECT_EQ(left(gate.output), 0.0) << "channels start asleep";
  EXPECT_EQ(left(synth.node(g.patch, g.source).output), 0.0) << "nothing below a sleeping gate runs";

  wakeChannelGate(gate);
  runSample(root);
  EXPECT_DOUBLE_EQ(left(gate.output), 1.0);

  // A signal far below the threshold lets the level decay until the gate sleeps.
  controller = lanes(1e-7, 2e-7);
  const double levelAfterWake = (0.125 - 1.0) * kGateDecay + 1.0;
  const double slowerLane = 4e-7;  // |output| of the right lane
  // The test models the level as moving geometrically toward the slower lane's |output|. After n
  // samples the level is slowerLane + (levelAfterWake - slowerLane) * kGateDecay^n. Solving for
  // the level to reach 0.00001 gives the expected count, and the loop may differ from it by up to
  // 2 samples.
  const double expectedSamples =
      std::ceil(std::log((0.00001 - slowerLane) / (levelAfterWake - slowerLane)) / std::log(kGateDecay));
  int samples = 0;
  do {
    runSample(root);
    ++samples;
  } while (isChannelGateActive(gate) && samples < 1000000);
  EXPECT_NEAR(samples, expectedSamples, 2.0);
  const StereoValue held = gate.output;
  EXPECT_DOUBLE_EQ(left(held), 2e-7);
  EXPECT_DOUBLE_EQ(right(held), 4e-7);

  controller = both(0.25);
  // A new signal for 100 samples leaves the output held, since nothing below a sleeping gate runs.
  for (int i = 0; i < 100; ++i) runSample(root);
  EXPECT_EQ(left(gate.output), left(held)) << "a sleeping channel keeps its last output";

  wakeChannelGate(gate);
  runSample(root);
  // Waking again makes the gate pass the new signal at once: 0.25 * 2 = 0.5.
  EXPECT_DOUBLE_EQ(left(gate.output), 0.5);
}

// Each input is a (left, right) stereo constant, and left and right are the expected output lanes.
struct SimpleCase {
  const char* name;
  uint32_t type;
  std::vector<std::pair<float, float>> inputs;
  double left;
  double right;
};

TEST(SimpleNodes, ComputeLaneByLane) {
  // A divide by zero in a lane gives 0, and clip uses the limit's magnitude. The pan cases match
  // left = x * sqrt(1 - right position) and right = x * sqrt(left position), with the position
  // clamped to [0, 1]. The crossed case (0.75, 0.25) therefore gives sqrt(0.75) on both sides.
  const double s = std::sqrt(0.75);
  const SimpleCase cases[] = {
      {"multiply", kMultiply, {{2, -3}, {4, 0.5}}, 8, -1.5},
      {"multiply alias", kMultiplyAlias, {{2, 3}, {4, 5}}, 8, 15},
      {"add", kAdd, {{2, -3}, {4, 0.5}}, 6, -2.5},
      {"divide by zero lane", kDivide, {{1, 2}, {0, 4}}, 0, 0.5},
      {"divide by zero right", kDivide, {{3, 2}, {2, 0}}, 1.5, 0},
      {"clip with negative limit", kClip, {{2, -0.25}, {-0.5, -0.5}}, 0.5, -0.25},
      {"crossfade", kCrossfade, {{1, 1}, {3, 5}, {0.25, 0.5}}, 1.5, 3},
      {"sum", kSum, {{1, 2}, {10, 20}, {100, 200}}, 111, 222},
      {"sum alias", kSumAlias, {{1, 2}}, 1, 2},
      {"pan centre-ish", kPan, {{1, 1}, {0.25, 0.75}}, 0.5, 0.5},
      {"pan clamps left", kPan, {{2, 2}, {-1, -1}}, 2, 0},
      {"pan clamps right", kPan, {{2, 2}, {3, 3}}, 0, 2},
      {"pan uses crossed lanes", kPan, {{1, 1}, {0.75, 0.25}}, s, s},
  };
  for (const SimpleCase& c : cases) {
    // Each case builds its own patch and LoadedSynth, so no node or state carries over between
    // cases.
    PatchBuilder patch;
    const Ref root = patch.shared(c.type);
    std::vector<Ref> inputs;
    for (const auto& [l, r] : c.inputs) inputs.push_back(patch.stereo(l, r));
    patch.setInputs(root, inputs);
    LoadedSynth synth(patch, SongBuilder(0));
    SynthNode& node = synth.node(patch, root);
    evaluateNode(node);
    EXPECT_DOUBLE_EQ(left(node.output), c.left) << c.name;
    EXPECT_DOUBLE_EQ(right(node.output), c.right) << c.name;
  }
}

TEST(SimpleNodes, StatusToUnitAndController) {
  PatchBuilder patch;
  const Ref root = patch.shared(kAdd);
  const Ref voiceLike = patch.shared(kVoiceOutput, {patch.mono(1), patch.mono(1), patch.stereo(0, 3)});
  const Ref unit = patch.shared(kStatusToUnit, {voiceLike});
  // The test sets this entry to 0.5 and expects (1, 2), which is the entry's value times the
  // stereo input (2, 4).
  const Ref controller = patch.shared(kController, {patch.stereo(2, 4)}, {3 * 128 + 1});
  patch.setInputs(root, {unit, controller});
  LoadedSynth synth(patch, SongBuilder(0));
  synthState.controllers[3 * 128 + 1] = both(0.5);
  evaluateNode(synth.node(patch, root));
  // The voice-like node's third input (0, 3) comes out of StatusToUnit as (0, 1).
  EXPECT_EQ(left(synth.node(patch, unit).output), 0.0);
  EXPECT_EQ(right(synth.node(patch, unit).output), 1.0);
  EXPECT_EQ(left(synth.node(patch, controller).output), 1.0);
  EXPECT_EQ(right(synth.node(patch, controller).output), 2.0);
}

TEST(Constants, MonoAndStereoConstantsAreWidenedFloats) {
  PatchBuilder patch;
  const Ref root = patch.shared(kAdd);
  const Ref mono = patch.mono(0.1f);
  const Ref stereo = patch.stereo(0.2f, -1.5f);
  patch.setInputs(root, {mono, stereo});
  LoadedSynth synth(patch, SongBuilder(0));
  const SynthNode& monoNode = synth.node(patch, mono);
  const SynthNode& stereoNode = synth.node(patch, stereo);
  // Constants hold float32 values widened to double, so the expected value is double(0.1f), not
  // 0.1.
  EXPECT_EQ(left(monoNode.output), double(0.1f));
  EXPECT_EQ(right(monoNode.output), double(0.1f));
  EXPECT_EQ(monoNode.inputCount, 1u);
  EXPECT_EQ(left(stereoNode.output), double(0.2f));
  EXPECT_EQ(right(stereoNode.output), -1.5);
  // A mono constant has one input with both lanes equal, and a stereo constant has two. Constants
  // belong to the shared graph.
  EXPECT_EQ(stereoNode.inputCount, 2u);
  EXPECT_EQ(stereoNode.shared, 1u);
}

}  // namespace

}  // namespace synth
