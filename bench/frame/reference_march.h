// The yardstick the frame benchmark divides by: a fixed 150-step sphere march over the
// whole image, the same work on every pixel, so a pass's time over it reads alike on
// fast and slow machines.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

class ReferenceMarch {
 public:
  // Builds the program and an RGBA32F image of the given size on the current context.
  bool create(std::int32_t width, std::int32_t height, std::string& error);
  // Draws the march once and returns its GPU time (or the process's processor time) in milliseconds.
  double drawTimed(bool cpuClock = false);

 private:
  std::uint32_t program_ = 0, framebuffer_ = 0;
  std::int32_t width_ = 0, height_ = 0;
};

}  // namespace bench
