// The stroke font of the text atlas: its two readable sources (glyph strokes and the
// layout of text in the atlas) and the three integer arrays the atlas shader reads.
#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace font {

constexpr int kGridSize = 17;  // glyph points lie on a 17 x 17 grid, 0 to 16
constexpr int kColumns = 19;
constexpr int kRows = 8;
constexpr int kLayers = 4;
constexpr int kCellLayers = kColumns * kRows * kLayers;  // 608
constexpr int kStrokeBreak = -1;

// Bounds that keep the generated arrays a size a GLSL compiler takes in and the atlas
// shader's per-pixel loop short; the font uses far less (16 points, 3 strokes, 47 glyphs).
constexpr int kMaxPointsPerStroke = 64;
constexpr int kMaxStrokesPerGlyph = 16;
constexpr int kMaxGlyphs = 256;
constexpr int kMaxPointsInAll = 4096;

// The line of the shader template that the generated arrays replace.
constexpr std::string_view kArraysMarker = "// @FONT_ARRAYS@";

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

// A pen path; a single point is a dot.
using Stroke = std::vector<Point>;

struct Glyph {
  std::string key;  // one character, or a {name}
  std::vector<Stroke> strokes;
};

// Glyphs by key, as written in the layout ("A", "{su}").
using GlyphSet = std::map<std::string, Glyph>;

// The glyph key of every cell and layer, by cellLayerIndex; empty where no glyph stands.
using CellGrid = std::array<std::string, kCellLayers>;

// The three arrays: the segments of cell-layer i run from points[h] to points[h + 1]
// for h from first[i] to end[i] - 1, skipping any that touch a stroke break.
struct Atlas {
  std::vector<int> points;
  std::array<int, kCellLayers> first{};
  std::array<int, kCellLayers> end{};
};

constexpr int cellLayerIndex(int column, int row, int layer) {
  return (column + row * kColumns) * kLayers + layer;
}

constexpr int encodePoint(Point p) { return p.x + p.y * kGridSize; }
constexpr Point decodePoint(int v) { return {v % kGridSize, v / kGridSize}; }

// Parsers report the first fault as "FILE:LINE: error: message" and return false.
bool parseGlyphs(std::string_view text, const std::string& fileName, GlyphSet& glyphs, std::string& error);
bool parseLayout(std::string_view text, const std::string& fileName, const GlyphSet& glyphs, CellGrid& cells,
                 std::string& error);

// Every glyph that the layout uses is stored once; its cells share its stroke list.
Atlas compileAtlas(const GlyphSet& glyphs, const CellGrid& cells);

// The strokes of one cell-layer read back from the arrays (dots come back as
// two equal points).
std::vector<Stroke> strokesOf(const Atlas& atlas, int cellLayer);

// GLSL declarations of the three arrays.
std::string formatArrays(const Atlas& atlas);

// The template with its marker line replaced by the arrays; false when the template
// does not hold exactly one marker line.
bool fillTemplate(std::string_view shaderTemplate, const std::string& arrays, std::string& out, std::string& error);

}  // namespace font
