#include "hud.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cctype>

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
  std::size_t columns = 0;
  for (const HudLine& l : lines) columns = std::max(columns, std::min(l.text.size(), kMaxColumns));
  const float top = static_cast<float>(height) - margin;
  glColor4f(0.0f, 0.0f, 0.0f, 0.6f);
  glRectf(0.0f, top - lineHeight * static_cast<float>(lines.size()) - margin,
          margin * 2 + advance * static_cast<float>(columns), static_cast<float>(height));

  glLineWidth(1.5f);
  const float scale = kGlyphPixels * size / static_cast<float>(font::kGridSize - 1) * 0.8f;
  for (std::size_t row = 0; row < lines.size(); ++row) {
    const HudLine& line = lines[row];
    if (line.error) glColor4f(1.0f, 0.35f, 0.3f, 1.0f);
    else glColor4f(0.9f, 1.0f, 0.9f, 1.0f);
    const float baseline = top - lineHeight * static_cast<float>(row + 1) + 4.0f * size;
    glBegin(GL_LINES);
    for (std::size_t i = 0; i < std::min(line.text.size(), kMaxColumns); ++i) {
      // The font has capitals only; '_' reads best as '-'.
      char c = static_cast<char>(std::toupper(static_cast<unsigned char>(line.text[i])));
      if (c == '_') c = '-';
      const auto glyph = glyphs_.find(std::string(1, c));
      if (glyph == glyphs_.end()) continue;
      const float x0 = margin + advance * static_cast<float>(i);
      for (const font::Stroke& stroke : glyph->second.strokes) {
        auto vertex = [&](font::Point p) {
          glVertex2f(x0 + static_cast<float>(p.x) * scale, baseline + static_cast<float>(p.y) * scale);
        };
        if (stroke.size() == 1) {  // a dot: a short tick
          vertex(stroke[0]);
          vertex({stroke[0].x, stroke[0].y + 1});
        }
        for (std::size_t k = 1; k < stroke.size(); ++k) {
          vertex(stroke[k - 1]);
          vertex(stroke[k]);
        }
      }
    }
    glEnd();
  }
  glDisable(GL_BLEND);
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
}

}  // namespace studio
