/*
 * Reads the shipped glyph and layout sources from the source tree and compiles them once, for
 * every test to share. The layout is parsed only if the glyphs parse, and the atlas is compiled
 * only if both do; otherwise the first error text is kept and the atlas stays default.
 */
#include "tests/textures/font_sources.h"

#include <fstream>
#include <sstream>

namespace fonttest {
namespace {

std::string readSource(const std::string& relative) {
  std::ifstream in(std::string(ROADSHOW_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

ShippedFont load() {
  ShippedFont font;
  if (font::parseGlyphs(readSource("content/font/glyphs.txt"), "glyphs.txt", font.glyphs, font.error) &&
      font::parseLayout(readSource("content/font/layout.txt"), "layout.txt", font.glyphs, font.cells, font.error))
    font.atlas = font::compileAtlas(font.glyphs, font.cells);
  return font;
}

}  // namespace

const ShippedFont& shippedFont() {
  static const ShippedFont font = load();
  return font;
}

}  // namespace fonttest
