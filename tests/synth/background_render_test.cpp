// The render thread the show starts: while it renders, another thread reads the
// published progress and the frames below it; the frames are those a render on the
// calling thread gives, and once it reports the song finished the state may be reset.
// CI also runs these under the thread sanitizer.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "synth_test_support.h"

namespace synth {

namespace {

using synthtest::ChannelPatch;
using synthtest::Event;
using synthtest::PatchBuilder;
using synthtest::SongBuilder;

// A saw voice on channel 0 playing two notes: enough work that the reader sees the
// render in progress.
struct TwoNotes {
  ChannelPatch channels;
  SongBuilder song{64 * 4000};
  TwoNotes() {
    PatchBuilder& p = channels.patch;
    const auto envelope = p.voice(kEnvelope, {p.mono(0.1f), p.mono(0.3f), p.mono(0.5f), p.mono(0.2f), p.mono(1.0f)});
    const auto saw = p.voice(kOscillator, {p.mono(0), p.mono(0), p.mono(0.5f), p.mono(0), p.mono(0), p.mono(0.3f)},
                             synthtest::param32(kSawtooth | kOscillatorKeyTrack));
    const auto status = p.voice(kStatusToUnit, {envelope});
    channels.addInstrument(0, p.voice(kVoiceOutput, {saw, envelope, status}));
    song.stream(kKindNoteOn, 0, {Event{0, 48, 100}, Event{2000, 55, 90}});
    song.stream(kKindNoteOff, 0, {Event{1500, 48}, Event{3500, 55}});
  }
  SynthSetup setup(const std::vector<uint16_t>& words, const std::vector<uint8_t>& bytes) const {
    const PatchBuilder& p = channels.patch;
    return SynthSetup{bytes, words, p.firstConstantWord(), p.firstStereoConstantWord(), p.endOfConstants(), {}};
  }
};

std::vector<float> wholeSong() { return {songBuffer(), songBuffer() + 2 * songFrameCount()}; }

TEST(BackgroundRender, ReadersSeeOnlyFinishedFramesAndTheSameSamplesAsARenderHere) {
  const TwoNotes notes;
  const std::vector<uint16_t> words = notes.channels.patch.words();
  const std::vector<uint8_t> bytes = notes.song.bytes();

  resetSynth();
  ASSERT_TRUE(initSynth(notes.setup(words, bytes)));
  renderSteps(SIZE_MAX);
  const std::vector<float> here = wholeSong();
  resetSynth();

  startSynth(notes.setup(words, bytes));
  size_t seen = 0;
  bool monotonic = true;
  std::vector<float> copied(here.size());
  // Copy each frame as soon as it is published, as the audio feed does.
  while (!isRenderFinished() || seen < songFrameCount()) {
    const size_t frames = std::min(renderedFrames(), songFrameCount());
    monotonic = monotonic && frames >= seen;
    for (size_t i = 2 * seen; i < 2 * frames; ++i) copied[i] = songBuffer()[i];
    seen = std::max(seen, frames);
    std::this_thread::yield();
  }
  EXPECT_TRUE(monotonic);
  EXPECT_EQ(copied, here) << "the render thread's frames differ from a render on the calling thread";
  resetSynth();
}

}  // namespace

}  // namespace synth
