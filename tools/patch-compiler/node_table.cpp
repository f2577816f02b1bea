/*
 * Exposes the synthesizer's node type table and finds a type by exact name with a linear scan.
 */
#include "node_table.h"

namespace patchc {

std::span<const NodeTypeInfo> nodeTypes() { return synth::kNodeTypeTable; }

const NodeTypeInfo* findNodeType(std::string_view name) {
  for (const NodeTypeInfo& t : synth::kNodeTypeTable)
    if (t.name == name) return &t;
  return nullptr;
}

}  // namespace patchc
