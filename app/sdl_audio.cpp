/*
 * Plays the song through an SDL audio device whose callback pulls frames from a SongStream and
 * reports each request to a PlaybackEstimator: the stream position before and after, and the
 * seconds since start. playbackSeconds asks that estimator for the frames played at the current
 * time, holding the device lock. Without the audio subsystem or a device, the clock is
 * steady-clock seconds since startAudio times the sample rate. Either way the frame count is
 * capped at the song length before it becomes seconds.
 */
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "app/audio.h"
#include "app/song_stream.h"

namespace app {
namespace {

using Clock = std::chrono::steady_clock;

struct Playback {
  std::unique_ptr<SongStream> stream;
  std::unique_ptr<PlaybackEstimator> estimator;
  SDL_AudioDeviceID device = 0;
  Clock::time_point start;
  std::size_t totalFrames = 0;
};

// The one playback of the process, started once by startAudio.
Playback playback;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// SDL gives the request in bytes. With two float channels a frame is 8 bytes, so 8192 bytes ask
// for 1024 frames. The stream fills silence past the rendered point, and only the frames it takes
// move its position.
void feedDevice(void*, Uint8* bytes, int length) {
  const auto frames = static_cast<std::size_t>(length) / (2 * sizeof(float));
  const std::size_t before = playback.stream->position();
  playback.stream->fill(reinterpret_cast<float*>(bytes), frames);
  playback.estimator->onDeviceRequest(before, playback.stream->position(), secondsSince(playback.start));
}

}  // namespace

void startAudio(const SongSource& song) {
  playback.start = Clock::now();
  playback.totalFrames = song.totalFrames;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "roadshow: no audio output (%s); playing in silence\n", SDL_GetError());
    return;
  }
  SDL_AudioSpec wanted{};
  wanted.freq = kSampleRate;
  wanted.format = AUDIO_F32SYS;
  wanted.channels = 2;
  wanted.samples = 1024;
  wanted.callback = feedDevice;
  SDL_AudioSpec obtained{};
  playback.stream = std::make_unique<SongStream>(song.frames, song.totalFrames, song.renderedFrames);
  playback.estimator = std::make_unique<PlaybackEstimator>(wanted.samples);
  // No format changes allowed: SDL converts whatever the device needs from our float stereo.
  playback.device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (playback.device == 0) {
    std::fprintf(stderr, "roadshow: no audio device could be opened (%s); playing in silence\n", SDL_GetError());
    return;
  }
  // Restarted here so that the time spent opening the device is not counted as played.
  playback.start = Clock::now();
  SDL_PauseAudioDevice(playback.device, 0);
}

bool audioDeviceOpen() { return playback.device != 0; }

float playbackSeconds() {
  std::size_t frames = 0;
  if (playback.device != 0) {
    // The lock keeps feedDevice from running while the estimator is read, since the callback
    // updates it on the audio thread.
    SDL_LockAudioDevice(playback.device);
    frames = playback.estimator->framesPlayed(secondsSince(playback.start));
    SDL_UnlockAudioDevice(playback.device);
  } else {
    frames = static_cast<std::size_t>(secondsSince(playback.start) * kSampleRate);
  }
  // Past the end the device gets silence, and the cap holds the clock at the song's length.
  return framesToSeconds(std::min(frames, playback.totalFrames));
}

}  // namespace app
