// Audio output: one stereo stream of 32-bit float frames, pulled from the program on
// the output's own thread. One back end per OS sits behind this header.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// Fills `frameCount` interleaved stereo frames at `out`; called on the output's thread.
// Returns how many of them carry the stream; the rest it has filled with silence while
// the stream waits (that silence does not count as played).
using AudioFill = std::function<std::size_t(float* out, std::size_t frameCount)>;

class AudioOut {
 public:
  AudioOut();
  ~AudioOut();  // stops first
  AudioOut(const AudioOut&) = delete;
  AudioOut& operator=(const AudioOut&) = delete;

  // Opens the default output device at `framesPerSecond` and starts pulling from
  // `fill`. On failure returns false with one readable line in `error`.
  bool start(int framesPerSecond, AudioFill fill, std::string& error);

  bool isOpen() const;

  // Stream frames heard so far: never goes backwards, never passes what `fill` gave.
  std::size_t framesPlayed();

  // Stops the device and joins its thread: `fill` is not called after this returns,
  // so whatever it reads may be freed. Harmless when not open.
  void stop();

 private:
  struct Device;  // the back end's own
  std::unique_ptr<Device> device_;
};

}  // namespace platform
