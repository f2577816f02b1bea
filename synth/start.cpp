// Start-up with the built-in song and patch, and the render thread.
#include <thread>

#include "synth/core.h"

#ifdef ROADSHOW_HAVE_SONG_DATA
#include "content/builtin_song.h"
#endif

namespace synth {

namespace {

SynthSetup builtinSetup() {
#ifdef ROADSHOW_HAVE_SONG_DATA
  return SynthSetup{std::span<const uint8_t>(kSongData, kSongDataSize),
                    std::span<const uint16_t>(kPatchData, kPatchWordCount),
                    kPatchFirstConstantWord,
                    kPatchFirstStereoConstantWord,
                    kPatchEndOfConstants,
                    true};
#else
  return SynthSetup{};  // no content built yet: an empty song that renders nothing
#endif
}

bool renderThreadStarted = false;

}  // namespace

void startSynth() {
  initSynth(builtinSetup());
  // The show never waits for the thread; it ends with the process.
  std::thread(renderThread).detach();
  renderThreadStarted = true;
}

void joinRenderThread() {
  if (!renderThreadStarted) return;
  synthState.finished.wait(false, std::memory_order_acquire);
}

}  // namespace synth
