// Start-up of the render thread.
#include <thread>

#include "synth/core.h"

namespace synth {

namespace {

bool renderThreadStarted = false;

}  // namespace

void startSynth(const SynthSetup& setup) {
  initSynth(setup);
  // The show never waits for the thread; it ends with the process.
  std::thread(renderThread).detach();
  renderThreadStarted = true;
}

void joinRenderThread() {
  if (!renderThreadStarted) return;
  synthState.finished.wait(false, std::memory_order_acquire);
}

}  // namespace synth
