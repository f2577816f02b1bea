// The patch words: nodes laid out from word 0 (root, the channel gates, the
// instrument lists, then the rest in source order), the constant pool behind
// them, then the sample records.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "diagnostics.h"
#include "node_checks.h"
#include "parsed_patch.h"

namespace patchc {

// Assigns each reachable node its word and returns the nodes in word order;
// endWord is the word after the last node.
std::vector<int> layOutNodes(std::vector<Node>& nodes, const FixedNodes& fixed, uint32_t& endWord);
// Reports a fixed node that did not land on its word.
void checkFixedWords(const std::vector<Node>& nodes, const FixedNodes& fixed, Diagnostics& diagnostics);

// Mono values, then stereo pairs, each sorted by value and unique, as float bits.
struct ConstantPool {
  std::vector<uint32_t> mono;
  std::vector<std::pair<uint32_t, uint32_t>> stereo;
  uint32_t firstConstantWord = 0;
  uint32_t firstStereoConstantWord = 0;
  uint32_t endOfConstants = 0;

  // The word of the pooled constant c.
  uint32_t wordOf(const ConstantUse& c) const;
};

// The constants the reachable nodes read, pooled from firstWord on.
ConstantPool poolConstants(const std::vector<Node>& nodes, const ConstantInputs& constantInputs, uint32_t firstWord);

// Node words in the given order, the pool and the records (or the end word alone).
std::vector<uint16_t> writePatchWords(const std::vector<Node>& nodes, const std::vector<int>& order,
                                      const ConstantInputs& constantInputs, const ConstantPool& pool,
                                      std::span<const uint16_t> sampleRecords);

}  // namespace patchc
