// Song decoding and event delivery: timing, key ranges, note switches and
// controllers.
#include <gtest/gtest.h>

#include <optional>

#include "synth/sequencer.h"
#include "synth/synth.h"
#include "synth/synth_state.h"
#include "synth_test_support.h"

namespace synth {

namespace {

using synthtest::ChannelPatch;
using synthtest::Event;
using synthtest::LoadedSynth;
using synthtest::PatchBuilder;
using synthtest::Ref;
using synthtest::SongBuilder;


// A voice that sounds its velocity/128 and ends as soon as it is released.
Ref velocityVoice(PatchBuilder& patch) {
  const Ref one = patch.mono(1.0f);
  return patch.voice(kVoiceOutput, {patch.voice(kVoiceVelocity, {one}), one, patch.voice(kVoiceGate, {one})});
}

// The song has a 16-byte header with a 32-bit coded length at offset 12. Decoding replaces each
// data byte with the running sum mod 256: 5, 5+250 = 255, 255+1 = 0, then 0. The four 0xFF bytes
// lie past the coded length and stay as they are.
TEST(SongDecoding, RunningSumLeavesHeaderAndEndMarker) {
  std::vector<uint8_t> song(16, 0);
  const uint32_t coded = 4;
  std::memcpy(song.data() + 12, &coded, 4);
  for (uint8_t b : {5, 250, 1, 0}) song.push_back(b);
  for (int i = 0; i < 4; ++i) song.push_back(0xFF);
  decodeSongDeltas(song.data(), song.size());
  const std::vector<uint8_t> decoded(song.begin() + 16, song.end());
  EXPECT_EQ(decoded, (std::vector<uint8_t>{5, 255, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
}

// Only two data bytes follow the header, so decoding stops at the buffer's end, 3 then 3+4 = 7,
// instead of reading 1000 bytes.
TEST(SongDecoding, CodedLengthBeyondTheDataIsCut) {
  std::vector<uint8_t> song(16, 0);
  const uint32_t coded = 1000;
  std::memcpy(song.data() + 12, &coded, 4);
  song.push_back(3);
  song.push_back(4);
  decodeSongDeltas(song.data(), song.size());
  EXPECT_EQ(song[16], 3);
  EXPECT_EQ(song[17], 7);
}

// The instruments are added in the constructor, and the synth is built only when load runs, so the
// patch is complete before loading.
struct SequencerRig {
  ChannelPatch channels;
  std::vector<Ref> instruments;
  std::optional<LoadedSynth> synth;

  // One instrument per key range on channel 2, added in order.
  explicit SequencerRig(std::vector<std::pair<uint32_t, uint32_t>> ranges = {{0, 127}}) {
    // The order of the ranges decides which instrument wins when two ranges overlap.
    for (auto [lowest, highest] : ranges)
      instruments.push_back(channels.addInstrument(2, velocityVoice(channels.patch), lowest, highest));
  }
  void load(const SongBuilder& song) { synth.emplace(channels.patch, song); }
  std::vector<VoiceSnapshot> voices(size_t i = 0) const {
    return activeVoices(synth->node(channels.patch, instruments[i]));
  }
  SynthNode& gate(int channel) const { return synth->node(channels.patch, channels.gates[channel]); }
};

// At 64 frames per step, the note-on at step 2 sounds from frame 128 at velocity 64/128 = 0.5. The
// note-off at step 4 leaves frame 256 sounding and silences frame 257. Each stream's position
// shows it consumed one event.
TEST(Sequencer, EventsArriveBeforeTheFirstSampleOfTheirStep) {
  SequencerRig rig;
  SongBuilder song(64 * 6);
  song.stream(kKindNoteOff, 2, {{4, 60}});
  song.stream(kKindNoteOn, 2, {{2, 60, 64}});
  rig.load(song);
  renderSteps(6);
  EXPECT_EQ(synthtest::leftFrame(127), 0.0f);
  EXPECT_EQ(synthtest::leftFrame(128), 0.5f);
  EXPECT_EQ(synthtest::leftFrame(256), 0.5f) << "the release sample still sounds";
  EXPECT_EQ(synthtest::leftFrame(257), 0.0f);
  EXPECT_EQ(synthState.streamPositions[0], 1u);
  EXPECT_EQ(synthState.streamPositions[1], 1u);
  EXPECT_EQ(synthState.noteOnCounter, 1u);
}

// The empty stream on channel 5 still takes index 0, so the note-on stream is index 1. It delivers
// both of its events at step 1.
TEST(Sequencer, EmptyStreamOnlyAdvancesTheOrdinal) {
  SequencerRig rig;
  SongBuilder song(64 * 2);
  song.stream(kKindNoteOff, 5, {});
  song.stream(kKindNoteOn, 2, {{1, 60, 64}, {1, 62, 32}});
  rig.load(song);
  renderSteps(2);
  EXPECT_EQ(synthState.streamPositions[0], 0u);
  EXPECT_EQ(synthState.streamPositions[1], 2u);
  EXPECT_EQ(rig.voices().size(), 2u);
}

// The time 0x010203 is 66051 steps, or 0x010203 * 16 frames. After exactly that many steps the
// note is still pending; it arrives with the next step.
TEST(Sequencer, EventTimesUseAllThreeTimeBytes) {
  SequencerRig rig;
  // 16 frames per step: still a control tick at every step, and a short render.
  SongBuilder song(16 * 70000, 16);
  song.stream(kKindNoteOn, 2, {{0x010203, 60, 64}});
  rig.load(song);
  renderSteps(0x010203);
  EXPECT_TRUE(rig.voices().empty());
  EXPECT_EQ(synthState.streamTimes[0], 0x010203u * 16);
  renderSteps(1);
  EXPECT_EQ(rig.voices().size(), 1u);
}

// Note 61 lies in both ranges and goes to the later instrument, number 1. Note 40 only fits
// instrument 0.
TEST(Sequencer, KeyRangesPickTheLastMatchingInstrument) {
  SequencerRig rig({{0, 127}, {60, 72}});
  SongBuilder song(64 * 2);
  song.stream(kKindNoteOn, 2, {{0, 61, 64}, {0, 40, 64}});
  rig.load(song);
  renderSteps(1);
  ASSERT_EQ(rig.voices(0).size(), 1u);
  EXPECT_EQ(rig.voices(0)[0].note, 40);
  ASSERT_EQ(rig.voices(1).size(), 1u);
  EXPECT_EQ(rig.voices(1)[0].note, 61);
}

// The gate is checked after step 0 and again after step 1, where the note arrives. No instrument
// covers note 90, so nothing sounds.
TEST(Sequencer, NoteOutsideEveryRangeWakesTheGateButIsSilent) {
  SequencerRig rig({{60, 72}});
  SongBuilder song(64 * 2);
  song.stream(kKindNoteOn, 2, {{1, 90, 127}});
  rig.load(song);
  renderSteps(1);
  EXPECT_FALSE(isChannelGateActive(rig.gate(2))) << "asleep before the note";
  renderSteps(1);
  EXPECT_TRUE(isChannelGateActive(rig.gate(2))) << "awake after the note";
  EXPECT_TRUE(rig.voices().empty());
  EXPECT_EQ(synthtest::leftFrame(100), 0.0f);
}

// On channel 2, controller 112 switches note 60 and controller 127 switches note 75. A nonzero
// value starts the note with velocity value/128, and 0 releases it. The value is also stored as a
// controller.
TEST(Sequencer, NoteSwitchControllersPlayNotesSixtyToSeventyFive) {
  SequencerRig rig;
  SongBuilder song(64 * 4);
  song.stream(kKindController, 2, {{0, 10}, {1, 0}, {2, 20}}, 112);
  song.stream(kKindController, 2, {{3, 40}}, 127);
  rig.load(song);

  renderSteps(1);
  auto voices = rig.voices();
  ASSERT_EQ(voices.size(), 1u);
  EXPECT_EQ(voices[0].note, 60);
  EXPECT_EQ(voices[0].velocity, 10 / 128.0);

  renderSteps(1);
  EXPECT_TRUE(rig.voices().empty()) << "value 0 releases the switched note";

  renderSteps(1);
  voices = rig.voices();
  ASSERT_EQ(voices.size(), 1u);
  EXPECT_EQ(voices[0].velocity, 20 / 128.0);
  EXPECT_EQ(left(synthState.controllers[2 * 128 + 112]), 20 / 128.0);

  renderSteps(1);
  voices = rig.voices();
  ASSERT_EQ(voices.size(), 2u);
  EXPECT_EQ(voices[1].note, 75);
}

// Controller 113 switches note 61. Changing its value from 10 to 30 releases the old voice and
// starts a new one at 30/128, leaving one voice.
TEST(Sequencer, NoteSwitchRetriggersWhenTheValueChanges) {
  SequencerRig rig;
  SongBuilder song(64 * 2);
  song.stream(kKindController, 2, {{0, 10}, {1, 30}}, 113);
  rig.load(song);
  renderSteps(2);
  const auto voices = rig.voices();
  ASSERT_EQ(voices.size(), 1u) << "the old note was released and a new one started";
  EXPECT_EQ(voices[0].note, 61);
  EXPECT_EQ(voices[0].velocity, 30 / 128.0);
}

struct ControllerCase {
  uint32_t controller;
  uint32_t value;
  double stored;
};

// Controller 0 stores (value - 128) / 128, so 128 gives 0, 0 gives -1 and 192 gives 0.5.
// Controllers 1 and 50 store value / 128.
TEST(Sequencer, ControllerValuesAreStoredOver128) {
  const ControllerCase cases[] = {
      {0, 128, 0.0}, {0, 0, -1.0}, {0, 192, 0.5}, {1, 64, 0.5}, {50, 127, 127 / 128.0}, {83, 0, 0.0},
  };
  for (const ControllerCase& c : cases) {
    SequencerRig rig;
    SongBuilder song(64);
    song.stream(kKindController, 7, {{0, c.value}}, c.controller);
    rig.load(song);
    // Prefill with 99 so that a controller left unwritten fails the check. The index is channel *
    // 128 + controller.
    synthState.controllers[7 * 128 + c.controller] = both(99.0);
    renderSteps(1);
    const StereoValue stored = synthState.controllers[7 * 128 + c.controller];
    EXPECT_EQ(left(stored), c.stored) << c.controller << " " << c.value;
    EXPECT_EQ(right(stored), c.stored);
  }
}

}  // namespace

}  // namespace synth
