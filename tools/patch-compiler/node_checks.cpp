/*
 * Validates a parsed patch in stages that all work on the same node vector. Input counts and
 * parameter words are checked from the written args. resolveInputs then turns args into node
 * indices, using -1 for constants, which it collects by position. The later checks read those
 * resolved inputs. findFixedNodes looks up root, gateN and instrumentsN by name. markReachable
 * walks inputs from the root to mark what is kept, and checkSampleIds reads back the sample id
 * bits that buildParameters set in params.
 */
#include "node_checks.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "parameters.h"
#include "sample_records.h"

namespace patchc {

using synth::kChannelCount;
using synth::kMaxNodeInputs;

namespace {

void checkInputCount(const Node& node, Diagnostics& diagnostics) {
  // Counts the written args, not the resolved inputs, so this runs before resolveInputs has filled
  // node.inputs.
  const int k = static_cast<int>(node.args.size());
  // The hard cap is tested first, so an overlong list gets only this message and not the type's
  // range message as well.
  if (k > kMaxNodeInputs) {
    diagnostics.error(node.line, "'" + node.name + "' has " + std::to_string(k) +
                                     " inputs; a node takes at most " + std::to_string(kMaxNodeInputs));
  } else if (k < node.type->minInputs || k > node.type->maxInputs) {
    // A type taking exactly 2 inputs reads "takes 2 inputs, not 3"; a type taking 1 to 3 reads
    // "takes 1 to 3 inputs, not 0".
    const std::string expected =
        node.type->minInputs == node.type->maxInputs
            ? std::to_string(node.type->minInputs)
            : std::to_string(node.type->minInputs) + " to " + std::to_string(node.type->maxInputs);
    diagnostics.error(node.line, std::string(node.type->name) + " '" + node.name + "' takes " + expected +
                                     " inputs, not " + std::to_string(k));
  }
}

// A fixed node by name: it must exist and be shared. -1 when it is missing.
int requiredNode(const ParsedPatch& patch, const std::string& name, const char* what, Diagnostics& diagnostics) {
  auto it = patch.byName.find(name);
  if (it == patch.byName.end()) {
    diagnostics.error(1, std::string("missing '") + name + "' (" + what + ")");
    return -1;
  }
  // The index is still returned when the node is not shared, so the type and reachability checks
  // on it still run.
  if (!patch.nodes[it->second].shared) diagnostics.error(patch.nodes[it->second].line, "'" + name + "' must be shared");
  return it->second;
}

void checkInstrumentList(const std::vector<Node>& nodes, int list, int channel, Diagnostics& diagnostics) {
  const std::string name = "'instruments" + std::to_string(channel) + "'";
  // Reads resolved inputs, so it needs resolveInputs to have run.
  if (nodes[list].type->type != synth::kSum) diagnostics.error(nodes[list].line, name + " must be a Sum of Instruments");
  // An input of -1 is a constant or an unknown name. Each bad input adds its own error on the
  // list's line.
  for (int in : nodes[list].inputs)
    if (in < 0 || nodes[in].type->type != synth::kInstrument)
      diagnostics.error(nodes[list].line, "every input of " + name + " must be an Instrument");
}

}  // namespace

void checkInputCountsAndParameters(std::vector<Node>& nodes, Diagnostics& diagnostics) {
  for (Node& node : nodes) {
    // The input-count check only reports, so buildParameters fills node.params even for a node
    // with the wrong number of inputs.
    checkInputCount(node, diagnostics);
    buildParameters(node, diagnostics);
  }
}

ConstantInputs resolveInputs(ParsedPatch& patch, Diagnostics& diagnostics) {
  ConstantInputs constantInputs;
  for (int i = 0; i < static_cast<int>(patch.nodes.size()); ++i) {
    Node& node = patch.nodes[i];
    for (int j = 0; j < static_cast<int>(node.args.size()); ++j) {
      // A copy, so replacing a named constant with its value below leaves node.args as written.
      Arg a = node.args[j];
      if (a.kind == ArgKind::Name) {
        // Node names are looked up before constants, so a name bound to a node never reaches the
        // constant table.
        if (auto it = patch.byName.find(a.name); it != patch.byName.end()) {
          node.inputs.push_back(it->second);
          continue;
        }
        auto c = patch.constants.find(a.name);
        if (c == patch.constants.end()) {
          diagnostics.error(a.line, "unknown name '" + a.name + "'");
          // -1 keeps inputs aligned with args position by position, but no ConstantInputs entry is
          // made, so later checks see a constant-like input.
          node.inputs.push_back(-1);
          continue;
        }
        // The parser only stores Mono or Stereo values as constants, so a resolved constant always
        // falls to the else branch below.
        a = c->second.value;
      }
      if (a.kind == ArgKind::Inline) {
        node.inputs.push_back(a.node);
      } else {
        node.inputs.push_back(-1);
        // Keyed by (node index, arg position). For example, [0.5, 0.25] as arg 1 of node 3 gives
        // {3,1} -> {true, 0.5, 0.25}. A mono value is stored with stereo false.
        constantInputs[{i, j}] = {a.kind == ArgKind::Stereo, a.left, a.right};
      }
    }
  }
  return constantInputs;
}

void checkSharing(const std::vector<Node>& nodes, Diagnostics& diagnostics) {
  for (const Node& node : nodes) {
    for (size_t j = 0; j < node.inputs.size(); ++j) {
      const int in = node.inputs[j];
      // Input 0 of an Instrument is its voice template. It is the one place where a shared node
      // may point at a voice node, and it must do so.
      const bool templateInput = node.type->type == synth::kInstrument && j == 0;
      if (templateInput) {
        if (in < 0 || nodes[in].shared)
          diagnostics.error(node.line, "Instrument '" + node.name + "' needs a voice node as its template (input 0)");
        // Skips the general rule below, which would otherwise reject the shared-to-voice link that
        // the template requires.
        continue;
      }
      // Constant inputs (-1) never break the sharing rule.
      if (node.shared && in >= 0 && !nodes[in].shared)
        diagnostics.error(node.line, "shared node '" + node.name + "' takes voice node '" + nodes[in].name +
                                         "' as input " + std::to_string(j) +
                                         "; only an Instrument's template may be a voice node");
    }
  }
}

FixedNodes findFixedNodes(const ParsedPatch& patch, Diagnostics& diagnostics) {
  const std::vector<Node>& nodes = patch.nodes;
  FixedNodes fixed;
  fixed.root = requiredNode(patch, "root", "the root node at word 0", diagnostics);
  // Root's inputs are counted after resolution, so constants count too.
  if (fixed.root >= 0 && (nodes[fixed.root].inputs.size() != 2 || nodes[fixed.root].type->paramWords != 0))
    diagnostics.error(nodes[fixed.root].line, "'root' must have 2 inputs and no parameters, so that it fills words 0 to 2");
  for (int c = 0; c < kChannelCount; ++c) {
    const int g = requiredNode(patch, "gate" + std::to_string(c), "the channel's ChannelGate", diagnostics);
    if (g >= 0 && nodes[g].type->type != synth::kChannelGate)
      diagnostics.error(nodes[g].line, "'gate" + std::to_string(c) + "' must be a ChannelGate");
    // -1 is pushed for a missing gate or list as well, so gates[c] and lists[c] always belong to
    // channel c.
    fixed.gates.push_back(g);
    const int l = requiredNode(patch, "instruments" + std::to_string(c), "the channel's instrument list", diagnostics);
    if (l >= 0) checkInstrumentList(nodes, l, c, diagnostics);
    fixed.lists.push_back(l);
  }
  return fixed;
}

void markReachable(std::vector<Node>& nodes, const FixedNodes& fixed, Diagnostics& diagnostics) {
  // Needs fixed.root and every gate and list index to be valid, since all of them are indexed
  // directly.
  std::vector<int> stack = {fixed.root};
  while (!stack.empty()) {
    const int n = stack.back();
    stack.pop_back();
    // The mark is set when a node is popped, so a node reached through many paths, or through a
    // cycle, is expanded only once.
    if (nodes[n].reachable) continue;
    nodes[n].reachable = true;
    for (int in : nodes[n].inputs)
      if (in >= 0) stack.push_back(in);
  }
  for (int g : fixed.gates)
    if (!nodes[g].reachable)
      diagnostics.error(nodes[g].line,
                        "'" + nodes[g].name + "' is not reached from the root; the channel mix must include it");
  for (int l : fixed.lists)
    if (!nodes[l].reachable) diagnostics.error(nodes[l].line, "'" + nodes[l].name + "' is not reached from the root");
  // Only unreached definitions (parent -1) are warned about. Unreached nested nodes are left out
  // silently along with them.
  for (const Node& node : nodes)
    if (!node.reachable && node.parent < 0)
      diagnostics.warning(node.line, "'" + node.name + "' is never used and is left out");
}

void checkSampleIds(const std::vector<Node>& nodes, const std::vector<int>& order,
                    std::span<const uint16_t> sampleRecords, Diagnostics& diagnostics) {
  std::vector<int> ids;
  // With no records, ids stays empty, so every embedded sample id is reported below, but only as a
  // warning.
  if (!sampleRecords.empty() && !sampleRecordIds(sampleRecords, ids)) {
    diagnostics.error(1, "the sample record list is malformed (it must end with the word 0xDEAD)");
    return;
  }
  for (int n : order) {
    const Node& node = nodes[n];
    const std::string_view t = node.type->name;
    // Skips other types, and samplers whose source-select bits are set (for example by frominput),
    // since those play no embedded sample.
    if ((t != "Sampler" && t != "SampleWavetable") || (node.params & synth::kSourceSelectMask) != 0) continue;
    // Reads back the id that sampleSource stored at kSampleIdShift.
    const int id = static_cast<int>((node.params >> synth::kSampleIdShift) & synth::kSampleIdMask);
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) continue;
    const std::string message = "embedded sample " + std::to_string(id) + " is not in the sample records";
    if (sampleRecords.empty()) diagnostics.warning(node.line, message);
    else diagnostics.error(node.line, message);
  }
}

}  // namespace patchc
