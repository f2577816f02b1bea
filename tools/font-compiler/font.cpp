/*
 * Reads the font's two text sources line by line and turns them into the arrays the atlas shader
 * reads. parseGlyphs fills a GlyphSet, and parseLayout must come after it because it checks every
 * key it places against that set. compileAtlas packs both into point and index arrays,
 * formatArrays prints them as GLSL, and fillTemplate splices that text in at the marker line.
 * strokesOf reads an Atlas back into strokes. Both parsers share the same line, comment and word
 * splitting, and they stop at the first fault with a prefix from where.
 */
#include "tools/font-compiler/font.h"

#include <charconv>
#include <sstream>

namespace font {
namespace {

// Strips spaces, tabs and carriage returns from both ends, so files with CRLF line endings parse
// too; a blank line comes back empty.
std::string_view trim(std::string_view s) {
  const auto begin = s.find_first_not_of(" \t\r");
  if (begin == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(begin, last - begin + 1);
}

// Splits on newlines; the line number of element i is i + 1.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  // A final newline adds no empty last line, and text after the last newline is kept: "a\nb\n" and
  // "a\nb" both give {"a", "b"}, and empty text gives none.
  while (start <= text.size()) {
    const auto newline = text.find('\n', start);
    if (newline == std::string_view::npos) {
      if (start < text.size()) lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, newline - start));
    start = newline + 1;
  }
  return lines;
}

// Everything from the first '#' on is dropped before trimming, so a line holding only a comment
// ends up empty.
std::string_view withoutComment(std::string_view line) {
  const auto hash = line.find('#');
  return trim(hash == std::string_view::npos ? line : line.substr(0, hash));
}

// Words are split on runs of spaces and tabs and are never empty; a non-empty trimmed line always
// yields at least one word.
std::vector<std::string_view> splitWords(std::string_view s) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    const size_t begin = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
    if (i > begin) words.push_back(s.substr(begin, i - begin));
  }
  return words;
}

// The whole view must be consumed, so "3," or "" fail; from_chars takes a leading '-' but not '+'.
bool parseInt(std::string_view s, int& value) {
  const auto result = std::from_chars(s.data(), s.data() + s.size(), value);
  return result.ec == std::errc() && result.ptr == s.data() + s.size();
}

// A whole number from 0 to count - 1; otherwise false with `problem` naming the text.
bool parseIndex(std::string_view s, int count, const char* what, int& value, std::string& problem) {
  if (parseInt(s, value) && value >= 0 && value < count) return true;
  // For example "row 9 is not 0 to 7" for kRows = 8.
  problem = std::string(what) + " " + std::string(s) + " is not 0 to " + std::to_string(count - 1);
  return false;
}

// The line index counts from 0, and the message counts from 1 as editors do.
std::string where(const std::string& fileName, size_t lineIndex) {
  return fileName + ":" + std::to_string(lineIndex + 1) + ": error: ";
}

// At least one character between the braces and no brace, space or tab inside, so "{}" and "{a b}"
// are refused.
bool isNamedKey(std::string_view key) {
  return key.size() >= 3 && key.front() == '{' && key.back() == '}' &&
         key.substr(1, key.size() - 2).find_first_of("{} \t") == std::string_view::npos;
}

// Accepts exactly one ASCII character from '!' to '~'.
bool isCharacterKey(std::string_view key) {
  // The space is no glyph: it is the empty cell. Braces introduce named glyphs.
  return key.size() == 1 && key[0] > ' ' && key[0] < 127 && key[0] != '{' && key[0] != '}';
}

// "x,y" with both on the grid.
bool parsePoint(std::string_view word, Point& point, std::string& problem) {
  const auto comma = word.find(',');
  // Only the first comma splits, and each side must be a whole number, so "3,4," or "3,,4" are not
  // points.
  if (comma == std::string_view::npos || !parseInt(word.substr(0, comma), point.x) ||
      !parseInt(word.substr(comma + 1), point.y)) {
    problem = "expected a point \"x,y\", found \"" + std::string(word) + "\"";
    return false;
  }
  if (point.x < 0 || point.x >= kGridSize || point.y < 0 || point.y >= kGridSize) {
    problem = "point " + std::string(word) + " lies outside the 17 x 17 grid (0 to 16)";
    return false;
  }
  return true;
}

}  // namespace

