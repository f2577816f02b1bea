// The studio's heads-up display: lines of text in the show's own stroke font, drawn as
// GL lines over the finished frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/font-compiler/font.h"

namespace studio {

struct HudLine {
  std::string text;
  bool error = false;  // drawn in red
};

class Hud {
 public:
  // The glyphs to write with; false with a message when the font source is faulty
  // (the glyphs in use stay).
  bool setFont(const std::string& glyphSource, const std::string& fileName, std::string& error);

  // Draws the lines from the top-left corner of the bound framebuffer of the given
  // size, on a dark backing so they stay readable over any frame.
  void draw(const std::vector<HudLine>& lines, std::int32_t width, std::int32_t height) const;

 private:
  font::GlyphSet glyphs_;
};

}  // namespace studio
