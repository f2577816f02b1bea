// The synthesizer's entry points: set-up from a song and a patch, and the
// render loop that fills the song buffer, on a thread of its own or step by
// step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace synth {

struct SynthNode;

struct SynthSetup {
  std::span<const uint8_t> songData;
  std::span<const uint16_t> patch;
  uint32_t firstConstantWord = 0;
  uint32_t firstStereoConstantWord = 0;
  uint32_t endOfConstants = 0;
  // gm.dls as the caller read it (at most kBankReadLimit bytes); empty leaves the
  // instruments that play its waves silent.
  std::span<const uint8_t> bankFile;
  // Profiling: when set, every node evaluates through this operation, which
  // is expected to call the node type's own one.
  void (*evaluateWrapper)(SynthNode&) = nullptr;
  // Evaluate through flat schedules (same samples, less time). Off, and
  // always with an evaluate wrapper, every sample walks the graph.
  bool flatSchedules = true;
};

// Returns every block and table to the zero start state; allows a new initSynth.
void resetSynth();
// Prepares tables, decodes the song, builds the shared graph and converts the
// samples. Runs on the calling thread with its own floating-point environment.
// False when the song is longer than kMaxSongFrames or its buffer cannot be
// allocated: the song then has no frames and renders nothing.
bool initSynth(const SynthSetup& setup);
// initSynth, then starts the render thread.
void startSynth(const SynthSetup& setup);

// The render loop, usable without the thread: renders up to stepCount steps
// of samplesPerTick frames into the song buffer and returns the frames written.
// Sets the render floating-point environment for the call and restores the
// caller's afterwards.
size_t renderSteps(size_t stepCount);
// Renders everything that is left, as the render thread does.
void renderThread();

// Frames written so far, published with release order: every frame below it
// is complete and never written again.
size_t renderedFrames();
bool isRenderFinished();
// The song buffer, interleaved left/right floats; songFrameCount() frames are
// played, the buffer holds whole steps beyond that.
const float* songBuffer();
size_t songFrameCount();
// Tempo in beats per minute from the song header; constant after set-up.
float songTempo();

// The floating-point control word of the render loop: flush-to-zero,
// denormals-are-zero, rounding toward zero, all exceptions masked.
inline constexpr unsigned kRenderMxcsr = 0xFFC0;

// Sets kRenderMxcsr for its lifetime and restores the previous word.
class RenderFloatEnvironment {
 public:
  RenderFloatEnvironment();
  ~RenderFloatEnvironment();
  RenderFloatEnvironment(const RenderFloatEnvironment&) = delete;
  RenderFloatEnvironment& operator=(const RenderFloatEnvironment&) = delete;

 private:
  unsigned saved_;
};

}  // namespace synth