bool parseGlyphs(std::string_view text, const std::string& fileName, GlyphSet& glyphs, std::string& error) {
  // The set is cleared on entry; on failure it keeps whatever glyphs were read before the fault.
  glyphs.clear();
  const auto lines = splitLines(text);
  // current points into the map, whose nodes stay where they are when later glyphs are inserted.
  Glyph* current = nullptr;
  size_t currentLine = 0;
  int pointsInAll = 0;
  // Runs when a new glyph starts and once at the end, so a glyph without strokes is reported at
  // its own "glyph" line.
  auto finishGlyph = [&]() {
    if (current && current->strokes.empty()) {
      error = where(fileName, currentLine) + "glyph " + current->key + " has no strokes";
      return false;
    }
    return true;
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto line = withoutComment(lines[i]);
    if (line.empty()) continue;
    const auto words = splitWords(line);
    // Every other non-empty line is one stroke of the current glyph, its words being its points.
    if (words[0] == "glyph") {
      if (!finishGlyph()) return false;
      if (words.size() != 2 || !(isCharacterKey(words[1]) || isNamedKey(words[1]))) {
        error = where(fileName, i) + "expected \"glyph C\" (one printable character) or \"glyph {name}\"";
        return false;
      }
      const std::string key(words[1]);
      if (glyphs.count(key)) {
        error = where(fileName, i) + "glyph " + key + " is defined twice";
        return false;
      }
      // Checked before the insertion, so the 257th distinct glyph is refused.
      if (static_cast<int>(glyphs.size()) == kMaxGlyphs) {
        error = where(fileName, i) + "glyph " + key + " is one more than the " + std::to_string(kMaxGlyphs) +
                " a font may have";
        return false;
      }
      current = &glyphs[key];
      current->key = key;
      currentLine = i;
      continue;
    }
    if (!current) {
      error = where(fileName, i) + "stroke before the first \"glyph\" line";
      return false;
    }
    // Also checked before adding, so the 17th stroke is the one refused.
    if (static_cast<int>(current->strokes.size()) == kMaxStrokesPerGlyph) {
      error = where(fileName, i) + "glyph " + current->key + " has more than " + std::to_string(kMaxStrokesPerGlyph) +
              " strokes";
      return false;
    }
    if (static_cast<int>(words.size()) > kMaxPointsPerStroke) {
      error = where(fileName, i) + "a stroke of " + std::to_string(words.size()) + " points; at most " +
              std::to_string(kMaxPointsPerStroke) + " fit";
      return false;
    }
    // Points are counted as written, so a dot counts once here although two equal points are
    // stored.
    pointsInAll += static_cast<int>(words.size());
    if (pointsInAll > kMaxPointsInAll) {
      error = where(fileName, i) + "more than " + std::to_string(kMaxPointsInAll) + " points in all";
      return false;
    }
    Stroke stroke;
    for (const auto word : words) {
      Point point;
      std::string problem;
      if (!parsePoint(word, point, problem)) {
        error = where(fileName, i) + problem;
        return false;
      }
      stroke.push_back(point);
    }
    // A dot is stored as a segment of length zero, so every stroke has a segment.
    if (stroke.size() == 1) stroke.push_back(stroke.front());
    current->strokes.push_back(std::move(stroke));
  }
  return finishGlyph();
}

