// The one synthesizer state and the noise generator that lives in it.
#include "synth/synth_state.h"

namespace synth {

SynthState synthState;

StereoValue noisePair() {
  int32_t* seeds = synthState.noiseSeeds;
  seeds[0] = int32_t(uint32_t(seeds[0]) * 16007u);
  seeds[1] = int32_t(uint32_t(seeds[1]) * 16007u);
  constexpr double scale = 1.0 / 2147483648.0;
  // Crossed lanes: the left output comes from the seed that started at 31337.
  return lanes(seeds[1] * scale, seeds[0] * scale);
}

}  // namespace synth
