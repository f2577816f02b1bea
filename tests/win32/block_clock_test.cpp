// The wave-out clock: device positions through queued blocks, some padded with silence
// while the render is behind, map to song positions that never run ahead of what was
// played and never go back.
#include <gtest/gtest.h>

#include "platform/win32/block_clock.h"

namespace {

struct PositionCase {
  std::uint64_t device;
  std::size_t song;
};

TEST(BlockClock, DevicePositionsMapThroughFullAndPaddedBlocks) {
  platform::BlockClock clock;
  clock.onBlockQueued(100, 0, 100);    // device 0-99: song 0-99
  clock.onBlockQueued(100, 100, 40);   // device 100-199: song 100-139, then silence
  clock.onBlockQueued(100, 140, 0);    // device 200-299: silence, the render is behind
  clock.onBlockQueued(100, 140, 100);  // device 300-399: song 140-239
  const PositionCase cases[] = {
      {0, 0}, {99, 99}, {100, 100}, {139, 139}, {140, 140}, {199, 140}, {250, 140}, {300, 140}, {350, 190}, {400, 240},
  };
  for (const auto& c : cases) EXPECT_EQ(clock.songFramesPlayed(c.device), c.song) << "device " << c.device;
}

TEST(BlockClock, NeverGoesBackwards) {
  platform::BlockClock clock;
  clock.onBlockQueued(100, 0, 100);
  EXPECT_EQ(clock.songFramesPlayed(80), 80u);
  EXPECT_EQ(clock.songFramesPlayed(20), 80u);
}

TEST(BlockClock, PositionsBeyondTheQueueStopAtItsEnd) {
  platform::BlockClock clock;
  clock.onBlockQueued(100, 0, 100);
  EXPECT_EQ(clock.songFramesPlayed(1000), 100u);
}

TEST(BlockClock, LongPlaybackKeepsMappingItsLatestBlocks) {
  platform::BlockClock clock;
  for (std::size_t i = 0; i < 10 * platform::BlockClock::kRemembered; ++i) clock.onBlockQueued(64, 64 * i, 64);
  const std::uint64_t last = 64 * (10 * platform::BlockClock::kRemembered - 1);
  EXPECT_EQ(clock.songFramesPlayed(last + 10), last + 10);
}

}  // namespace
