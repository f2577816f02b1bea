// The audio path through a real SDL device: the "disk" driver consumes the stream at the
// device's pace and writes what it was given to a file, so both the clock and the bytes
// played can be checked without a sound card.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <thread>
#include <vector>

#include "app/audio.h"

namespace {

TEST(AudioDevice, PlaysTheSongBufferAndItsClockFollowsThePlayedFrames) {
  const std::filesystem::path played = std::filesystem::temp_directory_path() / "roadshow-disk-audio.raw";
  std::filesystem::remove(played);
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", played.c_str(), 1);

  constexpr std::size_t kFrames = 44100 * 4;
  std::vector<float> song(2 * kFrames);
  std::iota(song.begin(), song.end(), 1.0f);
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

  // The device received the song from its first frame, in order.
  std::ifstream in(played, std::ios::binary);
  std::vector<float> head(2 * 1024);
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size() * sizeof(float)));
  ASSERT_EQ(in.gcount(), static_cast<std::streamsize>(head.size() * sizeof(float)));
  for (std::size_t i = 0; i < head.size(); ++i) ASSERT_EQ(head[i], song[i]) << "sample " << i;
}

}  // namespace
