#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>
#include <thread>
#include <vector>

#include "app/audio.h"
#include "app/song_stream.h"
#include "platform/playback_estimate.h"

namespace {

constexpr float kBeatsPerSecond = 124.0f / 60.0f;

struct ClockCase {
  std::size_t frames;
  float seconds;
  float beats;
};

TEST(PlaybackClock, FramesToSecondsAndBeats) {
  const ClockCase cases[] = {
      {0, 0.0f, 0.0f},
      {44100, 1.0f, 2.0666666f},
      {11864321, 269.03223f, 555.99994f},
      {11864322, 269.03226f, 556.0f},
  };
  for (const auto& c : cases) {
    const float seconds = app::framesToSeconds(c.frames);
    EXPECT_FLOAT_EQ(seconds, c.seconds) << c.frames;
    EXPECT_FLOAT_EQ(seconds * kBeatsPerSecond, c.beats) << c.frames;
  }
  // The end of the timeline is reached exactly, not one frame early or late.
  EXPECT_LT(app::framesToSeconds(11864321) * kBeatsPerSecond, 556.0f);
  EXPECT_EQ(app::framesToSeconds(11864322) * kBeatsPerSecond, 556.0f);
}

// A render that publishes its progress a little at a time, slower than playback.
struct SlowRender {
  std::vector<float> song;
  std::size_t published = 0;
  explicit SlowRender(std::size_t frames) : song(2 * frames) {
    std::iota(song.begin(), song.end(), 1.0f);  // every sample non-zero and distinct
  }
};

TEST(SongStream, NeverPlaysFramesBeyondThePublishedProgress) {
  SlowRender render(10000);
  app::SongStream stream(render.song.data(), 10000, [&render] { return render.published; });
  std::vector<float> out(2 * 512);
  std::size_t played = 0;
  for (int request = 0; request < 40; ++request) {
    render.published = std::min<std::size_t>(render.published + 300, 10000);  // slower than the 512 asked for
    const std::size_t used = stream.fill(out.data(), 512);
    ASSERT_LE(stream.position(), render.published);
    for (std::size_t i = 0; i < 2 * used; ++i) ASSERT_EQ(out[i], render.song[2 * played + i]);
    for (std::size_t i = 2 * used; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << "unrendered frames play as silence";
    played += used;
  }
  EXPECT_EQ(played, 10000u);
  // At the end of the song only silence follows.
  EXPECT_EQ(stream.fill(out.data(), 512), 0u);
}

TEST(SongStream, RenderAheadJudgement) {
  struct Case {
    std::size_t rendered;
    double rate;
    bool expected;
  };
  constexpr std::size_t total = 44100 * 100;  // a 100 s song
  constexpr std::size_t margin = 44100;
  const Case cases[] = {
      {0, 1e9, false},                     // nothing rendered yet: no head start at all
      {margin, 44100 * 10.0, true},        // ten times real time with a second ahead
      {total / 2, 44100 * 0.5, false},     // half speed needs half the song ready, plus margin
      {total / 2 + margin, 44100 * 0.5, true},
      {total, 0.0, true},                  // all rendered
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app::renderStaysAhead(c.rendered, c.rate, total, margin), c.expected) << c.rendered << " " << c.rate;
  }
}

TEST(PlaybackEstimator, NeverGoesBackwardsNorPastWhatWasHanded) {
  platform::PlaybackEstimator estimator(1024, 44100);
  EXPECT_EQ(estimator.framesPlayed(0.0), 0u);
  estimator.onDeviceRequest(0, 1024, 0.0);
  std::size_t last = 0;
  for (double t = 0.0; t < 0.2; t += 0.001) {
    const std::size_t played = estimator.framesPlayed(t);
    ASSERT_GE(played, last);
    ASSERT_LE(played, 1024u);
    last = played;
  }
  // A late request with an earlier base must not move the clock back.
  estimator.onDeviceRequest(1024, 2048, 0.2);
  EXPECT_GE(estimator.framesPlayed(0.2), last);
}

TEST(Audio, ClockAdvancesWithoutAnAudioDevice) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  std::vector<float> song(2 * 44100 * 10, 0.0f);
  app::startAudio({song.data(), 44100 * 10, [] { return std::size_t{44100 * 10}; }});
  EXPECT_FALSE(app::audioDeviceOpen());
  const float first = app::playbackSeconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  const float second = app::playbackSeconds();
  EXPECT_GT(second, first);
}

}  // namespace
