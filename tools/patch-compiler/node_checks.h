// The checks between parsing and layout: input counts and parameters against
// the node table, names resolved to nodes or constants, the sharing rules, the
// nodes the synthesizer finds at fixed words, what the root reaches and the
// embedded samples the nodes play.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include "diagnostics.h"
#include "parsed_patch.h"

namespace patchc {

// A constant read by one input: (node index, input index) -> value.
struct ConstantUse {
  bool stereo;
  float left, right;
};
using ConstantInputs = std::map<std::pair<int, int>, ConstantUse>;

// The nodes at fixed words: the root, then per channel its gate and its
// instrument list.
struct FixedNodes {
  int root = -1;
  std::vector<int> gates, lists;
};

// Input counts against the node table, and each node's parameter words.
void checkInputCountsAndParameters(std::vector<Node>& nodes, Diagnostics& diagnostics);
// Fills every node's inputs: a node index, or -1 for a constant (returned).
ConstantInputs resolveInputs(ParsedPatch& patch, Diagnostics& diagnostics);
// A shared node reaches voice nodes only through an Instrument's template
// input, and that input must be a voice node.
void checkSharing(const std::vector<Node>& nodes, Diagnostics& diagnostics);
// Finds root, gateN and instrumentsN, checking their types.
FixedNodes findFixedNodes(const ParsedPatch& patch, Diagnostics& diagnostics);
// Marks what the root reaches; the fixed nodes must be among it, and
// definitions it does not reach are left out with a warning.
void markReachable(std::vector<Node>& nodes, const FixedNodes& fixed, Diagnostics& diagnostics);
// Samplers and wavetables that play an embedded sample must find its id in the
// records (order: the nodes in word order): an error, or a warning when there
// are no records at all. A malformed record list is an error of its own.
void checkSampleIds(const std::vector<Node>& nodes, const std::vector<int>& order,
                    std::span<const uint16_t> sampleRecords, Diagnostics& diagnostics);

}  // namespace patchc
