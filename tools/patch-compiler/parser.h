// The patch statements: "shared|voice NAME = Type(inputs) {flags}" and
// "const NAME = value". After an error the parser skips to the next statement,
// so one run reports every faulty definition.
#pragma once

#include <vector>

#include "diagnostics.h"
#include "lexer.h"
#include "parsed_patch.h"

namespace patchc {

ParsedPatch parsePatch(std::vector<Token> tokens, Diagnostics& diagnostics);

}  // namespace patchc