// Each line reads layer L row R, then optionally "at C" or "centred", then the quoted text;
// without either option the text starts at column 0.
bool parseLayout(std::string_view text, const std::string& fileName, const GlyphSet& glyphs, CellGrid& cells,
                 std::string& error) {
  cells.fill({});
  // One flag per (layer, row) pair, at layer * kRows + row, so each row of each layer is given at
  // most once.
  std::array<bool, kLayers * kRows> rowTaken{};
  const auto lines = splitLines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    // The comment-stripped line only decides whether the line is blank.
    const auto line = withoutComment(lines[i]);
    if (line.empty()) continue;
    const auto fail = [&](const std::string& message) {
      error = where(fileName, i) + message;
      return false;
    };
    // The text is quoted and may hold '#', so take it from the raw line.
    const auto raw = trim(lines[i]);
    // The first and the last quote delimit the text, so the text may itself hold quotes; a single
    // quote makes open equal close.
    const auto open = raw.find('"');
    const auto close = raw.rfind('"');
    if (open == std::string_view::npos || close == open) return fail("expected the row's text in double quotes");
    // After the closing quote only blanks or a '#' comment may follow.
    if (!trim(raw.substr(close + 1)).empty() && trim(raw.substr(close + 1))[0] != '#')
      return fail("unexpected text after the closing quote");
    const auto head = splitWords(raw.substr(0, open));
    const auto quoted = raw.substr(open + 1, close - open - 1);

    int layer = 0, row = 0, column = 0;
    bool centred = false;
    std::string problem;
    // Four words mean no column option, five must end in "centred", and six in "at C".
    const bool shapeOk =
        (head.size() == 4 || head.size() == 5 || head.size() == 6) && head[0] == "layer" && head[2] == "row";
    if (!shapeOk) return fail("expected: layer L row R [at C | centred] \"TEXT\"");
    if (head.size() == 5) {
      if (head[4] != "centred") return fail("expected \"centred\" or \"at C\" before the text");
      centred = true;
    }
    if (head.size() == 6 && head[4] != "at") return fail("expected \"at C\" with a column number");
    if (!parseIndex(head[1], kLayers, "layer", layer, problem)) return fail(problem);
    if (!parseIndex(head[3], kRows, "row", row, problem)) return fail(problem);
    if (head.size() == 6 && !parseIndex(head[5], kColumns, "column", column, problem)) return fail(problem);
    if (rowTaken[layer * kRows + row])
      return fail("layer " + std::to_string(layer) + " row " + std::to_string(row) + " is given twice");
    rowTaken[layer * kRows + row] = true;

    // One key per cell: a character, a {name}, or "" for a space.
    std::vector<std::string> keys;
    // A '{' takes everything up to the next '}' as one key; any other character is one key, with a
    // space stored as the empty key.
    for (size_t c = 0; c < quoted.size();) {
      if (quoted[c] == '{') {
        const auto shut = quoted.find('}', c);
        if (shut == std::string_view::npos) return fail("unclosed { in the text");
        keys.emplace_back(quoted.substr(c, shut - c + 1));
        c = shut + 1;
      } else {
        keys.emplace_back(quoted[c] == ' ' ? "" : std::string(1, quoted[c]));
        ++c;
      }
    }
    // A stray '}' or a malformed {name} becomes a key no glyph can have, so it fails here.
    for (const auto& key : keys)
      if (!key.empty() && !glyphs.count(key)) return fail("no glyph " + key + " in the glyph file");
    // The text is centred with any odd leftover cell going to the right: 5 keys give column (19 -
    // 5) / 2 = 7, filling columns 7 to 11; 4 keys give 7 as well, leaving 8 cells on the right.
    // More than 19 keys give a negative column, which is caught next.
    if (centred) column = (kColumns - static_cast<int>(keys.size())) / 2;
    if (column < 0 || column + static_cast<int>(keys.size()) > kColumns)
      return fail("the text needs " + std::to_string(keys.size()) + " cells from column " +
                  std::to_string(column) + "; a row has 19");
    // Cells the text does not cover stay empty from the fill above.
    for (size_t k = 0; k < keys.size(); ++k) cells[cellLayerIndex(column + static_cast<int>(k), row, layer)] = keys[k];
  }
  return true;
}

// Every key in cells must be in glyphs, or glyphs.at throws; parseLayout's checks ensure this.
Atlas compileAtlas(const GlyphSet& glyphs, const CellGrid& cells) {
  Atlas atlas;
  std::map<std::string, std::pair<int, int>> placed;  // key -> {first, end}
  // Cell-layers are walked in index order, and the first cell to use a key appends its points;
  // later cells reuse the same range.
  for (int i = 0; i < kCellLayers; ++i) {
    const auto& key = cells[i];
    if (key.empty()) continue;
    auto found = placed.find(key);
    if (found == placed.end()) {
      const int first = static_cast<int>(atlas.points.size());
      for (const auto& stroke : glyphs.at(key).strokes) {
        // A break goes between strokes, never before the first one.
        if (static_cast<int>(atlas.points.size()) > first) atlas.points.push_back(kStrokeBreak);
        for (const auto point : stroke) atlas.points.push_back(encodePoint(point));
      }
      // The last point starts no segment.
      found = placed.emplace(key, std::pair{first, static_cast<int>(atlas.points.size()) - 1}).first;
    }
    // Cells with no key keep first and end at 0, which marks them empty.
    atlas.first[i] = found->second.first;
    atlas.end[i] = found->second.second;
  }
  return atlas;
}

