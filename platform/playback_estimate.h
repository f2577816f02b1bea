// For output devices that report no play position: the position estimated from what
// was handed to the device at its last request and the wall time since.
#pragma once

#include <cstddef>

namespace platform {

// Never goes backwards, never passes what was handed.
class PlaybackEstimator {
 public:
  PlaybackEstimator(std::size_t deviceBufferFrames, int framesPerSecond)
      : bufferFrames_(deviceBufferFrames), framesPerSecond_(framesPerSecond) {}

  // At each device request: the frames handed before this request, and the time of it.
  void onDeviceRequest(std::size_t handedBefore, std::size_t handedAfter, double seconds);

  std::size_t framesPlayed(double nowSeconds);

 private:
  std::size_t bufferFrames_;
  int framesPerSecond_;
  std::size_t handedBefore_ = 0;
  std::size_t handedAfter_ = 0;
  double requestSeconds_ = 0.0;
  bool started_ = false;
  std::size_t lastReported_ = 0;
};

}  // namespace platform
