/*
 * Builds a labelled contact sheet and per-section shot metrics from stills that come three per
 * section, ordered quarter, middle, three-quarter. composeContactSheet copies each RGBA still into
 * a cell of an RGB grid and stamps a label under it with a tiny built-in bitmap font. measureShots
 * walks the same triples to compare the stills within a section, and against the previous section.
 * formatShotMetrics turns those numbers into a fixed-width table. Both functions read the list
 * three at a time, so its order carries the meaning.
 */
#include "tools/capture/contact_sheet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace capture {
namespace {

constexpr int kSectionsPerRow = 2;
constexpr int kGap = 4;          // between stills and around the sheet
constexpr int kGlyphScale = 2;   // label pixels per font pixel
// Room under each still for one line of text: glyphs are 5 × 2 = 10 pixels tall, which leaves 3
// pixels above (the label starts at stillHeight + 3) and 3 below.
constexpr int kLabelHeight = 5 * kGlyphScale + 6;

// A 3 × 5 pixel font for the labels: each glyph is five rows of three bits, top row
// first, the leftmost pixel in the highest bit.
struct Glyph {
  char c;
  std::array<std::uint8_t, 5> rows;
};
constexpr std::array<Glyph, 15> kFont = {{
    {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}}, {'3', {7, 1, 3, 1, 7}},
    {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}}, {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 1, 2, 2}},
    {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 7}}, {'.', {0, 0, 0, 0, 2}}, {'S', {3, 4, 2, 1, 6}},
    {'B', {6, 5, 6, 5, 6}}, {'-', {0, 0, 7, 0, 0}}, {' ', {0, 0, 0, 0, 0}},
}};

// Linear search of the small table; a character it lacks yields null and is drawn as blank space.
const Glyph* findGlyph(char c) {
  for (const auto& g : kFont) {
    if (g.c == c) return &g;
  }
  return nullptr;
}

// Stamps text with its top-left corner at (x, y) in a tightly packed RGB image. Each font pixel
// becomes a kGlyphScale square of the given grey, and pixels falling outside the image are
// clipped, not wrapped.
void drawText(SheetImage& image, int x, int y, const std::string& text, std::uint8_t grey) {
  for (char c : text) {
    if (const Glyph* g = findGlyph(c)) {
      for (int row = 0; row < 5; ++row) {
        for (int col = 0; col < 3; ++col) {
          // Bit 2 is the leftmost column, so col 0 tests the highest of the three bits.
          if (!((g->rows[static_cast<std::size_t>(row)] >> (2 - col)) & 1)) continue;
          for (int dy = 0; dy < kGlyphScale; ++dy) {
            for (int dx = 0; dx < kGlyphScale; ++dx) {
              const int px = x + col * kGlyphScale + dx, py = y + row * kGlyphScale + dy;
              if (px < 0 || py < 0 || px >= image.width || py >= image.height) continue;
              const std::size_t at = (static_cast<std::size_t>(py) * static_cast<std::size_t>(image.width) +
                                      static_cast<std::size_t>(px)) * 3;
              image.rgb[at] = image.rgb[at + 1] = image.rgb[at + 2] = grey;
            }
          }
        }
      }
    }
    // Every character, drawn or not, advances three glyph columns plus one column of spacing: 8
    // pixels at scale 2.
    x += 4 * kGlyphScale;
  }
}

std::string labelOf(const SheetStill& still) {
  char text[48];
  // For section 3 at beat 12.5 this gives "S3  B12.5"; the font has a glyph for every character
  // this format can produce, including '-' for a negative beat.
  std::snprintf(text, sizeof text, "S%d  B%.1f", still.section, still.beat);
  return text;
}

// Weighted sum of the 8-bit components with Rec. 709 weights, applied without linearising, so the
// result stays on the 0–255 scale.
double luma(const std::uint8_t* p) { return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]; }

// Average per-channel absolute difference over the shorter buffer, skipping every fourth byte as
// alpha; an empty buffer gives 0.
double meanAbsoluteDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  if (n == 0) return 0.0;
  double sum = 0.0;
  std::size_t channels = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (i % 4 == 3) continue;  // alpha
    sum += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
    ++channels;
  }
  return sum / static_cast<double>(channels);
}

}  // namespace

// Points at 25, 50 and 75 percent of the span; beats 16 to 32 give 20, 24 and 28.
std::array<double, 3> sheetBeats(double startBeat, double endBeat) {
  const double length = endBeat - startBeat;
  return {startBeat + 0.25 * length, startBeat + 0.5 * length, startBeat + 0.75 * length};
}

