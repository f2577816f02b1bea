// Start-up of the render thread.
#include <thread>

#include "synth/synth.h"

namespace synth {

void startSynth(const SynthSetup& setup) {
  initSynth(setup);
  // The show never waits for the thread; it ends with the process.
  std::thread(renderThread).detach();
}

}  // namespace synth
