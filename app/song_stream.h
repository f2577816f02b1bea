// The feed from the song buffer to the audio device. The synthesizer writes the buffer
// front to back and publishes how far it has got; the feed never hands the device a
// frame beyond that point. Where the render falls behind, the device gets silence and
// the song position waits, so the picture (placed by the position) waits with it.
#pragma once

#include <cstddef>
#include <functional>

#include "synth/song_format.h"

namespace app {

using synth::kSampleRate;

class SongStream {
 public:
  SongStream(const float* frames, std::size_t totalFrames, std::function<std::size_t()> renderedFrames)
      : frames_(frames), totalFrames_(totalFrames), renderedFrames_(std::move(renderedFrames)) {}

  // Fills `count` interleaved stereo frames for the device; returns the song frames used.
  std::size_t fill(float* out, std::size_t count);

  // Song frames handed to the device so far.
  std::size_t position() const { return position_; }
  std::size_t totalFrames() const { return totalFrames_; }

 private:
  const float* frames_;
  std::size_t totalFrames_;
  std::function<std::size_t()> renderedFrames_;
  std::size_t position_ = 0;
};

// Whether a render that has `rendered` frames and produces `framesPerSecond` more per
// second stays ahead of playback started now, for the whole song, with `marginFrames`
// to spare.
bool renderStaysAhead(std::size_t rendered, double framesPerSecond, std::size_t totalFrames,
                      std::size_t marginFrames);

}  // namespace app
