// The song rendered ahead in the background for the studio: one render at a time on
// the synthesizer (it has one global state), copied into buffers of the studio's own,
// so that a new render for an edited song or patch can start while the last good one
// still plays; the new one takes over once it has got ahead of the play position.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace studio {

inline constexpr int kSampleRate = 44100;

struct SongAudio {
  std::vector<float> frames;  // interleaved stereo, the whole song
  std::size_t totalFrames = 0;
  std::atomic<std::size_t> rendered{0};  // frames below this are final
  std::atomic<bool> finished{false};
};

class SongRenderer {
 public:
  ~SongRenderer();

  // Starts rendering this song data and patch (the synthesizer's formats). The render
  // that plays keeps playing until the new one is ahead of the play position.
  void start(std::vector<std::uint8_t> song, std::vector<std::uint16_t> patch, std::uint32_t firstConstantWord,
             std::uint32_t firstStereoConstantWord, std::uint32_t endOfConstants);

  // The render that plays; swaps in the pending one once it holds `marginFrames` beyond
  // `position` (or is complete). Null before the first render started.
  std::shared_ptr<SongAudio> playing(std::size_t position, std::size_t marginFrames);

  // Whether a newer render is still waiting to take over.
  bool switchPending() const { return pending_ != nullptr; }

  // Blocks until the render in progress has reached `frames` (or finished).
  void waitFor(std::size_t frames) const;

 private:
  void stop();

  std::shared_ptr<SongAudio> playing_, pending_;
  std::shared_ptr<SongAudio> rendering_;
  std::vector<std::uint8_t> song_;
  std::vector<std::uint16_t> patch_;
  std::thread thread_;
  std::atomic<bool> abort_{false};
};

}  // namespace studio
