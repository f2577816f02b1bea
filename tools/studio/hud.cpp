#include "hud.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace studio {
namespace {

// Sizes in pixels at a height of 720; the text scales with the image.
constexpr float kReferenceHeight = 720.0f;
constexpr float kGlyphPixels = 16.0f;  // the 17-point grid scaled to this height
constexpr float kAdvance = 13.0f;      // from one character to the next
constexpr float kLineHeight = 22.0f;
constexpr float kMargin = 8.0f;
constexpr float kSmallestScale = 0.5f;
constexpr std::size_t kMaxColumns = 160;
constexpr std::size_t kContinuationIndent = 2;

// The dots of '.', ':' and '!' are strokes within one grid unit: at the HUD's small sizes
// such a stroke would be under a pixel long.
bool isDot(const font::Stroke& stroke) {
  const auto [minX, maxX] = std::minmax_element(stroke.begin(), stroke.end(), [](auto a, auto b) { return a.x < b.x; });
  const auto [minY, maxY] = std::minmax_element(stroke.begin(), stroke.end(), [](auto a, auto b) { return a.y < b.y; });
  return maxX->x - minX->x <= 1 && maxY->y - minY->y <= 1;
}

}  // namespace

bool Hud::setFont(const std::string& glyphSource, const std::string& fileName, std::string& error) {
  font::GlyphSet glyphs;
  if (!font::parseGlyphs(glyphSource, fileName, glyphs, error)) return false;
  glyphs_ = std::move(glyphs);
  return true;
}

void Hud::draw(const std::vector<HudLine>& lines, std::int32_t width, std::int32_t height) const {
  if (lines.empty()) return;
  glUseProgram(0);
  glViewport(0, 0, width, height);
  // The show's rectangles go through the fixed-function matrices: they are put back.
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(0.0, width, 0.0, height, -1.0, 1.0);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

  const float size = std::max(kSmallestScale, static_cast<float>(height) / kReferenceHeight);
  const float advance = kAdvance * size, lineHeight = kLineHeight * size, margin = kMargin * size;
  // Lines longer than the image is wide go on over further rows, indented.
  const auto fit = static_cast<std::size_t>(std::max(8.0f, (static_cast<float>(width) - 2.0f * margin) / advance));
  const std::size_t columns = std::min(kMaxColumns, fit);
  std::vector<HudLine> rows;
  for (const HudLine& l : lines) {
    rows.push_back({l.text.substr(0, columns), l.error});
    for (std::size_t at = columns; at < l.text.size(); at += columns - kContinuationIndent)
      rows.push_back({std::string(kContinuationIndent, ' ') + l.text.substr(at, columns - kContinuationIndent), l.error});
  }
  std::size_t used = 0;
  for (const HudLine& r : rows) used = std::max(used, r.text.size());
  const float top = static_cast<float>(height) - margin;
  glColor4f(0.0f, 0.0f, 0.0f, 0.6f);
  glRectf(0.0f, top - lineHeight * static_cast<float>(rows.size()) - margin,
          margin * 2 + advance * static_cast<float>(used), static_cast<float>(height));

  glLineWidth(1.5f);
  glPointSize(std::max(2.0f, 3.0f * size));
  const float scale = kGlyphPixels * size / static_cast<float>(font::kGridSize - 1) * 0.8f;
  for (std::size_t row = 0; row < rows.size(); ++row) {
    const HudLine& line = rows[row];
    if (line.error) glColor4f(1.0f, 0.35f, 0.3f, 1.0f);
    else glColor4f(0.9f, 1.0f, 0.9f, 1.0f);
    const float baseline = top - lineHeight * static_cast<float>(row + 1) + 4.0f * size;
    for (std::size_t i = 0; i < line.text.size(); ++i) {
      // The font has capitals only; '_' reads best as '-'.
      char c = static_cast<char>(std::toupper(static_cast<unsigned char>(line.text[i])));
      if (c == '_') c = '-';
      const auto glyph = glyphs_.find(std::string(1, c));
      if (glyph == glyphs_.end()) continue;
      const float x0 = margin + advance * static_cast<float>(i);
      auto vertex = [&](font::Point p) {
        glVertex2f(x0 + static_cast<float>(p.x) * scale, baseline + static_cast<float>(p.y) * scale);
      };
      for (const font::Stroke& stroke : glyph->second.strokes) {
        if (isDot(stroke)) {
          glBegin(GL_POINTS);
          vertex(stroke.front());
        } else {
          glBegin(GL_LINE_STRIP);
          for (const font::Point& p : stroke) vertex(p);
        }
        glEnd();
      }
    }
  }
  glDisable(GL_BLEND);
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
}

}  // namespace studio
