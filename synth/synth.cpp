// Set-up of the synthesizer and its render loop.
#include "synth/synth.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "synth/allocator.h"
#include "synth/node.h"
#include "synth/node_types.h"
#include "synth/sample_bank.h"
#include "synth/schedule.h"
#include "synth/sequencer.h"
#include "synth/synth_state.h"

namespace synth {

namespace {

// The voice read by voice-dependent nodes that run outside any voice.
Voice idleVoice{};

}  // namespace

// ---------------------------------------------------------------------------
// Floating-point environment

RenderFloatEnvironment::RenderFloatEnvironment() : saved_(_mm_getcsr()) { _mm_setcsr(kRenderMxcsr); }
// Puts back the control word saved by the constructor, so the caller's rounding and denormal
// settings return however the render call is left.
RenderFloatEnvironment::~RenderFloatEnvironment() { _mm_setcsr(saved_); }

// ---------------------------------------------------------------------------
// Set-up

void resetSynth() {
  // Blocks are released before the tables are freed; every pointer, counter and table then goes
  // back to its zero start value, so each initSynth starts from the same state.
  releaseAllBlocks();
  SynthState& s = synthState;
  std::free(s.nodeTable);
  std::free(s.buildStamps);
  std::free(s.song);
  std::free(s.songBuffer);
  s.nodeTable = nullptr;
  s.buildStamps = nullptr;
  s.patch = nullptr;
  s.patchWordCount = 0;
  s.firstConstantWord = s.firstStereoConstantWord = s.endOfConstants = 0;
  s.song = nullptr;
  s.songSize = 0;
  s.header = {};
  s.samplesPerTick = 0;
  s.tick = 0;
  s.voiceBuildCounter = 0;
  // Pointing currentVoice at a cleared idle voice keeps currentVoice() from ever returning null,
  // even before any voice is built.
  idleVoice = Voice{};
  s.currentVoice = &idleVoice;
  s.noteOnCounter = 0;
  s.tempo = zeroValue();
  std::fill(std::begin(s.streamPositions), std::end(s.streamPositions), 0u);
  std::fill(std::begin(s.streamTimes), std::end(s.streamTimes), 0u);
  std::fill(std::begin(s.controllers), std::end(s.controllers), zeroValue());
  std::memset(s.noteSwitches, 0, sizeof(s.noteSwitches));
  std::fill(std::begin(s.embeddedSamples), std::end(s.embeddedSamples), nullptr);
  std::fill(std::begin(s.bankWaves), std::end(s.bankWaves), BankWave{});
  // The seeds go back to their start values, so every set-up yields the same noise sequence.
  s.noiseSeeds[0] = 1;
  s.noiseSeeds[1] = 31337;
  s.evaluateWrapper = nullptr;
  s.useSchedules = false;
  s.rootSchedule = nullptr;
  s.songBuffer = nullptr;
  s.songBufferFrames = 0;
  s.renderPosition = 0;
  s.renderStarted = false;
  s.publishedFrames.store(0, std::memory_order_relaxed);
  s.finished.store(false, std::memory_order_relaxed);
}

namespace {

// Mono constants are two patch words apart and stereo ones four; with firstConstantWord 10 and
// firstStereoConstantWord 16, mono nodes are made at words 10, 12 and 14.
void createConstantNodes(const SynthState& s) {
  for (uint32_t word = s.firstConstantWord; word < s.firstStereoConstantWord; word += 2)
    createNode(kConstant, 1, word, 1);
  for (uint32_t word = s.firstStereoConstantWord; word < s.endOfConstants; word += 4)
    createNode(kConstant, 2, word, 1);
}

// A song shorter than SongHeader leaves the header zeroed from the reset, so samplesPerTick is 0
// and the render loop treats the song as complete at once.
void copySong(SynthState& s, std::span<const uint8_t> songData) {
  s.songSize = songData.size();
  // Zero padding behind the copy keeps a truncated song from reading past it.
  s.song = static_cast<uint8_t*>(std::calloc(songData.size() + 16, 1));
  if (!songData.empty()) std::memcpy(s.song, songData.data(), songData.size());
  if (s.songSize >= sizeof(SongHeader)) std::memcpy(&s.header, s.song, sizeof(SongHeader));
  s.samplesPerTick = s.header.samplesPerTick;
}

// False when the song is longer than the synthesizer renders or its buffer cannot be
// had; the song then has no buffer and renders nothing.
bool allocateSongBuffer(SynthState& s) {
  const uint64_t total = s.header.totalSamples;
  if (total > kMaxSongFrames) return false;
  const uint64_t step = std::max<uint64_t>(s.samplesPerTick, 1);
  // Rounds up to whole steps, because the render loop always writes samplesPerTick frames at a
  // time: 1000 samples at 256 per tick gives 1024 frames. The max with 1 avoids dividing by zero.
  const uint64_t frames = (total + step - 1) / step * step;
  s.songBuffer = static_cast<float*>(std::calloc(frames * 2 + 2, sizeof(float)));
  if (s.songBuffer == nullptr) return false;
  s.songBufferFrames = frames;
  return true;
}

}  // namespace

bool initSynth(const SynthSetup& setup) {
  resetSynth();
  SynthState& s = synthState;
  s.patch = setup.patch.data();
  s.patchWordCount = setup.patch.size();
  s.firstConstantWord = setup.firstConstantWord;
  s.firstStereoConstantWord = setup.firstStereoConstantWord;
  s.endOfConstants = setup.endOfConstants;
  s.evaluateWrapper = setup.evaluateWrapper;
  // A wrapper has to see every evaluation, so it turns schedules off.
  s.useSchedules = setup.flatSchedules && setup.evaluateWrapper == nullptr;
  // At least one entry, so calloc never gets a zero size even when the patch has no constants.
  const size_t tableEntries = std::max<size_t>(s.endOfConstants, 1);
  s.nodeTable = static_cast<SynthNode**>(std::calloc(tableEntries, sizeof(SynthNode*)));
  s.buildStamps = static_cast<uint32_t*>(std::calloc(tableEntries, sizeof(uint32_t)));
  ++s.tick;

  copySong(s, setup.songData);
  decodeSongDeltas(s.song, s.songSize);
  // A failed buffer does not stop set-up; the graph is still built and the result is only reported
  // at the end.
  const bool songFits = allocateSongBuffer(s);

  createConstantNodes(s);
  // Word 0 holds the root only when constants start after it.
  if (s.firstConstantWord > 0) {
    if (SynthNode* root = buildNode(0, BuildMode::shared)) prepareSharedSchedules(*root);
  }

  // The words after the constants hold the embedded samples.
  if (s.endOfConstants < s.patchWordCount)
    convertEmbeddedSamples(s.patch + s.endOfConstants, s.patchWordCount - s.endOfConstants);
  if (!setup.bankFile.empty()) loadBankFromBytes(setup.bankFile.data(), setup.bankFile.size());
  return songFits;
}

// ---------------------------------------------------------------------------
// Render loop

namespace {

void beginRender(SynthState& s) {
  s.renderStarted = true;
  s.finished.store(false, std::memory_order_relaxed);
  // Tempo and step length are taken from the header at the first render call, not at set-up.
  s.tempo = both(double(s.header.tempo));
  s.samplesPerTick = s.header.samplesPerTick;
  std::fill(std::begin(s.streamPositions), std::end(s.streamPositions), 0u);
  std::fill(std::begin(s.streamTimes), std::end(s.streamTimes), kNoStreamTime);
}

bool renderIsComplete(const SynthState& s) {
  // A total at or above 2^31 turns negative here and counts as complete at once.
  const int64_t total = int32_t(s.header.totalSamples);  // signed, as the header is read
  // A step length of 0 would never advance; such a song renders nothing.
  return s.samplesPerTick == 0 || s.songBuffer == nullptr || int64_t(s.renderPosition) >= total;
}

void renderStep(SynthState& s) {
  // Events are delivered once per step, before its first sample, so they take effect on step
  // boundaries.
  deliverDueEvents(uint32_t(s.renderPosition));
  SynthNode* root = s.nodeTable != nullptr && s.firstConstantWord > 0 ? s.nodeTable[0] : nullptr;
  float* out = s.songBuffer + 2 * s.renderPosition;
  // Without a root the frames keep the zeros calloc gave them; the tick and releases still advance
  // each sample.
  for (uint32_t i = 0; i < s.samplesPerTick; ++i) {
    if (root != nullptr) {
      evaluateBySchedule(s.rootSchedule, *root);
      out[0] = float(left(root->output));
      out[1] = float(right(root->output));
    }
    out += 2;
    ++s.tick;
    drainReleases();
  }
  s.renderPosition += s.samplesPerTick;
  // The release store comes after all the frames of the step are written, so a reader that
  // acquires this count sees complete frames.
  s.publishedFrames.store(s.renderPosition, std::memory_order_release);
}

void finishRender(SynthState& s) {
  s.finished.store(true, std::memory_order_release);
  s.finished.notify_all();
}

}  // namespace

size_t renderSteps(size_t stepCount) {
  SynthState& s = synthState;
  RenderFloatEnvironment environment;
  // Only the first call initialises; later calls continue from renderPosition.
  if (!s.renderStarted) beginRender(s);
  const size_t start = s.renderPosition;
  // Stops at stepCount or at completion: three steps of 256 frames write at most 768 frames.
  for (size_t step = 0; step < stepCount && !renderIsComplete(s); ++step) renderStep(s);
  // Read before publishing the end: once `finished` is seen, the reader may reset the state.
  const size_t rendered = s.renderPosition - start;
  // The finished flag is set and waiters are woken only once, on the call that reaches the end.
  if (renderIsComplete(s) && !s.finished.load(std::memory_order_relaxed)) finishRender(s);
  return rendered;
}

// SIZE_MAX is never reached; the loop ends when renderIsComplete holds.
void renderThread() { renderSteps(SIZE_MAX); }

size_t renderedFrames() { return synthState.publishedFrames.load(std::memory_order_acquire); }
bool isRenderFinished() { return synthState.finished.load(std::memory_order_acquire); }
const float* songBuffer() { return synthState.songBuffer; }
// The header's length, not songBufferFrames, which may include frames of the last partial step.
size_t songFrameCount() { return synthState.songBuffer != nullptr ? synthState.header.totalSamples : 0; }
float songTempo() { return synthState.header.tempo; }

}  // namespace synth
