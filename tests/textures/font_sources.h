// The shipped font sources, parsed once for the tests.
#pragma once

#include "tools/font-compiler/font.h"

namespace fonttest {

struct ShippedFont {
  font::GlyphSet glyphs;
  font::CellGrid cells;
  font::Atlas atlas;
  std::string error;  // empty when both sources parsed
};

const ShippedFont& shippedFont();

}  // namespace fonttest
