// The text table: every GLSL fragment of the show and every uniform name the host
// sets by name, addressed by a fixed TextId. The strings are embedded at build time
// from shaders/ (see shaders/texts.txt).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "text_ids.h"  // generated: render::text::<Name> = id

namespace render {

using TextId = std::int32_t;
inline constexpr int kTextCount = 125;

extern const std::array<const char*, kTextCount> kTextTable;

// The loading-bar program: a stand-alone fragment program outside the table.
extern const char* const kLoaderSource;

inline const char* textOf(TextId id) { return kTextTable[static_cast<std::size_t>(id)]; }

// Fragments end with a newline; uniform names are bare identifiers.
inline bool isFragment(TextId id) {
  std::string_view text = textOf(id);
  return !text.empty() && text.back() == '\n';
}

}  // namespace render
