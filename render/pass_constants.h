// The pass-table constants the timeline compiler needs too (it builds before the text
// table exists, so they live apart from the pass table): the values the constant
// uniforms read, by offset: uDirection (1, 0) at 0 and (0, 1) at 3, uBlurSize 2 at 2 and
// 3 at 5, g 1 at 0 and 0 at 1 (the timeline's float pool opens with them, so curves may
// share them); and the layout of the pass lists a section names by its first entry.
#pragma once

#include <array>

namespace render {

inline constexpr std::array<float, 6> kPassConstants = {1, 0, 2, 0, 1, 3};

inline constexpr int kPassListLength = 51;
inline constexpr int kPassListStride = kPassListLength + 1;  // entry count, then the entries

}  // namespace render