SheetImage composeContactSheet(const std::vector<SheetStill>& stills, int stillWidth, int stillHeight) {
  const int sections = static_cast<int>(stills.size() / 3);
  // A single section gives a one-column sheet; an empty list still gets one column and one row, so
  // the image is never zero-sized.
  const int perRow = std::min(kSectionsPerRow, std::max(sections, 1));
  const int rows = (sections + perRow - 1) / perRow;
  const int cellWidth = stillWidth + kGap, cellHeight = stillHeight + kLabelHeight + kGap;
  // Sections in one row are set apart by a wider gap than the stills of one section.
  SheetImage image;
  // For 320-pixel stills, two sections to a row: 4 + 2·3·324 + 1·3·4 = 1960 pixels wide, the last
  // 12 being the wider gap between sections.
  image.width = kGap + perRow * 3 * cellWidth + (perRow - 1) * 3 * kGap;
  image.height = kGap + std::max(rows, 1) * cellHeight;
  // Dark grey background; a cell whose still is too small keeps this colour and gets no label.
  image.rgb.assign(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3, 24);
  for (std::size_t i = 0; i < stills.size(); ++i) {
    const int sectionSlot = static_cast<int>(i / 3), still = static_cast<int>(i % 3);
    const int column = (sectionSlot % perRow) * 3 + still;
    // With 320-pixel stills, the first still of the second section in a row is in column 3, so x0
    // = 4 + 3·324 + 12 = 988.
    const int x0 = kGap + column * cellWidth + (sectionSlot % perRow) * 3 * kGap;
    const int y0 = kGap + (sectionSlot / perRow) * cellHeight;
    const auto& pixels = stills[i].rgba;
    // A still with fewer than stillWidth·stillHeight RGBA pixels is skipped whole, so the copy
    // below reads only within its buffer.
    if (pixels.size() < static_cast<std::size_t>(stillWidth) * static_cast<std::size_t>(stillHeight) * 4) continue;
    for (int y = 0; y < stillHeight; ++y) {
      for (int x = 0; x < stillWidth; ++x) {
        const std::size_t from = (static_cast<std::size_t>(y) * static_cast<std::size_t>(stillWidth) + static_cast<std::size_t>(x)) * 4;
        const std::size_t to = (static_cast<std::size_t>(y0 + y) * static_cast<std::size_t>(image.width) +
                                static_cast<std::size_t>(x0 + x)) * 3;
        // Alpha is dropped, and rows keep the top-first order the stills use.
        for (int c = 0; c < 3; ++c) image.rgb[to + static_cast<std::size_t>(c)] = pixels[from + static_cast<std::size_t>(c)];
      }
    }
    drawText(image, x0 + 2, y0 + stillHeight + 3, labelOf(stills[i]), 230);
  }
  return image;
}

std::vector<ShotMetrics> measureShots(const std::vector<SheetStill>& stills, int stillWidth, int stillHeight) {
  std::vector<ShotMetrics> metrics;
  const std::size_t pixelCount = static_cast<std::size_t>(stillWidth) * static_cast<std::size_t>(stillHeight);
  // Steps through whole triples only; a trailing group of one or two stills is ignored.
  for (std::size_t first = 0; first + 2 < stills.size(); first += 3) {
    ShotMetrics m;
    m.section = stills[first].section;
    const auto& quarter = stills[first].rgba;
    const auto& middle = stills[first + 1].rgba;
    const auto& threeQuarter = stills[first + 2].rgba;
    // Motion is the average of the quarter-to-middle and middle-to-three-quarter differences.
    m.motion = 0.5 * (meanAbsoluteDifference(quarter, middle) + meanAbsoluteDifference(middle, threeQuarter));
    // Measured only when the preceding triple belongs to the previous section number; otherwise it
    // stays at -1 and the table prints a dash.
    if (first >= 3 && stills[first - 3].section == m.section - 1) {
      // first - 2 is the previous triple's middle still, which is compared with this triple's
      // middle.
      m.cutDifference = meanAbsoluteDifference(stills[first - 2].rgba, middle);
    }
    double sum = 0.0, sumSquares = 0.0;
    std::size_t n = 0;
    for (const auto* image : {&quarter, &middle, &threeQuarter}) {
      // A still too small for the stated size is left out of the luma sums, but it still feeds the
      // difference measures above.
      if (image->size() < pixelCount * 4) continue;
      for (std::size_t i = 0; i < pixelCount; ++i) {
        const double y = luma(image->data() + 4 * i);
        sum += y;
        sumSquares += y * y;
        ++n;
      }
    }
    if (n > 0) {
      m.lumaMean = sum / static_cast<double>(n);
      // Population standard deviation from the running sums, E[y²] − mean²; the max with 0 absorbs
      // small negative results from rounding.
      m.lumaSpread = std::sqrt(std::max(0.0, sumSquares / static_cast<double>(n) - m.lumaMean * m.lumaMean));
    }
    metrics.push_back(m);
  }
  return metrics;
}

std::string formatShotMetrics(const std::vector<ShotMetrics>& metrics) {
  std::ostringstream out;
  out << "section  motion  cut-diff  luma-mean  luma-spread\n";
  for (const auto& m : metrics) {
    char line[96];
    // A negative cut difference means none was measured, so a dash is printed in the same column
    // width.
    if (m.cutDifference >= 0.0) {
      std::snprintf(line, sizeof line, "%7d  %6.1f  %8.1f  %9.1f  %11.1f\n", m.section, m.motion, m.cutDifference,
                    m.lumaMean, m.lumaSpread);
    } else {
      std::snprintf(line, sizeof line, "%7d  %6.1f  %8s  %9.1f  %11.1f\n", m.section, m.motion, "-", m.lumaMean,
                    m.lumaSpread);
    }
    out << line;
  }
  return out.str();
}

}  // namespace capture
