// Song position from a device position when the song reaches the device in queued
// blocks that may be padded with silence (when the render is behind, the feed hands
// the device silence and the song waits). Each block remembers where it starts on the
// device and in the song; a device position inside a block maps into the song frames
// it carried, and a position in its silent tail stays at the block's last song frame.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace platform {

class BlockClock {
 public:
  static constexpr std::size_t kRemembered = 64;

  // A block of `deviceFrames` frames queued after all earlier ones, carrying song frames
  // [songStart, songStart + songFrames) at its start and silence after them.
  void onBlockQueued(std::uint64_t deviceFrames, std::size_t songStart, std::size_t songFrames) {
    blocks_[queued_ % kRemembered] = {deviceQueued_, deviceFrames, songStart, songFrames};
    deviceQueued_ += deviceFrames;
    ++queued_;
  }

  // Song frames played when the device has played `devicePlayed` frames; never less
  // than an earlier answer.
  std::size_t songFramesPlayed(std::uint64_t devicePlayed) {
    const std::size_t oldest = queued_ > kRemembered ? queued_ - kRemembered : 0;
    for (std::size_t i = queued_; i > oldest; --i) {
      const Block& block = blocks_[(i - 1) % kRemembered];
      if (devicePlayed < block.deviceStart) continue;
      const std::uint64_t into = std::min<std::uint64_t>(devicePlayed - block.deviceStart, block.songFrames);
      reported_ = std::max(reported_, block.songStart + static_cast<std::size_t>(into));
      break;
    }
    return reported_;
  }

 private:
  struct Block {
    std::uint64_t deviceStart = 0;
    std::uint64_t deviceFrames = 0;
    std::size_t songStart = 0;
    std::size_t songFrames = 0;
  };
  std::array<Block, kRemembered> blocks_{};
  std::uint64_t deviceQueued_ = 0;
  std::size_t queued_ = 0;
  std::size_t reported_ = 0;
};

}  // namespace platform
