// Flat evaluation schedules must reproduce the graph walk sample for sample:
// the same nodes computing in the same order, including where the order shows
// (noise draws), nodes reached twice, feedback paths, shared nodes another
// voice already evaluated, and voices started, stolen and released.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "content/builtin_song.h"
#include "synth/allocator.h"
#include "synth/schedule.h"
#include "synth/synth.h"
#include "synth/synth_state.h"
#include "synth_test_support.h"

namespace synth {

namespace {

using synthtest::ChannelPatch;
using synthtest::Event;
using synthtest::PatchBuilder;
using synthtest::Ref;
using synthtest::SongBuilder;

// Every node's result feeds the output, and several draw noise, so a node
// computed once too often, too rarely or out of order changes the samples.
struct OrderSensitivePatch {
  ChannelPatch channels;

  OrderSensitivePatch() {
    PatchBuilder& patch = channels.patch;
    const Ref zero = patch.mono(0.0f);
    const Ref one = patch.mono(1.0f);
    const Ref half = patch.mono(0.5f);
    // A zero-scale RandomValue draws on every call: one draw too many shifts
    // every later draw. Shared, under a shared Add: a voice that finds the Add
    // already evaluated must not call it.
    const Ref sharedDrawing = patch.shared(kAdd, {patch.shared(kRandomValue, {zero}), one});
    // Drawing again, with one shared consumer in channel 2's effects and
    // reached by channel 3's voices too, which run first (the mix sums the
    // channels last first): channel 2 must find it evaluated.
    const Ref sidechain = patch.shared(kAdd, {patch.shared(kRandomValue, {zero}), half});
    // And one consumed by the effects of channels 2 and 3.
    const Ref bus = patch.shared(kAdd, {patch.shared(kRandomValue, {zero}), half});
    patch.setInputs(channels.gates[2],
                    {patch.shared(kAdd, {patch.shared(kAdd, {channels.lists[2], sidechain}), bus}), one});
    patch.setInputs(channels.gates[3], {patch.shared(kAdd, {channels.lists[3], bus}), one});

    for (int channel : {2, 3}) {
      const Ref envelope = patch.voice(kEnvelope, {patch.mono(0.2f), patch.mono(0.3f), half, patch.mono(0.25f), one});
      const Ref drawnOnce = patch.voice(kRandomValue, {one});
      const Ref drawing = patch.voice(kRandomValue, {zero});  // reached from two parents
      const Ref scaled = patch.voice(kMultiply, {envelope, drawnOnce});
      const Ref feedback = patch.voice(kAdd);
      patch.setInputs(feedback, {scaled, patch.voice(kMultiply, {feedback, half})});
      std::vector<Ref> parts{scaled, patch.voice(kAdd, {drawing, envelope}), patch.voice(kAdd, {drawing, sharedDrawing}),
                             feedback};
      // On one channel a RandomValue, evaluated first (a Sum goes last input
      // first), pulls the envelope through its own walk before the envelope's
      // step, on every sample: its zero scale keeps it drawing.
      if (channel == 3) parts.push_back(patch.voice(kRandomValue, {patch.voice(kMultiply, {envelope, zero})}));
      if (channel == 3) parts.push_back(patch.voice(kAdd, {sidechain, envelope}));
      const Ref mixed = patch.voice(kSum, parts);
      const Ref voice = patch.voice(kVoiceOutput, {mixed, envelope, patch.voice(kStatusToUnit, {envelope})});
      channels.addInstrument(channel, voice, 0, 127, 3);  // 8 voices
    }
  }
};

SongBuilder stealingSong() {
  SongBuilder song(64 * 400);
  // Ten held notes on an 8-voice instrument: the last two steal.
  std::vector<Event> ons, offs;
  for (uint32_t i = 0; i < 10; ++i) {
    ons.push_back({1 + 3 * i, 50 + i, 40 + 8 * i});
    offs.push_back({60 + 2 * i, 50 + i});
  }
  song.stream(kKindNoteOff, 2, offs);
  song.stream(kKindNoteOn, 2, ons);
  song.stream(kKindNoteOff, 3, {{20, 60}, {70, 64}, {90, 67}});
  song.stream(kKindNoteOn, 3, {{5, 60, 100}, {6, 64, 90}, {6, 67, 80}});
  return song;
}

std::vector<float> renderAll(const OrderSensitivePatch& rig, const SongBuilder& song, bool flat,
                             size_t* liveBlocksAtEnd) {
  const std::vector<uint16_t> words = rig.channels.patch.words();
  const std::vector<uint8_t> bytes = song.bytes();
  SynthSetup setup{bytes, words, rig.channels.patch.firstConstantWord(), rig.channels.patch.firstStereoConstantWord(),
                   rig.channels.patch.endOfConstants(), {}};
  setup.flatSchedules = flat;
  initSynth(setup);
  EXPECT_EQ(synthState.rootSchedule != nullptr, flat);
  const size_t liveAtStart = liveBlockCount();
  renderSteps(SIZE_MAX);
  *liveBlocksAtEnd = liveBlockCount() - liveAtStart;
  std::vector<float> out(songBuffer(), songBuffer() + 2 * renderedFrames());
  resetSynth();
  return out;
}

TEST(FlatSchedule, RendersTheSameSamplesAsTheWalk) {
  const OrderSensitivePatch rig;
  const SongBuilder song = stealingSong();
  size_t walkedLeft = 0, flatLeft = 0;
  const std::vector<float> walked = renderAll(rig, song, false, &walkedLeft);
  const std::vector<float> flat = renderAll(rig, song, true, &flatLeft);

  ASSERT_EQ(walked.size(), flat.size());
  ASSERT_FALSE(walked.empty());
  size_t firstDifference = walked.size();
  for (size_t i = 0; i < walked.size() && firstDifference == walked.size(); ++i)
    if (std::memcmp(&walked[i], &flat[i], sizeof(float)) != 0) firstDifference = i;
  EXPECT_EQ(firstDifference, walked.size()) << "first differing value at frame " << firstDifference / 2;

  float peak = 0;
  for (float v : walked) peak = std::max(peak, std::abs(v));
  EXPECT_GT(peak, 0.01f) << "the voices should sound";
  // Every voice has ended by the end of the song: its nodes and its schedule
  // are gone. What stays are the two shared nodes that only voices reach,
  // built with the first voice.
  EXPECT_EQ(walkedLeft, 2u);
  EXPECT_EQ(flatLeft, 2u);
}

// The unrolled walk of a node reached along many paths grows with the number
// of paths; past a bound the schedule is refused and the graph walked.
TEST(FlatSchedule, RefusesAGraphWhoseWalkWouldUnrollTooFar) {
  PatchBuilder patch;
  // Twenty layers of Add(previous, previous): 2^20 paths to the bottom.
  std::vector<Ref> layers{patch.shared(kAdd)};
  for (int i = 0; i < 20; ++i) layers.push_back(patch.shared(kAdd));
  const Ref bottom = patch.shared(kMultiply, {patch.mono(1.0f), patch.mono(1.0f)});
  for (size_t i = 0; i + 1 < layers.size(); ++i) patch.setInputs(layers[i], {layers[i + 1], layers[i + 1]});
  patch.setInputs(layers.back(), {bottom, bottom});
  const std::vector<uint16_t> words = patch.words();
  const std::vector<uint8_t> bytes = SongBuilder(64 * 2).bytes();
  initSynth(SynthSetup{bytes, words, patch.firstConstantWord(), patch.firstStereoConstantWord(),
                       patch.endOfConstants(), {}});
  EXPECT_EQ(synthState.rootSchedule, nullptr);
  renderSteps(SIZE_MAX);
  EXPECT_FLOAT_EQ(songBuffer()[0], float(1 << 21)) << "the walk still renders it";
  resetSynth();
}

std::vector<float> renderBuiltInSong(size_t frames, bool flat) {
  SynthSetup setup{std::span<const uint8_t>(kSongData, kSongDataSize),
                   std::span<const uint16_t>(kPatchData, kPatchWordCount), kPatchFirstConstantWord,
                   kPatchFirstStereoConstantWord, kPatchEndOfConstants, {}};
  setup.flatSchedules = flat;
  initSynth(setup);
  while (renderedFrames() < frames && !isRenderFinished()) renderSteps(64);
  std::vector<float> out(songBuffer(), songBuffer() + 2 * frames);
  resetSynth();
  return out;
}

TEST(FlatSchedule, BuiltInSongOpeningIsBitIdenticalToTheWalk) {
  const size_t frames = 12 * 44100;
  const std::vector<float> walked = renderBuiltInSong(frames, false);
  const std::vector<float> flat = renderBuiltInSong(frames, true);
  EXPECT_EQ(std::memcmp(walked.data(), flat.data(), walked.size() * sizeof(float)), 0);
}

}  // namespace

}  // namespace synth
