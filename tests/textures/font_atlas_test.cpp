// The font-atlas generator on the GPU: its distances must be those of the source strokes,
// and the cells that the scenes and overlays read must hold text exactly where they look.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "tests/support/gl_harness.h"
#include "tests/textures/font_sources.h"

namespace {

constexpr int kAtlasSize = 512;
constexpr float kEmpty = 99.0f;

// The atlas as the warm-up run makes it, rendered once for all tests.
const gltest::Image& renderedAtlas() {
  static const gltest::Image atlas = [] {
    const auto program = gltest::compile(render::textOf(6));
    EXPECT_TRUE(program.linked) << program.log;
    return gltest::draw(program, kAtlasSize, kAtlasSize);
  }();
  return atlas;
}

class FontAtlas : public gltest::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(fonttest::shippedFont().error, "");
  }
};

float segmentDistance(float px, float py, font::Point a, font::Point b) {
  const float bx = float(b.x - a.x), by = float(b.y - a.y), ax = px - float(a.x), ay = py - float(a.y);
  const float length2 = bx * bx + by * by;
  const float h = length2 > 0 ? std::clamp((ax * bx + ay * by) / length2, 0.0f, 1.0f) : 0.0f;
  return std::hypot(ax - bx * h, ay - by * h);
}

// Distance in grid units from a point of the cell to the source strokes of a glyph.
float sourceDistance(const font::Glyph& glyph, float gx, float gy) {
  float d = kEmpty;
  for (const auto& stroke : glyph.strokes)
    for (size_t i = 0; i + 1 < stroke.size(); ++i) d = std::min(d, segmentDistance(gx, gy, stroke[i], stroke[i + 1]));
  return d;
}

int cellOfPixel(int pixel, int cells) { return static_cast<int>((pixel + 0.5f) * float(cells) / kAtlasSize); }

TEST_F(FontAtlas, DistancesAreThoseOfTheSourceStrokes) {
  const auto& shipped = fonttest::shippedFont();
  const auto& atlas = renderedAtlas();
  int compared = 0;
  for (int y = 0; y < kAtlasSize; y += 3)
    for (int x = 0; x < kAtlasSize; x += 3) {
      const float ex = (x + 0.5f) * font::kColumns / kAtlasSize, ey = (y + 0.5f) * font::kRows / kAtlasSize;
      const int column = static_cast<int>(ex), row = static_cast<int>(ey);
      const float gx = (ex - float(column)) * 18.0f - 1.0f, gy = (ey - float(row)) * 18.0f - 1.0f;
      const auto texel = atlas.at(x, y);
      for (int layer = 0; layer < font::kLayers; ++layer) {
        const auto& key = shipped.cells[static_cast<size_t>(font::cellLayerIndex(column, row, layer))];
        const float expected = key.empty() ? kEmpty : sourceDistance(shipped.glyphs.at(key), gx, gy);
        ASSERT_NEAR(texel[static_cast<size_t>(layer)], expected, 2e-3f)
            << "pixel " << x << "," << y << " layer " << layer << " glyph '" << key << "'";
        ++compared;
      }
    }
  EXPECT_GT(compared, 100000);
}

// The smallest distance in one cell of one layer.
float inkInCell(int column, int row, int layer) {
  const auto& atlas = renderedAtlas();
  float d = 1e9f;
  for (int y = 0; y < kAtlasSize; ++y) {
    if (cellOfPixel(y, font::kRows) != row) continue;
    for (int x = 0; x < kAtlasSize; ++x)
      if (cellOfPixel(x, font::kColumns) == column) d = std::min(d, atlas.at(x, y)[static_cast<size_t>(layer)]);
  }
  return d;
}

// Every reader thresholds at 0.4 or more, so this much is ink to all of them.
constexpr float kInk = 0.4f;
// Even the heaviest reader (the bar sign, 0.9) draws nothing this far from a stroke.
constexpr float kClear = 1.5f;

struct ReaderCells {
  const char* reader;
  int layer;
  int firstRow, lastRow;
  int firstColumn, lastColumn;
  bool ink;  // true: some ink in each row of the range; false: none in any cell of it
};
void PrintTo(const ReaderCells& cells, std::ostream* os) { *os << cells.reader; }

class FontAtlasReaders : public FontAtlas, public testing::WithParamInterface<ReaderCells> {};

TEST_P(FontAtlasReaders, FindTextWhereTheyLook) {
  const auto& c = GetParam();
  for (int row = c.firstRow; row <= c.lastRow; ++row) {
    float nearest = 1e9f;
    for (int column = c.firstColumn; column <= c.lastColumn; ++column)
      nearest = std::min(nearest, inkInCell(column, row, c.layer));
    if (c.ink)
      EXPECT_LT(nearest, kInk) << c.reader << ": no text in row " << row;
    else
      EXPECT_GT(nearest, kClear) << c.reader << ": text in row " << row << " where the reader must see none";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FontAtlasReaders, testing::Values(
    // One credit line per row; its box starts at the leader line, so column 0 is text.
    ReaderCells{"credits", 3, 1, 7, 0, 0, true},
    // The closing lines stand on a dark box that covers columns 0 to 14 only.
    ReaderCells{"closing overlay", 2, 2, 5, 0, 14, true},
    ReaderCells{"closing overlay, beyond the box", 2, 2, 5, 15, 18, false},
    // The bar sign's word is centred on column 7.5.
    ReaderCells{"bar sign", 2, 6, 6, 7, 8, true},
    // The sushi sign reads columns 0 and 1 and clamps its lookup onto column 2.
    ReaderCells{"sushi sign", 3, 0, 0, 0, 1, true},
    ReaderCells{"sushi sign, clamped column", 3, 0, 0, 2, 2, false},
    // Sign pages 0 to 6 are shown: both lines of each, and the upper lines lose
    // their last column to the stretch.
    ReaderCells{"sign pages 0 to 3", 0, 0, 7, 0, 18, true},
    ReaderCells{"sign pages 4 to 6", 1, 0, 5, 0, 18, true},
    ReaderCells{"sign upper lines, cut column", 0, 1, 1, 18, 18, false},
    ReaderCells{"sign upper lines, cut column", 0, 3, 3, 18, 18, false},
    ReaderCells{"sign upper lines, cut column", 0, 5, 5, 18, 18, false},
    ReaderCells{"sign upper lines, cut column", 0, 7, 7, 18, 18, false},
    ReaderCells{"sign upper lines, cut column", 1, 1, 1, 18, 18, false},
    ReaderCells{"sign upper lines, cut column", 1, 3, 3, 18, 18, false},
    ReaderCells{"sign upper lines, cut column", 1, 5, 5, 18, 18, false}));

}  // namespace
