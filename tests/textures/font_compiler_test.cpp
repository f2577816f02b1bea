// The font compiler: its sources are hand-edited, so bad input must be reported at the
// line that holds it, and what it writes must be what the sources say.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "render/text_table.h"
#include "tests/textures/font_sources.h"
#include "tools/font-compiler/font.h"

namespace {

struct BadInput {
  std::string text;
  const char* where;    // the expected "file:line: error: " prefix
  std::string message;  // a part of the message
};
// Names the case in test listings by what it expects, not by its bytes.
void PrintTo(const BadInput& input, std::ostream* os) { *os << input.where << input.message; }

// The parse failed and its error starts with the file and line and says what is wrong.
void expectRejected(bool parsed, const std::string& error, const BadInput& input) {
  EXPECT_FALSE(parsed);
  // rfind with position 0 returns 0 only when the error starts with the whole prefix. Any
  // mismatch, including npos, fails, so a right message at the wrong line is still rejected.
  EXPECT_EQ(error.rfind(input.where, 0), 0u) << error;
  EXPECT_NE(error.find(input.message), std::string::npos) << error;
}

// One stroke line of `points` points along the grid.
std::string stroke(int points) {
  std::string line = " ";
  // The points walk the grid row by row, with x = i % 17 and y = i / 17 % 17, so every coordinate
  // stays in 0..16 and only the number of points can be wrong. For example, i = 20 writes "3,1".
  for (int i = 0; i < points; ++i) line += " " + std::to_string(i % 17) + "," + std::to_string(i / 17 % 17);
  return line + "\n";
}

// `count` named glyphs {g0}, {g1}, ... of `strokes` strokes of `points` points each.
std::string glyphsOf(int count, int strokes, int points) {
  std::string text;
  for (int g = 0; g < count; ++g) {
    text += "glyph {g" + std::to_string(g) + "}\n";
    for (int s = 0; s < strokes; ++s) text += stroke(points);
  }
  return text;
}

// The PrintTo above gives each instantiated case a readable name.
class BadGlyphs : public testing::TestWithParam<BadInput> {};

TEST_P(BadGlyphs, AreRejectedWithFileAndLine) {
  font::GlyphSet glyphs;
  std::string error;
  // The file name passed here is the one that must open every error, as "glyphs.txt:N: error: ".
  const bool parsed = font::parseGlyphs(GetParam().text, "glyphs.txt", glyphs, error);
  expectRejected(parsed, error, GetParam());
}

// Numbers too large for an int, and non-finite words such as inf and nan, must be rejected with
// the offending point quoted as it was written.
INSTANTIATE_TEST_SUITE_P(Cases, BadGlyphs, testing::Values(
    BadInput{"2,1 3,3\n", "glyphs.txt:1: error: ", "before the first"},
    BadInput{"# a comment\nglyph A\n  2,1 17,3\n", "glyphs.txt:3: error: ", "outside the 17 x 17 grid"},
    BadInput{"glyph A\n  2,-1 3,3\n", "glyphs.txt:2: error: ", "outside the 17 x 17 grid"},
    BadInput{"glyph A\n  2,1 3\n", "glyphs.txt:2: error: ", "expected a point"},
    BadInput{"glyph A\n  2,1 x,3\n", "glyphs.txt:2: error: ", "expected a point"},
    BadInput{"glyph A\n  1,1 2,2\nglyph A\n  1,1 2,2\n", "glyphs.txt:3: error: ", "defined twice"},
    BadInput{"glyph AB\n  1,1 2,2\n", "glyphs.txt:1: error: ", "expected \"glyph C\""},
    BadInput{"glyph {}\n  1,1 2,2\n", "glyphs.txt:1: error: ", "expected \"glyph C\""},
    BadInput{"glyph A\n\nglyph B\n  1,1 2,2\n", "glyphs.txt:1: error: ", "no strokes"},
    BadInput{"glyph A\n  1,1 2,2\nglyph B\n", "glyphs.txt:3: error: ", "no strokes"},
    BadInput{"glyph A\n  99999999999,1 2,2\n", "glyphs.txt:2: error: ", "99999999999,1"},
    BadInput{"glyph A\n  1,1 inf,2\n", "glyphs.txt:2: error: ", "inf,2"},
    BadInput{"glyph A\n  1,1 2,nan\n", "glyphs.txt:2: error: ", "2,nan"},
    BadInput{"glyph A\n" + stroke(font::kMaxPointsPerStroke + 1), "glyphs.txt:2: error: ", "at most 64"},
    BadInput{glyphsOf(1, font::kMaxStrokesPerGlyph + 1, 2), "glyphs.txt:18: error: ", "more than 16 strokes"},
    BadInput{glyphsOf(font::kMaxGlyphs + 1, 1, 2), "glyphs.txt:513: error: ", "{g256} is one more than the 256"},
    // 64 strokes of 64 points fill the 4096; the first stroke of the fifth glyph is one too many.
    BadInput{glyphsOf(5, 16, 64), "glyphs.txt:70: error: ", "more than 4096 points"}));

// Defines the single-character glyphs A and B and the braced name {su}, which are the only keys a
// layout may use in these tests. Each call parses the text again. EXPECT_TRUE is used rather than
// ASSERT_TRUE because gtest's fatal assertions need a void function.
font::GlyphSet smallGlyphSet() {
  font::GlyphSet glyphs;
  std::string error;
  const bool parsed = font::parseGlyphs("glyph A\n 2,1 8,15 14,1\n 4,6 12,6\nglyph B\n 2,1 2,15\n 8,8\n"
                                        "glyph {su}\n 3,14 12,14 2,2\n",
                                        "small.txt", glyphs, error);
  EXPECT_TRUE(parsed) << error;
  return glyphs;
}

class BadLayouts : public testing::TestWithParam<BadInput> {};

TEST_P(BadLayouts, AreRejectedWithFileAndLine) {
  font::CellGrid cells;
  std::string error;
  // Layouts are checked against smallGlyphSet, so C and {nope} are unknown keys.
  const bool parsed = font::parseLayout(GetParam().text, "layout.txt", smallGlyphSet(), cells, error);
  expectRejected(parsed, error, GetParam());
}

// The cases bound the grid at layers 0..3, rows 0..7 and 19 columns. Twenty keys from column 0,
// three from column 17, or a start at column 19 all overflow. Counts beyond 32 bits must be
// reported with the number as written.
INSTANTIATE_TEST_SUITE_P(Cases, BadLayouts, testing::Values(
    BadInput{"layer 4 row 0 \"A\"\n", "layout.txt:1: error: ", "layer 4"},
    BadInput{"# rows\n\nlayer 0 row 8 \"A\"\n", "layout.txt:3: error: ", "row 8"},
    BadInput{"layer 0 row 0 \"ABABABABABABABABABAB\"\n", "layout.txt:1: error: ", "a row has 19"},
    BadInput{"layer 0 row 0 at 17 \"ABA\"\n", "layout.txt:1: error: ", "a row has 19"},
    BadInput{"layer 0 row 0 at 19 \"A\"\n", "layout.txt:1: error: ", "column 19"},
    BadInput{"layer 0 row 0 \"AC\"\n", "layout.txt:1: error: ", "no glyph C"},
    BadInput{"layer 0 row 0 \"{nope}\"\n", "layout.txt:1: error: ", "no glyph {nope}"},
    BadInput{"layer 0 row 0 \"{su\"\n", "layout.txt:1: error: ", "unclosed {"},
    BadInput{"layer 0 row 0 \"A\"\nlayer 0 row 0 \"B\"\n", "layout.txt:2: error: ", "given twice"},
    BadInput{"layer 0 row 0 A\n", "layout.txt:1: error: ", "double quotes"},
    BadInput{"layer 0 \"A\"\n", "layout.txt:1: error: ", "expected: layer L row R"},
    BadInput{"layer 0 row 0 left \"A\"\n", "layout.txt:1: error: ", "centred"},
    BadInput{"layer 0 row 0 \"A\" B\n", "layout.txt:1: error: ", "after the closing quote"},
    BadInput{"layer 4294967296 row 0 \"A\"\n", "layout.txt:1: error: ", "layer 4294967296"},
    BadInput{"layer 0 row -4294967295 \"A\"\n", "layout.txt:1: error: ", "row -4294967295"},
    BadInput{"layer 0 row 0 at 99999999999999999999 \"A\"\n", "layout.txt:1: error: ", "column 99999999999999999999"}));

TEST(FontLayout, PlacesTextFromItsColumn) {
  struct Case {
    const char* line;
    int layer, row;
    std::vector<std::string> columns;  // keys of columns 0 to 18, "" for empty
  };
  // Each expected row starts as kColumns empty keys; `with` fills in only the columns a case
  // names.
  const std::vector<std::string> none(font::kColumns);
  auto with = [&](std::initializer_list<std::pair<int, const char*>> placed) {
    auto columns = none;
    for (const auto& [column, key] : placed) columns[static_cast<size_t>(column)] = key;
    return columns;
  };
  // A space uses up a column but leaves it empty, and {su} fills one column as a single key.
  // Centred text of two keys and of three keys both begin at column 8.
  const Case cases[] = {
      {"layer 0 row 0 \"A B\"", 0, 0, with({{0, "A"}, {2, "B"}})},
      {"layer 3 row 7 at 5 \"{su}A\"", 3, 7, with({{5, "{su}"}, {6, "A"}})},
      {"layer 2 row 4 centred \"AB\"", 2, 4, with({{8, "A"}, {9, "B"}})},
      {"layer 1 row 1 centred \"ABA\"", 1, 1, with({{8, "A"}, {9, "B"}, {10, "A"}})},
  };
  for (const auto& c : cases) {
    font::CellGrid cells;
    std::string error;
    ASSERT_TRUE(font::parseLayout(c.line, "layout.txt", smallGlyphSet(), cells, error)) << error;
    // Every cell of every layer and row is checked, so a key placed in the wrong row or layer
    // fails as well as a wrong column.
    for (int layer = 0; layer < font::kLayers; ++layer)
      for (int row = 0; row < font::kRows; ++row)
        for (int column = 0; column < font::kColumns; ++column) {
          const bool here = layer == c.layer && row == c.row;
          EXPECT_EQ(cells[font::cellLayerIndex(column, row, layer)], here ? c.columns[column] : "")
              << c.line << " at layer " << layer << " row " << row << " column " << column;
        }
  }
}

// The marker must appear exactly once: none and twice both fail. Its whole line, indent included,
// is replaced by the arrays text, and the output ends with a newline even though the template's
// last line "b" had none.
TEST(FontTemplate, NeedsExactlyOneMarker) {
  std::string out, error;
  EXPECT_FALSE(font::fillTemplate("#version 420\nvoid main() {}\n", "X\n", out, error));
  const std::string twice = "a\n" + std::string(font::kArraysMarker) + "\n" + std::string(font::kArraysMarker) + "\n";
  EXPECT_FALSE(font::fillTemplate(twice, "X\n", out, error));
  ASSERT_TRUE(font::fillTemplate("a\n  " + std::string(font::kArraysMarker) + "\nb", "X\n", out, error)) << error;
  EXPECT_EQ(out, "a\nX\nb\n");
}

TEST(ShippedFont, ParsesAndCompilesBackToItsStrokes) {
  const auto& shipped = fonttest::shippedFont();
  ASSERT_EQ(shipped.error, "");
  const auto& atlas = shipped.atlas;
  // 17 * 17 = 289 grid positions, so every stored point is either a stroke break or an index in
  // 0..288.
  for (const int v : atlas.points) EXPECT_TRUE(v == font::kStrokeBreak || (v >= 0 && v < 17 * 17)) << v;
  for (int i = 0; i < font::kCellLayers; ++i) {
    const auto& key = shipped.cells[static_cast<size_t>(i)];
    if (key.empty()) {
      // A cell-layer with no key must own an empty range of points.
      EXPECT_EQ(atlas.first[i], atlas.end[i]) << "cell-layer " << i;
      continue;
    }
    ASSERT_LT(atlas.first[i], atlas.end[i]) << "cell-layer " << i;
    // end must be an index strictly inside points, not one past its end.
    ASSERT_LT(atlas.end[i], static_cast<int>(atlas.points.size()));
    // strokesOf decodes the cell-layer's range back into strokes, which must equal the source
    // glyph's strokes.
    EXPECT_EQ(font::strokesOf(atlas, i), shipped.glyphs.at(key).strokes) << "cell-layer " << i << " glyph " << key;
  }
}

// Reads "const ivec4 NAME[N] = ivec4[](...);" out of a shader text, its entries in order.
std::vector<int> arrayInShader(const std::string& text, const std::string& name) {
  // Captures the declared count and the body up to the first ';' after the opening parenthesis.
  const std::regex declaration("const ivec4 " + name + R"(\[(\d+)\] = ivec4\[\]\(([^;]*)\);)");
  std::smatch match;
  if (!std::regex_search(text, match, declaration)) return {};
  // Line comments are removed first, so digits in them are not counted as entries.
  std::string body = std::regex_replace(match[2].str(), std::regex(R"(//[^\n]*)"), "");
  // The "4" in each "ivec4" would otherwise match as a number.
  body = std::regex_replace(body, std::regex("ivec4"), "");
  std::vector<int> values;
  const std::regex number(R"(-?\d+)");
  for (auto it = std::sregex_iterator(body.begin(), body.end(), number); it != std::sregex_iterator(); ++it)
    values.push_back(std::stoi(it->str()));
  // Each ivec4 holds four numbers, so the parsed values must be exactly four times the declared
  // length.
  EXPECT_EQ(values.size(), 4 * std::stoul(match[1].str())) << name << " length";
  return values;
}

TEST(ShippedFont, EmbeddedAtlasTextHoldsTheCompiledSources) {
  const auto& shipped = fonttest::shippedFont();
  ASSERT_EQ(shipped.error, "");
  // Text 6 is the font-atlas shader; it must keep the template's first line, end with a newline
  // and have the marker replaced.
  const std::string text = render::textOf(6);
  EXPECT_EQ(text.rfind("#version 420\n", 0), 0u);
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find(font::kArraysMarker), std::string::npos);
  // The points fill whole vectors: breaks pad the last one.
  std::vector<int> points = arrayInShader(text, "points");
  // Padding to whole vectors adds at most three values. For example, 10 atlas points are written
  // as 12, and the last two are breaks.
  ASSERT_GE(points.size(), shipped.atlas.points.size());
  ASSERT_LT(points.size(), shipped.atlas.points.size() + 4);
  for (std::size_t i = shipped.atlas.points.size(); i < points.size(); ++i) EXPECT_EQ(points[i], font::kStrokeBreak);
  // Once the padding is checked, it is cut off so the rest can be compared with the atlas
  // directly.
  points.resize(shipped.atlas.points.size());
  EXPECT_EQ(points, shipped.atlas.points);
  const auto first = arrayInShader(text, "first"), end = arrayInShader(text, "end");
  EXPECT_EQ(first, std::vector<int>(shipped.atlas.first.begin(), shipped.atlas.first.end()));
  EXPECT_EQ(end, std::vector<int>(shipped.atlas.end.begin(), shipped.atlas.end.end()));
}

}  // namespace
