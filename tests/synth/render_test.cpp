// The render loop: step count, floating-point environment, the published
// progress counter and the render thread.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <bit>
#include <thread>

#include "synth/synth.h"
#include "synth/synth_state.h"
#include "synth_test_support.h"

namespace synth {

namespace {

using synthtest::LoadedSynth;
using synthtest::PatchBuilder;
using synthtest::Ref;
using synthtest::SongBuilder;

// Root = 1 / 10, a quotient whose nearest and truncated roundings differ in
// double and in float.
PatchBuilder tenthPatch() {
  PatchBuilder patch;
  patch.shared(kDivide, {patch.mono(1.0f), patch.mono(10.0f)});
  return patch;
}

// A length past what the synthesizer renders must not reach the allocator (2^32 - 1
// frames once asked for a 32 GB buffer and crashed the writer when it came back null).
TEST(RenderLoop, RefusesSongsLongerThanItRenders) {
  const struct {
    uint32_t totalSamples;
    bool accepted;
  } cases[] = {{kMaxSongFrames, true}, {kMaxSongFrames + 1, false}, {0x80000000u, false}, {0xFFFFFFFFu, false}};
  for (const auto& c : cases) {
    const PatchBuilder patch = tenthPatch();
    const std::vector<uint16_t> words = patch.words();
    const std::vector<uint8_t> song = SongBuilder(c.totalSamples, 64).bytes();
    const bool accepted = initSynth(SynthSetup{song, words, patch.firstConstantWord(), patch.firstStereoConstantWord(),
                                               patch.endOfConstants(), {}});
    EXPECT_EQ(c.accepted, accepted) << c.totalSamples;
    EXPECT_EQ(c.accepted ? size_t{c.totalSamples} : 0u, songFrameCount()) << c.totalSamples;
    if (!c.accepted) {
      EXPECT_EQ(nullptr, songBuffer());
      EXPECT_EQ(0u, renderSteps(4));
      EXPECT_TRUE(isRenderFinished());
    }
    resetSynth();
  }
}

TEST(RenderLoop, RendersWholeStepsPastThePlayedLength) {
  const struct {
    uint32_t totalSamples;
    uint32_t samplesPerTick;
    size_t framesWritten;
  } cases[] = {
      {130, 64, 192}, {128, 64, 128}, {1, 64, 64}, {0, 64, 0}, {0x80000000u, 64, 0},  // negative as signed
      {100, 0, 0},                                                                    // a zero step never advances
      {10, 3, 12},
  };
  for (const auto& c : cases) {
    const PatchBuilder patch = tenthPatch();
    LoadedSynth synth(patch, SongBuilder(c.totalSamples, c.samplesPerTick));
    EXPECT_EQ(renderSteps(SIZE_MAX), c.framesWritten) << c.totalSamples << "/" << c.samplesPerTick;
    EXPECT_TRUE(isRenderFinished());
    EXPECT_EQ(renderedFrames(), c.framesWritten);
    EXPECT_EQ(renderSteps(SIZE_MAX), 0u) << "a finished render stays finished";
  }
}

TEST(RenderLoop, TheFullSongLengthIs186103Steps) {
  // Step count arithmetic of the shipped length, without rendering it.
  const uint64_t total = 11910546, step = 64;
  const uint64_t steps = (total + step - 1) / step;
  EXPECT_EQ(steps, 186103u);
  EXPECT_EQ(steps * step - total, 46u);
  LoadedSynth synth(tenthPatch(), SongBuilder(11910546));
  EXPECT_EQ(synthState.songBufferFrames, 11910592u);
  EXPECT_EQ(songFrameCount(), 11910546u);
}

TEST(RenderLoop, RoundsTowardZeroInsideAndRestoresTheCallersControlWord) {
  const PatchBuilder patch = tenthPatch();
  LoadedSynth synth(patch, SongBuilder(64));
  const unsigned callerWord = _mm_getcsr();
  renderSteps(1);
  EXPECT_EQ(_mm_getcsr(), callerWord);
  // 0.1 is ...9A rounded to nearest and ...99 truncated; as a float ...CD and ...CC.
  EXPECT_EQ(std::bit_cast<uint64_t>(left(synth.node(patch, Ref{Ref::Kind::node, 0}).output)), 0x3FB9999999999999u);
  EXPECT_EQ(std::bit_cast<uint32_t>(synthtest::leftFrame(0)), 0x3DCCCCCCu);
  volatile double one = 1.0, ten = 10.0;
  EXPECT_EQ(std::bit_cast<uint64_t>(one / ten), 0x3FB999999999999Au) << "the caller still rounds to nearest";
}

TEST(RenderLoop, FirstSampleOfEveryStepIsAControlTick) {
  const PatchBuilder patch = tenthPatch();
  LoadedSynth synth(patch, SongBuilder(64 * 3));
  EXPECT_EQ(synthState.tick, 1u);
  for (int step = 0; step < 3; ++step) {
    EXPECT_EQ(synthState.tick % 16, 1u);
    renderSteps(1);
  }
  EXPECT_EQ(synthState.tick, 1u + 3 * 64);
}

TEST(RenderLoop, PublishedProgressNeverRunsAheadOfTheWrittenFrames) {
  PatchBuilder patch;
  patch.shared(kAdd, {patch.mono(0.5f), patch.mono(0.25f)});
  const uint32_t total = 64 * 100000;
  LoadedSynth synth(patch, SongBuilder(total));
  std::thread renderer(renderThread);
  size_t lastSeen = 0;
  size_t checks = 0;
  bool allWritten = true;
  bool monotonic = true;
  bool finished = false;
  do {
    finished = isRenderFinished();
    const size_t frames = renderedFrames();
    monotonic = monotonic && frames >= lastSeen;
    if (frames > 0) {
      allWritten = allWritten && songBuffer()[2 * (frames - 1)] == 0.75f && songBuffer()[2 * (frames - 1) + 1] == 0.75f;
      ++checks;
    }
    lastSeen = frames;
  } while (!finished);
  renderer.join();
  EXPECT_TRUE(monotonic);
  EXPECT_TRUE(allWritten) << "a published frame was not yet written";
  EXPECT_EQ(renderedFrames(), total);
  EXPECT_GT(checks, 0u);
}

}  // namespace

}  // namespace synth
