// Voices of the Instrument: allocation, stealing, legato glides, ordering of
// same-step events, release and the voice parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "synth/allocator.h"
#include "synth/synth.h"
#include "synth_test_support.h"

namespace synth {

namespace {

using synthtest::ChannelPatch;
using synthtest::Event;
using synthtest::LoadedSynth;
using synthtest::PatchBuilder;
using synthtest::Ref;
using synthtest::SongBuilder;


// How long a voice lives after its note-off.
enum class Lifetime { untilReleased, forever };

// VoiceOutput(sound = the voice field, level = 1, alive = gate or 1).
Ref voiceTemplate(PatchBuilder& patch, uint32_t soundField, Lifetime lifetime) {
  // The sound node reads the chosen voice field, and its constant input is 1. alive is the voice's
  // gate when the voice ends on release, and a constant 1 when it never ends.
  const Ref one = patch.mono(1.0f);
  const Ref sound = patch.voice(soundField, {one});
  const Ref alive = lifetime == Lifetime::untilReleased ? patch.voice(kVoiceGate, {one}) : one;
  return patch.voice(kVoiceOutput, {sound, one, alive});
}

// Puts the voice on an instrument on channel 2 for notes 0 to 127. The optional synth lets each
// test build its song after the patch, and load replaces any earlier one.
struct Rig {
  ChannelPatch channels;
  Ref instrument{};
  std::optional<LoadedSynth> synth;

