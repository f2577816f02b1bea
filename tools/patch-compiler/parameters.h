// A node's {flags} as its parameter words: each node type names the flags it
// takes, and each flag sets its bits or field in the node's params.
#pragma once

#include "diagnostics.h"
#include "parsed_patch.h"

namespace patchc {

// Sets node.params from node.flags, reporting flags the type does not take,
// values out of range and the flags an Instrument or Controller needs.
void buildParameters(Node& node, Diagnostics& diagnostics);

}  // namespace patchc
