// Audio output and the playback clock: one stream of the whole song buffer, whose
// played position is the clock of the show.
#pragma once

#include <cstddef>
#include <functional>

#include "synth/song_format.h"

namespace app {

struct SongSource {
  const float* frames = nullptr;  // interleaved stereo
  std::size_t totalFrames = 0;
  std::function<std::size_t()> renderedFrames;  // published render progress
};

// Opens the default audio device and starts playing the song. Without a usable device
// the show goes on in silence on a monotonic clock started here; a line on stderr says so.
void startAudio(const SongSource& song);

// Seconds of the song played so far; never goes backwards.
float playbackSeconds();

// Stops the output and waits for its thread, so that the song buffer may be freed
// afterwards. Every program that returns normally after startAudio calls it first.
void stopAudio();

// Whether the clock comes from a real audio device.
bool audioDeviceOpen();

// Played frames to seconds, in single precision as the clock reports them.
inline float framesToSeconds(std::size_t frames) {
  return static_cast<float>(static_cast<unsigned>(frames)) / static_cast<float>(synth::kSampleRate);
}

}  // namespace app
