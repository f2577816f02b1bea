// startAudio and the playback clock over the platform's audio output.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "app/audio.h"
#include "app/song_stream.h"
#include "platform/audio_out.h"

namespace app {
namespace {

using Clock = std::chrono::steady_clock;

struct Playback {
  // The output is declared last so that it is destroyed first, but it is stopped
  // explicitly all the same: nothing it reads may go while its thread runs.
  std::unique_ptr<SongStream> stream;
  Clock::time_point start;
  std::size_t totalFrames = 0;
  platform::AudioOut output;

  ~Playback() { output.stop(); }
};

// The one playback of the process, started once by startAudio.
Playback playback;

}  // namespace

void startAudio(const SongSource& song) {
  playback.output.stop();
  playback.stream = std::make_unique<SongStream>(song.frames, song.totalFrames, song.renderedFrames);
  playback.totalFrames = song.totalFrames;
  playback.start = Clock::now();
  std::string error;
  SongStream& stream = *playback.stream;
  if (!playback.output.start(kSampleRate, [&stream](float* out, std::size_t frames) { return stream.fill(out, frames); },
                             error)) {
    std::fprintf(stderr, "roadshow: %s; playing in silence\n", error.c_str());
    playback.start = Clock::now();
  }
}

void stopAudio() { playback.output.stop(); }

bool audioDeviceOpen() { return playback.output.isOpen(); }

float playbackSeconds() {
  std::size_t frames = 0;
  if (playback.output.isOpen()) {
    frames = playback.output.framesPlayed();
  } else {
    const double seconds = std::chrono::duration<double>(Clock::now() - playback.start).count();
    frames = static_cast<std::size_t>(seconds * kSampleRate);
  }
  return framesToSeconds(std::min(frames, playback.totalFrames));
}

}  // namespace app
