// The bank reader on arbitrary file contents: every "data" chunk it finds must stay
// inside the bytes given, whatever its byte count says.
#include <cstddef>
#include <cstdint>

#include "synth/sample_bank.h"
#include "synth/synth.h"

namespace synth {}  // the synthesizer's code is moving into this namespace
using namespace synth;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  loadBankFromBytes(data, size);
  resetSynth();  // releases the waves
  return 0;
}
