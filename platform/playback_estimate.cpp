#include "platform/playback_estimate.h"

#include <algorithm>

namespace platform {

void PlaybackEstimator::onDeviceRequest(std::size_t handedBefore, std::size_t handedAfter, double seconds) {
  handedBefore_ = handedBefore;
  handedAfter_ = handedAfter;
  requestSeconds_ = seconds;
  started_ = true;
}

std::size_t PlaybackEstimator::framesPlayed(double nowSeconds) {
  if (!started_) return lastReported_;
  // At a request the device still has about one buffer queued ahead of what it asks
  // for; from there it plays on at its rate.
  const double base = static_cast<double>(handedBefore_) - static_cast<double>(bufferFrames_);
  const double estimate = base + std::max(0.0, nowSeconds - requestSeconds_) * framesPerSecond_;
  const double clamped = std::clamp(estimate, 0.0, static_cast<double>(handedAfter_));
  lastReported_ = std::max(lastReported_, static_cast<std::size_t>(clamped));
  return lastReported_;
}

}  // namespace platform
