// Compiles the readable patch source (content/patch.txt) into the synthesizer's
// patch words: node definitions with the fixed positions the sequencer relies on,
// the pooled constants and the embedded sample records.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "node_table.h"
#include "sample_records.h"

namespace patchc {

struct CompiledPatch {
  std::vector<uint16_t> words;
  uint32_t firstConstantWord = 0;
  uint32_t firstStereoConstantWord = 0;
  uint32_t endOfConstants = 0;
  int nodeCount = 0;
  int sharedNodeCount = 0;
  int instrumentCount = 0;
  std::vector<std::string> warnings;  // "file:line: warning: ..."
};

struct CompileResult {
  bool ok = false;
  CompiledPatch patch;
  std::vector<std::string> errors;  // "file:line: error: ..."
};

// sampleRecords: the encoder's record words ending with 0xDEAD, or empty when
// there are no embedded samples (then only the end word is appended).
CompileResult compilePatch(std::string_view source, std::string_view fileName,
                           std::span<const uint16_t> sampleRecords = {});

// The generated C++ source defining kPatchData and its boundaries.
std::string generateSource(const CompiledPatch& patch, std::string_view sourceName);

}  // namespace patchc
