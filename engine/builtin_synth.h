// The synthesizer with the show's own song and patch, and the General MIDI wave bank
// it plays some instruments from: set up the same way by the show and every tool.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "synth/synth.h"

namespace engine {

struct SampleBankFile {
  std::vector<std::uint8_t> bytes;  // empty when no bank was found
  std::string missing;              // then one line saying so and where it looked
};

// gm.dls from the first of `places` that can be read.
SampleBankFile readSampleBankFrom(const std::vector<std::string>& places);
// gm.dls from the platform's places for it.
SampleBankFile readSampleBank();

// The built-in song and patch with `bankFile` (may be empty).
synth::SynthSetup builtinSynthSetup(std::span<const std::uint8_t> bankFile);

}  // namespace engine