std::vector<Stroke> strokesOf(const Atlas& atlas, int cellLayer) {
  std::vector<Stroke> strokes;
  const int first = atlas.first[cellLayer], end = atlas.end[cellLayer];
  // Empty cells have first equal to end.
  if (first >= end) return strokes;
  Stroke stroke;
  // The walk includes end, the last point itself, so the example a, b, -1, c, c gives back (a,b)
  // and (c,c).
  for (int h = first; h <= end; ++h) {
    if (atlas.points[h] == kStrokeBreak) {
      strokes.push_back(std::move(stroke));
      stroke.clear();
    } else {
      stroke.push_back(decodePoint(atlas.points[h]));
    }
  }
  strokes.push_back(std::move(stroke));
  return strokes;
}

std::string formatArrays(const Atlas& atlas) {
  std::ostringstream out;
  // GLSL has no empty arrays: an atlas without glyphs still holds one break. The points
  // are packed four to a vector, the last vector filled up with breaks.
  std::vector<int> points = atlas.points;
  if (points.empty()) points.push_back(kStrokeBreak);
  while (points.size() % 4 != 0) points.push_back(kStrokeBreak);
  auto writeVector = [&out](const int* four) {
    out << "ivec4(" << four[0] << ", " << four[1] << ", " << four[2] << ", " << four[3] << ")";
  };
  out << "// Generated by font-compiler from content/font/glyphs.txt and layout.txt.\n";
  // Four entries to a vector: the GLSL compiler takes a quarter of a second over a
  // constant int array this long, and a few milliseconds over one of vectors.
  out << "// Stroke points on the 17 x 17 grid (x + 17 y), -1 between strokes; entry h is\n"
         "// points[h / 4][h % 4].\n";
  // The vector count is the padded point count divided by four.
  out << "const ivec4 points[" << points.size() / 4 << "] = ivec4[](";
  for (size_t i = 0; i < points.size(); i += 4) {
    // Five vectors to a line.
    out << (i % 20 == 0 ? "\n    " : " ");
    writeVector(&points[i]);
    out << (i + 4 < points.size() ? "," : "");
  }
  out << ");\n";
  // Each table has 608 entries and kLayers is 4, so each cell becomes one ivec4 whose component j
  // is layer j, giving 152 vectors.
  auto writeTable = [&](const char* name, const std::array<int, kCellLayers>& values) {
    out << "const ivec4 " << name << "[" << kCellLayers / kLayers << "] = ivec4[](";
    for (int row = 0; row < kRows; ++row) {
      out << "\n    // row " << row;
      // i steps through the cell-layer indices of one row, one cell (four entries) at a time, 19
      // cells per row.
      for (int i = row * kColumns * kLayers; i < (row + 1) * kColumns * kLayers; i += kLayers) {
        // i modulo 76 is four times the cell's column, so a new line starts at columns 0, 4, 8, 12
        // and 16, four cells to a line.
        out << ((i % (kColumns * kLayers)) % 16 == 0 ? "\n    " : " ");
        writeVector(&values[static_cast<size_t>(i)]);
        // Every vector except the very last of the table takes a comma, including the last one of
        // each row.
        out << (i + kLayers < kCellLayers ? "," : "");
      }
    }
    out << ");\n";
  };
  out << "// Per cell (column + 19 row), one entry per layer: the first point of its strokes,\n"
         "// and one past the last segment start (equal when the cell is empty).\n";
  writeTable("first", atlas.first);
  writeTable("end", atlas.end);
  return out.str();
}

bool fillTemplate(std::string_view shaderTemplate, const std::string& arrays, std::string& out, std::string& error) {
  out.clear();
  int markers = 0;
  // A line matches when it equals the marker after trimming, so indentation around the marker is
  // allowed.
  for (const auto line : splitLines(shaderTemplate)) {
    if (trim(line) == kArraysMarker) {
      ++markers;
      out += arrays;
    } else {
      // Every other line is copied and given a '\n', so a template lacking a final newline gains
      // one, and CRLF lines keep their '\r'.
      out.append(line);
      out += '\n';
    }
  }
  // Both a missing marker and a repeated one fail, with the count given in the message.
  if (markers != 1) {
    error = "the template must hold the line \"" + std::string(kArraysMarker) + "\" exactly once (found " +
            std::to_string(markers) + ")";
    return false;
  }
  return true;
}

}  // namespace font
