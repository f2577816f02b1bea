// The font compiler on arbitrary sources: the input is the glyph text, then a line
// "%%", then the layout text. It must report, never crash or hang; what it accepts
// compiles into arrays that read back as the glyphs' strokes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/font-compiler/font.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto split = input.find("\n%%\n");
  const std::string_view glyphText = input.substr(0, split);
  const std::string_view layoutText = split == std::string_view::npos ? std::string_view{} : input.substr(split + 4);
  font::GlyphSet glyphs;
  font::CellGrid cells;
  std::string error, shader;
  if (!font::parseGlyphs(glyphText, "glyphs.txt", glyphs, error)) return 0;
  if (!font::parseLayout(layoutText, "layout.txt", glyphs, cells, error)) return 0;
  const font::Atlas atlas = font::compileAtlas(glyphs, cells);
  for (int i = 0; i < font::kCellLayers; ++i) {
    if (cells[i].empty()) continue;
    if (font::strokesOf(atlas, i).size() != glyphs.at(cells[i]).strokes.size()) std::abort();
  }
  if (!font::fillTemplate("// @FONT_ARRAYS@\n", font::formatArrays(atlas), shader, error)) std::abort();
  return 0;
}
