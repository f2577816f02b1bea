// The values the pass table's constant uniforms read, by offset: uDirection (1, 0) at 0
// and (0, 1) at 3, uBlurSize 2 at 2 and 3 at 5, g 1 at 0 and 0 at 1. The timeline
// compiler opens its float pool with the same values, so curves may share them.
#pragma once

#include <array>

namespace render {

inline constexpr std::array<float, 6> kPassConstants = {1, 0, 2, 0, 1, 3};

}  // namespace render
