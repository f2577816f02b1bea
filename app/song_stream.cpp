#include "app/song_stream.h"

#include <algorithm>
#include <cstring>

namespace app {

std::size_t SongStream::fill(float* out, std::size_t count) {
  const std::size_t available = std::min(renderedFrames_(), totalFrames_);
  const std::size_t take = available > position_ ? std::min(count, available - position_) : 0;
  if (take > 0) std::memcpy(out, frames_ + 2 * position_, take * 2 * sizeof(float));
  std::memset(out + 2 * take, 0, (count - take) * 2 * sizeof(float));
  position_ += take;
  return take;
}

bool renderStaysAhead(std::size_t rendered, double framesPerSecond, std::size_t totalFrames,
                      std::size_t marginFrames) {
  if (rendered >= totalFrames) return true;
  if (rendered < marginFrames) return false;
  // Playback reaches frame f after f / rate seconds; the render has it after
  // (f - rendered) / framesPerSecond. The worst frame is the last one unless the
  // render is faster than playback, in which case the head start alone suffices.
  if (framesPerSecond >= kSampleRate) return true;
  const double needed = static_cast<double>(totalFrames) * (1.0 - framesPerSecond / kSampleRate);
  return static_cast<double>(rendered) >= needed + static_cast<double>(marginFrames);
}

}  // namespace app
