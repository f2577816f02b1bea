// Global synthesizer state. Set up on the calling thread by initSynth, owned
// by the render loop afterwards; the song buffer and the progress counter are
// the only things another thread may touch.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "synth/patch_format.h"
#include "synth/song_format.h"
#include "synth/stereo_value.h"

namespace synth {

// Samples per control tick: control-rate values are recomputed once per period.
inline constexpr uint32_t kControlPeriod = 16;

inline constexpr uint32_t kStreamTableSize = 65536;
inline constexpr uint32_t kNoStreamTime = 0xFFFFFFFFu;

struct SynthNode;
struct Voice;
struct EvaluationSchedule;

struct BankWave {
  uint32_t length;      // frames
  StereoValue* frames;  // null when empty
};

struct SynthState {
  // Graph: one entry per patch word up to the end of constants.
  SynthNode** nodeTable = nullptr;
  uint32_t* buildStamps = nullptr;
  const uint16_t* patch = nullptr;
  size_t patchWordCount = 0;
  uint32_t firstConstantWord = 0;
  uint32_t firstStereoConstantWord = 0;
  uint32_t endOfConstants = 0;

  // Song: a private copy of the song data, decoded in place.
  uint8_t* song = nullptr;
  size_t songSize = 0;
  SongHeader header{};
  uint32_t samplesPerTick = 0;

  uint32_t tick = 0;
  uint32_t voiceBuildCounter = 0;
  Voice* currentVoice = nullptr;
  uint32_t noteOnCounter = 0;

  StereoValue tempo{};  // song tempo in both lanes

  size_t streamCursor = 0;  // byte offset of the next stream header in the song
  uint32_t streamPositions[kStreamTableSize]{};
  uint32_t streamTimes[kStreamTableSize]{};
  StereoValue controllers[kChannelCount * kControllersPerChannel]{};
  int32_t noteSwitches[kChannelCount][16]{};

  StereoValue* embeddedSamples[kEmbeddedSampleSlots]{};  // block: frame count, then frames
  BankWave bankWaves[kBankWaveSlots]{};

  int32_t noiseSeeds[2]{1, 31337};
  void (*evaluateWrapper)(SynthNode&) = nullptr;
  bool useSchedules = false;
  EvaluationSchedule* rootSchedule = nullptr;  // null: the root is walked

  // Song buffer: interleaved float frames, with room for whole steps.
  float* songBuffer = nullptr;
  size_t songBufferFrames = 0;
  size_t renderPosition = 0;  // frames rendered so far (render loop only)
  bool renderStarted = false;
  std::atomic<size_t> publishedFrames{0};
  std::atomic<bool> finished{false};
};

// No destructor runs at exit, so a render thread still running when the
// process ends never sees its state torn down.
static_assert(std::is_trivially_destructible_v<SynthState>);

extern SynthState synthState;

// The voice whose subgraph is being evaluated (or the last one); never null.
inline Voice& currentVoice() { return *synthState.currentVoice; }

// One draw from the synthesizer's single noise generator, each lane in [-1, 1).
StereoValue noisePair();

}  // namespace synth
