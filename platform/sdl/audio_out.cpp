// Audio output through SDL: SDL pulls the stream on its own audio thread and reports no
// play position, so the position is estimated from its requests.
#include <SDL.h>

#include <chrono>

#include "platform/audio_out.h"
#include "platform/playback_estimate.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
constexpr Uint16 kDeviceBufferFrames = 1024;

}  // namespace

struct AudioOut::Device {
  AudioFill fill;
  PlaybackEstimator estimator;
  Clock::time_point start = Clock::now();
  std::size_t handed = 0;  // stream frames given to SDL so far
  SDL_AudioDeviceID id = 0;

  Device(AudioFill f, int framesPerSecond) : fill(std::move(f)), estimator(kDeviceBufferFrames, framesPerSecond) {}

  double secondsSinceStart() const { return std::chrono::duration<double>(Clock::now() - start).count(); }

  static void feed(void* self, Uint8* bytes, int length) {
    auto& device = *static_cast<Device*>(self);
    const auto frames = static_cast<std::size_t>(length) / (2 * sizeof(float));
    const std::size_t before = device.handed;
    device.handed += device.fill(reinterpret_cast<float*>(bytes), frames);
    device.estimator.onDeviceRequest(before, device.handed, device.secondsSinceStart());
  }
};

AudioOut::AudioOut() = default;
AudioOut::~AudioOut() { stop(); }

bool AudioOut::start(int framesPerSecond, AudioFill fill, std::string& error) {
  stop();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    error = std::string("no audio output (") + SDL_GetError() + ")";
    return false;
  }
  auto device = std::make_unique<Device>(std::move(fill), framesPerSecond);
  SDL_AudioSpec wanted{};
  wanted.freq = framesPerSecond;
  wanted.format = AUDIO_F32SYS;
  wanted.channels = 2;
  wanted.samples = kDeviceBufferFrames;
  wanted.callback = Device::feed;
  wanted.userdata = device.get();
  SDL_AudioSpec obtained{};
  // No format changes allowed: SDL converts whatever the device needs from float stereo.
  device->id = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (device->id == 0) {
    error = std::string("no audio device could be opened (") + SDL_GetError() + ")";
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  device->start = Clock::now();
  device_ = std::move(device);
  SDL_PauseAudioDevice(device_->id, 0);
  return true;
}

bool AudioOut::isOpen() const { return device_ != nullptr; }

std::size_t AudioOut::framesPlayed() {
  if (!device_) return 0;
  SDL_LockAudioDevice(device_->id);
  const std::size_t frames = device_->estimator.framesPlayed(device_->secondsSinceStart());
  SDL_UnlockAudioDevice(device_->id);
  return frames;
}

void AudioOut::stop() {
  if (!device_) return;
  // Closing waits for SDL's audio thread to end; only then may the feed go.
  SDL_CloseAudioDevice(device_->id);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  device_.reset();
}

}  // namespace platform
