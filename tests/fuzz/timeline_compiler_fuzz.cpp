// The timeline compiler on arbitrary source text, checked against the show's uniform
// names: it must report, never crash or hang; what it accepts is packed into a pool.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "float_pool.h"
#include "timeline_source.h"

namespace {

// Filled once by LLVMFuzzerInitialize before the first input and only read afterwards, so every
// input is parsed against the same name map.
std::map<std::string, int> uniformNames;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::ifstream in(ROADSHOW_SOURCE_DIR "/shaders/texts.txt", std::ios::binary);
  const std::string manifest(std::istreambuf_iterator<char>(in), {});
  std::string error;
  // A manifest that readUniformNames rejects stops the whole run at start-up, so no input is
  // judged against a map that failed to load.
  if (!timeline_compiler::readUniformNames(manifest, "texts.txt", uniformNames, error)) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace timeline_compiler;
  const std::string text(reinterpret_cast<const char*>(data), size);
  TimelineSource timeline;
  std::vector<std::string> errors;
  if (!parseTimeline(text, "fuzz.txt", uniformNames, 0, 0, timeline, errors)) return 0;
  FloatPoolBuilder pool({1, 0, 2, 0, 1, 3});
  for (const SectionSource& section : timeline.sections) {
    for (const Track& track : section.tracks) {
      for (const auto& keys : track.components) {
        std::vector<float> floats;
        // Each key adds four floats in the order in-tangent, time, value, out-tangent, so a
        // component of n keys becomes one run of 4n floats.
        for (const Key& k : keys) floats.insert(floats.end(), {k.inTangent, k.time, k.value, k.outTangent});
        const PoolRun run = pool.add(floats);
        // The run handed back must lie wholly inside the pool as it stands after the add;
        // otherwise the abort makes libFuzzer record the input as a crash.
        if (run.offset < 0 || static_cast<std::size_t>(run.offset) + run.length > pool.pool().size()) std::abort();
      }
    }
  }
  return 0;
}
