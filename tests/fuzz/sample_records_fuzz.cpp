// The embedded sample records (id, rate, byte counts, GSM 6.10 blocks) on arbitrary
// words: a record that does not decode is left out, none is read past the words given.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "synth/sample_bank.h"
#include "synth/synth.h"

namespace synth {}  // the synthesizer's code is moving into this namespace
using namespace synth;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint16_t> words(size / 2);
  if (!words.empty()) std::memcpy(words.data(), data, words.size() * 2);
  convertEmbeddedSamples(words.data(), words.size());
  resetSynth();  // releases the samples
  return 0;
}
