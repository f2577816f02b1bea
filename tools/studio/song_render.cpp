/*
 * Runs one background synthesizer render at a time and copies its output into a SongAudio buffer
 * that is sized up front from the song header. start stops any render in progress and makes the
 * new buffer pending if one already plays, or playing otherwise. playing() promotes the pending
 * buffer once it has rendered far enough past the play position. waitFor polls the progress of the
 * latest buffer, and the rendered counter is written by the worker and read by callers with
 * release and acquire order.
 */
#include "song_render.h"

#include <algorithm>
#include <chrono>
#include <span>

#include "synth/synth.h"

namespace studio {
namespace {

constexpr std::size_t kStepsPerChunk = 256;  // about a third of a second at a time

}  // namespace

SongRenderer::~SongRenderer() { stop(); }

// The abort flag makes the worker loop exit after its current chunk; it is cleared after the join
// so that the next render does not stop at once.
void SongRenderer::stop() {
  abort_ = true;
  if (thread_.joinable()) thread_.join();
  abort_ = false;
}

void SongRenderer::start(std::vector<std::uint8_t> song, std::vector<std::uint16_t> patch,
                         std::uint32_t firstConstantWord, std::uint32_t firstStereoConstantWord,
                         std::uint32_t endOfConstants) {
  stop();
  song_ = std::move(song);
  patch_ = std::move(patch);
  auto audio = std::make_shared<SongAudio>();
  // The frame count stands in the song header; the buffer is made here, before the
  // thread writes it, so the player never sees it change.
  if (song_.size() >= 8) audio->totalFrames = song_[4] | song_[5] << 8 | song_[6] << 16 | static_cast<std::size_t>(song_[7]) << 24;
  // A song shorter than 8 bytes leaves totalFrames at 0, so the buffer is empty and the worker
  // copies nothing into it.
  audio->frames.assign(2 * audio->totalFrames, 0.0f);
  rendering_ = audio;
  if (playing_) pending_ = audio;
  else playing_ = audio;
  synth::SynthSetup setup;
  setup.songData = std::span<const std::uint8_t>(song_);
  setup.patch = std::span<const std::uint16_t>(patch_);
  setup.firstConstantWord = firstConstantWord;
  setup.firstStereoConstantWord = firstStereoConstantWord;
  setup.endOfConstants = endOfConstants;
  thread_ = std::thread([this, setup, audio] {
    synth::resetSynth();
    synth::initSynth(setup);
    std::size_t copied = 0;
    while (!abort_ && !synth::isRenderFinished()) {
      // A chunk that renders no steps ends the loop even if the synthesizer has not reported the
      // end.
      if (synth::renderSteps(kStepsPerChunk) == 0) break;
      const std::size_t done = std::min(synth::renderedFrames(), audio->totalFrames);
      // Only the frames rendered since the last chunk are copied, and never beyond totalFrames;
      // the release store below publishes them to readers that load with acquire.
      std::copy(synth::songBuffer() + 2 * copied, synth::songBuffer() + 2 * done, audio->frames.begin() + 2 * static_cast<std::ptrdiff_t>(copied));
      copied = done;
      audio->rendered.store(done, std::memory_order_release);
    }
    // An aborted render ends with finished still false, so playing() and waitFor never treat it as
    // complete.
    audio->finished = !abort_;
  });
}

std::shared_ptr<SongAudio> SongRenderer::playing(std::size_t position, std::size_t marginFrames) {
  if (pending_) {
    const std::size_t rendered = pending_->rendered.load(std::memory_order_acquire);
    // For example, at position 1000 with a margin of 44100, the pending render takes over once it
    // holds 45100 frames, or as soon as it finishes.
    if (pending_->finished || rendered >= position + marginFrames) playing_ = std::exchange(pending_, nullptr);
  }
  return playing_;
}

void SongRenderer::waitFor(std::size_t frames) const {
  const auto audio = rendering_;
  if (!audio) return;
  frames = std::min(frames, audio->totalFrames);
  while (!audio->finished && audio->rendered.load(std::memory_order_acquire) < frames && thread_.joinable()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace studio
