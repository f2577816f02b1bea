// The patch source as tokens: names, numbers (decimal, 0x hex and a/b
// fractions, each a finite 32-bit float) and punctuation, each with its line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "diagnostics.h"

namespace patchc {

enum class Tok { Ident, Number, Punct, End };

struct Token {
  Tok kind = Tok::End;
  std::string text;
  double value = 0;
  int line = 0;
};

// Ends with one End token. A character or number that cannot be read is
// reported and skipped (a bad number becomes the number 0).
std::vector<Token> tokenize(std::string_view text, Diagnostics& diagnostics);

}  // namespace patchc
