// The audio path through a real SDL device: the "disk" driver consumes the stream at the
// device's pace and writes what it was given to a file, so both the clock and the bytes
// played can be checked without a sound card.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

#include "app/audio.h"

namespace {

// Declared after the song buffer, so that playback stops before the buffer goes, on
// every way out of a test.
struct StopAudioOnExit {
  ~StopAudioOnExit() { app::stopAudio(); }
};

TEST(AudioDevice, PlaysTheSongBufferAndItsClockFollowsThePlayedFrames) {
  // Named per process: another run of the suite may share the temporary folder.
  const std::filesystem::path played =
      std::filesystem::temp_directory_path() / ("roadshow-disk-audio-" + std::to_string(getpid()) + ".raw");
  std::filesystem::remove(played);
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", played.c_str(), 1);

  constexpr std::size_t kFrames = 44100 * 4;
  std::vector<float> song(2 * kFrames);
  std::iota(song.begin(), song.end(), 1.0f);
  StopAudioOnExit stopAudio;
  app::startAudio({song.data(), kFrames, [] { return kFrames; }});
  ASSERT_TRUE(app::audioDeviceOpen());

  float previous = app::playbackSeconds();
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    const float now = app::playbackSeconds();
    ASSERT_GE(now, previous) << "the clock went backwards";
    previous = now;
  }
  EXPECT_GT(previous, 0.0f) << "the clock did not advance while the device played";
  EXPECT_LT(previous, 4.0f);

  // The device received the song from its first frame, in order. SDL may have written
  // silence to the file while the device was still paused; the song has no zero sample.
  app::stopAudio();
  std::ifstream in(played, std::ios::binary);
  const std::vector<char> written(std::istreambuf_iterator<char>(in), {});
  std::filesystem::remove(played);
  std::vector<float> samples(written.size() / sizeof(float));
  std::memcpy(samples.data(), written.data(), samples.size() * sizeof(float));
  const auto first = std::find_if(samples.begin(), samples.end(), [](float v) { return v != 0.0f; });
  ASSERT_GE(samples.end() - first, 2 * 1024) << "fewer than 1024 frames of the song were played";
  for (std::size_t i = 0; i < 2 * 1024; ++i) ASSERT_EQ(first[static_cast<std::ptrdiff_t>(i)], song[i]) << "sample " << i;
}

// The song buffer and the render progress are freed after playback stops: from then on
// the device's thread must not touch them.
TEST(AudioDevice, StopWaitsForTheDeviceSoNothingItReadsIsTouchedAfterwards) {
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  constexpr std::size_t kFrames = 44100 * 4;
  auto song = std::make_unique<std::vector<float>>(2 * kFrames, 0.25f);
  std::atomic<int> feeds{0};
  StopAudioOnExit stopAudio;
  app::startAudio({song->data(), kFrames, [&feeds] {
                     ++feeds;
                     return kFrames;
                   }});
  ASSERT_TRUE(app::audioDeviceOpen());
  while (feeds.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  app::stopAudio();
  EXPECT_FALSE(app::audioDeviceOpen());
  song.reset();
  const int feedsAtStop = feeds.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(feeds.load(), feedsAtStop) << "the device was fed after stopAudio returned";
}

}  // namespace
