// Large-area flash counting after the general flash threshold of WCAG 2.3.1: a flash is a
// pair of opposing changes of relative luminance of at least 0.1 where the darker state is
// below 0.8, over at least a quarter of the frame; more than three in any one second fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace capture {

inline constexpr float kFlashStep = 0.1f;         // least change of relative luminance
inline constexpr float kFlashDarkLimit = 0.8f;    // the darker state must lie below this
inline constexpr float kFlashArea = 0.25f;        // least share of the frame that changes
inline constexpr int kFlashesPerSecondLimit = 3;  // more than this in one second fails

// sRGB 8-bit components to relative luminance (0 to 1).
float relativeLuminance(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// Feeds frames of relative luminance in time order and records every large-area
// transition. Each pixel remembers the extreme it has reached since its last transition,
// so slow ramps count as well as cuts; a frame-level transition is recorded when the
// pixels that completed a transition in one direction within the last `windowFrames`
// frames cover the area threshold.
class FlashCounter {
 public:
  FlashCounter(std::size_t pixelCount, int windowFrames);

  void addFrame(const std::vector<float>& luminance);

  struct Transition {
    std::size_t frame;
    int direction;  // +1 brighter, -1 darker
  };
  const std::vector<Transition>& transitions() const { return transitions_; }
  std::size_t frameCount() const { return frames_; }

  // Frame numbers at which a flash completes: the second of each pair of opposing
  // large-area transitions.
  std::vector<std::size_t> flashFrames() const;

 private:
  struct PixelState {
    float extreme = 0.0f;           // brightest after a rise, darkest after a fall
    float low = 0.0f, high = 0.0f;  // both extremes before the first transition
    int direction = 0;              // of the last transition; 0 before the first
  };
  std::vector<PixelState> pixels_;
  std::vector<float> recentUp_, recentDown_;  // share of pixels per frame, a ring of the window
  std::size_t frames_ = 0;
  std::vector<Transition> transitions_;
};

// The most flashes whose completing frame falls in any window of `fps` frames that
// starts in [first, last).
int mostFlashesInOneSecond(const std::vector<std::size_t>& flashFrames, double fps, std::size_t first,
                           std::size_t last);

struct FlashReport {
  double fps = 0.0;
  std::size_t frames = 0;
  std::vector<std::size_t> flashFrames;
};

// Decodes a video with the ffmpeg command at a small size and a fixed frame rate and
// counts its flashes.
bool countVideoFlashes(const std::string& path, double fps, FlashReport& report, std::string& error);

}  // namespace capture