  Rig(uint32_t soundField, Lifetime lifetime, uint32_t voiceLimitCode = 0, float pitchOffset = 0.0f,
      float glide = 0.0f) {
    PatchBuilder& patch = channels.patch;
    const Ref voice = voiceTemplate(patch, soundField, lifetime);
    // Pitch offset and glide reach the instrument as mono constants.
    instrument = channels.addInstrument(2, voice, 0, 127, voiceLimitCode, patch.mono(pitchOffset), patch.mono(glide));
  }
  void load(const SongBuilder& song) { synth.emplace(channels.patch, song); }
  // Snapshots the voices of the loaded instrument node, so load() must have run first.
  std::vector<VoiceSnapshot> voices() const { return activeVoices(synth->node(channels.patch, instrument)); }
};

// Both notes start at step 0. Frame 0 sums the two voices' velocity / 128: (10 + 20) / 128.
TEST(Instrument, SameStepNoteOnsStartNewestFirst) {
  Rig rig(kVoiceVelocity, Lifetime::forever);
  SongBuilder song(64 * 4);
  song.stream(kKindNoteOn, 2, {{0, 60, 10}, {0, 64, 20}});
  rig.load(song);
  renderSteps(1);
  const auto voices = rig.voices();
  ASSERT_EQ(voices.size(), 2u);
  // The later note-on takes the first free slot (scanned from the top) and the smaller age.
  EXPECT_EQ(voices[0].note, 64);
  EXPECT_EQ(voices[0].slot, 63u);
  EXPECT_EQ(voices[0].age, 0u);
  EXPECT_EQ(voices[1].note, 60);
  EXPECT_EQ(voices[1].slot, 62u);
  EXPECT_EQ(voices[1].age, 1u);
  EXPECT_FLOAT_EQ(synthtest::leftFrame(0), (10 + 20) / 128.0f);
}

// A step is 64 frames, so the note-on at step 1 starts at frame 64. The trigger reads 1 on that
// frame only and 0 on frames 63, 65 and 128.
TEST(Instrument, TriggerIsSetOnTheFirstSampleOnly) {
  Rig rig(kVoiceTrigger, Lifetime::forever);
  SongBuilder song(64 * 4);
  song.stream(kKindNoteOn, 2, {{1, 60, 100}});
  rig.load(song);
  renderSteps(3);
  EXPECT_EQ(synthtest::leftFrame(63), 0.0f);
  EXPECT_EQ(synthtest::leftFrame(64), 1.0f);
  EXPECT_EQ(synthtest::leftFrame(65), 0.0f);
  EXPECT_EQ(synthtest::leftFrame(128), 0.0f);
}

struct PitchCase {
  uint32_t field;
  float pitchOffset;
  double expected;
  double tolerance;
};

// Note 69 is 440 Hz, given in cycles per sample as 440 / 44100. Pitch is note / 128 plus the
// offset, and -0.09375 is -12 / 128: one octave down, which halves the bent frequency. The voice's
// own frequency stays 440 / 44100 whatever the offset.
TEST(Instrument, PitchAndFrequencyOfNote69) {
  const PitchCase cases[] = {
      {kVoiceBentFrequency, 0.0f, 440.0 / 44100, 1e-9},
      {kVoiceBentFrequency, -0.09375f, 220.0 / 44100, 1e-6},  // 12 semitones down, the exp2 split at -1
      {kVoicePitch, 0.0f, 69.0 / 128, 1e-7},
      {kVoicePitch, -0.09375f, 69.0 / 128 - 0.09375, 1e-7},
  };
  for (const PitchCase& c : cases) {
    Rig rig(c.field, Lifetime::forever, 0, c.pitchOffset);
    SongBuilder song(64);
    song.stream(kKindNoteOn, 2, {{0, 69, 100}});
    rig.load(song);
    renderSteps(1);
    // Frame 10 lies inside step 0, after the note-on.
    EXPECT_NEAR(synthtest::leftFrame(10), c.expected, c.tolerance) << c.field << " " << c.pitchOffset;
    const auto voices = rig.voices();
    ASSERT_EQ(voices.size(), 1u);
    EXPECT_NEAR(voices[0].frequency, 440.0 / 44100, 1e-9);
  }
}

TEST(Instrument, ReleasedVoiceIsFreedWhenItsRootFallsSilent) {
  Rig rig(kVoiceVelocity, Lifetime::untilReleased);
  SongBuilder song(64 * 4);
  song.stream(kKindNoteOff, 2, {{2, 60}});
  // Velocity 64 sounds 64 / 128 = 0.5 from step 1 until the note-off at step 2 stops the gate.
  song.stream(kKindNoteOn, 2, {{1, 60, 64}});
  rig.load(song);
  // Counted after loading, so any growth is the voice's own subgraph.
  const size_t blocksBefore = liveBlockCount();
  renderSteps(2);
  ASSERT_EQ(rig.voices().size(), 1u);
  EXPECT_GT(liveBlockCount(), blocksBefore);
  EXPECT_FLOAT_EQ(synthtest::leftFrame(127), 0.5f);
  renderSteps(1);
  EXPECT_TRUE(rig.voices().empty());
  EXPECT_EQ(liveBlockCount(), blocksBefore) << "the voice subgraph was returned";
  EXPECT_FLOAT_EQ(synthtest::leftFrame(128), 0.5f) << "the sample that finds the voice silent still adds it";
  EXPECT_EQ(synthtest::leftFrame(129), 0.0f);
}

TEST(Instrument, NoteOffsOfAStepComeBeforeItsNoteOns) {
  Rig rig(kVoiceVelocity, Lifetime::untilReleased);
  SongBuilder song(64 * 4);
  song.stream(kKindNoteOff, 2, {{1, 60}});
  // Note 60 gets an off and a new on at step 1. The off reaches the old voice (velocity 32) before
  // the new one (96) starts, so frame 64 sums both and frame 65 has only the new voice.
  song.stream(kKindNoteOn, 2, {{0, 60, 32}, {1, 60, 96}});
  rig.load(song);
  renderSteps(2);
  const auto voices = rig.voices();
  ASSERT_EQ(voices.size(), 1u);
  // Age counts voice starts, so the first voice had 0 and the new one has 1.
  EXPECT_EQ(voices[0].age, 1u) << "the old voice was released, a new one started";
  EXPECT_EQ(voices[0].gate, 1.0);
  EXPECT_FLOAT_EQ(synthtest::leftFrame(64), (32 + 96) / 128.0f) << "the old voice's last sample";
  EXPECT_FLOAT_EQ(synthtest::leftFrame(65), 96 / 128.0f);
}

TEST(Instrument, StealsTheOldestReleasedVoiceElseTheOldestHeld) {
  // Voice limit code 3: eight voices.
  Rig rig(kVoiceVelocity, Lifetime::forever, 3);
  SongBuilder song(64 * 8);
  // 62 and 61 are released at step 1. The second off for 61 at step 4 comes after its voice was
  // stolen.
  song.stream(kKindNoteOff, 2, {{1, 62}, {1, 61}, {4, 61}});
  song.stream(kKindNoteOn, 2,
              {{0, 60, 1}, {0, 61, 1}, {0, 62, 1}, {0, 63, 1}, {0, 64, 1}, {0, 65, 1}, {0, 66, 1}, {0, 67, 1},
               {2, 70, 1}, {3, 71, 1}});
  rig.load(song);
  renderSteps(1);
  ASSERT_EQ(rig.voices().size(), 8u);
  // Gives ~0u when no voice holds the note.
  const auto ageOf = [&](int note) {
    for (const auto& v : rig.voices())
      if (v.note == note) return v.age;
    return ~0u;
  };
  // Started newest first: note 67 has age 0, note 60 age 7.
  EXPECT_EQ(ageOf(67), 0u);
  EXPECT_EQ(ageOf(60), 7u);
  renderSteps(1);  // 62 (age 5) and 61 (age 6) released but still sounding
  EXPECT_EQ(rig.voices().size(), 8u);
  renderSteps(1);  // note 70 steals the oldest released voice: 62's
  auto voices = rig.voices();
  ASSERT_EQ(voices.size(), 8u);
  EXPECT_EQ(ageOf(62), ~0u);
  EXPECT_EQ(ageOf(70), 8u);
  int released = 0;
  // A released voice shows a negative note.
  for (const auto& v : voices) released += v.note < 0;
  EXPECT_EQ(released, 1) << "61 is still playing out its release";
  renderSteps(1);  // note 71 steals 61's released voice before any held one
  EXPECT_EQ(ageOf(71), 9u);
  for (const auto& v : rig.voices()) EXPECT_GE(v.note, 0);
  // No voice holds 61 any more, so its note-off changes no gate.
  renderSteps(1);  // a note-off for the stolen 61 only updates the held notes
  EXPECT_EQ(rig.voices().size(), 8u);
  for (const auto& v : rig.voices()) EXPECT_EQ(v.gate, 1.0);
}

TEST(Instrument, StealsTheOldestHeldVoiceWhenNoneIsReleased) {
  Rig rig(kVoiceVelocity, Lifetime::forever, 3);
  SongBuilder song(64 * 4);
  song.stream(kKindNoteOn, 2,
              {{0, 60, 1}, {0, 61, 1}, {0, 62, 1}, {0, 63, 1}, {0, 64, 1}, {0, 65, 1}, {0, 66, 1}, {0, 67, 1},
               {1, 80, 1}});
  rig.load(song);
  renderSteps(2);
  const auto voices = rig.voices();
  ASSERT_EQ(voices.size(), 8u);
  for (const auto& v : voices) EXPECT_NE(v.note, 67) << "67 was the oldest (age 0)";
}

TEST(Instrument, LegatoGlidesBetweenHeldNotes) {
  // Glide 1.0: a one-sample glide, so each retarget lands after one sample.
  Rig rig(kVoicePitch, Lifetime::untilReleased, 0, 0.0f, 1.0f);
  SongBuilder song(64 * 8);
  song.stream(kKindNoteOff, 2, {{3, 64}, {4, 60}});
  song.stream(kKindNoteOn, 2, {{0, 60, 100}, {1, 67, 100}, {2, 64, 100}});
  rig.load(song);

  renderSteps(1);
  ASSERT_EQ(rig.voices().size(), 1u);
  EXPECT_FLOAT_EQ(synthtest::leftFrame(10), 60 / 128.0f);

  renderSteps(2);  // 67, then 64 retarget the same voice
  auto voices = rig.voices();
  ASSERT_EQ(voices.size(), 1u);
  EXPECT_EQ(voices[0].note, 64);
  EXPECT_EQ(voices[0].age, 0u);
  EXPECT_FLOAT_EQ(synthtest::leftFrame(64), 60 / 128.0f) << "the glide starts at the current note";
  EXPECT_FLOAT_EQ(synthtest::leftFrame(65), 67 / 128.0f);
  // Frame 129 is the second frame of step 2, one sample into the glide to 64.
  EXPECT_FLOAT_EQ(synthtest::leftFrame(129), 64 / 128.0f);

  renderSteps(1);  // 64 released: back to the most recently pressed held note, 67
  voices = rig.voices();
  ASSERT_EQ(voices.size(), 1u);
  EXPECT_EQ(voices[0].note, 67);
  // Frame 193 is one sample after the step-3 release of 64, so the glide back to 67 has landed.
  EXPECT_FLOAT_EQ(synthtest::leftFrame(193), 67 / 128.0f);

  renderSteps(1);  // 60 released: 67 is still held, the voice stays
  ASSERT_EQ(rig.voices().size(), 1u);
  EXPECT_EQ(rig.voices()[0].gate, 1.0);
}

// With an alive input of constant 1, the voice stays allocated after its last held note is
// released, but it shows note -1 and gate 0.
TEST(Instrument, LegatoVoiceIsReleasedWithTheLastHeldNote) {
  Rig rig(kVoicePitch, Lifetime::forever, 0, 0.0f, 0.5f);
  SongBuilder song(64 * 4);
  song.stream(kKindNoteOff, 2, {{2, 62}});
  song.stream(kKindNoteOn, 2, {{0, 62, 100}});
  rig.load(song);
  renderSteps(2);
  ASSERT_EQ(rig.voices().size(), 1u);
  EXPECT_EQ(rig.voices()[0].gate, 1.0);
  renderSteps(1);
  auto voices = rig.voices();
  ASSERT_EQ(voices.size(), 1u);
  EXPECT_EQ(voices[0].note, -1);
  EXPECT_EQ(voices[0].gate, 0.0);
}

TEST(Instrument, GlideFollowsTheBeatLengthOfItsInput) {
  // Glide 0.47 selects one beat: 21,338.7 samples at tempo 124.
  Rig rig(kVoicePitch, Lifetime::forever, 0, 0.0f, 0.47f);
  SongBuilder song(64 * 400);
  song.stream(kKindNoteOn, 2, {{0, 60, 100}, {1, 72, 100}});
  rig.load(song);
  renderSteps(400);
  // One beat at 124 is 44100 * 60 / 124 frames. The glide starts at frame 64, and the expected
  // halfway pitch of 66 / 128, between 60 and 72, implies a linear glide in pitch.
  const double glideLength = 44100.0 * 60 / 124;
  const size_t halfway = 64 + size_t(glideLength / 2);
  EXPECT_NEAR(synthtest::leftFrame(halfway), 66 / 128.0, 1e-4);
  // Ten frames after the glide ends, the pitch has settled on 72 / 128; the 400 steps (25600
  // frames) cover that frame.
  EXPECT_NEAR(synthtest::leftFrame(64 + size_t(glideLength) + 10), 72 / 128.0, 1e-7);
}

}  // namespace

}  // namespace synth
