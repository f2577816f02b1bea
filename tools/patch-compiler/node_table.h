// The node types a patch may name: the synthesizer's node type table, with each
// type's number, input counts and number of parameter words.
#pragma once

#include <span>
#include <string_view>

#include "synth/patch_format.h"

namespace patchc {

using synth::NodeTypeInfo;
std::span<const NodeTypeInfo> nodeTypes();
// Null when no type has this name.
const NodeTypeInfo* findNodeType(std::string_view name);

}  // namespace patchc
