// The picture size the tools take on their command lines, as "WxH".
#pragma once

#include <charconv>
#include <cstdint>
#include <string>

namespace toolcommon {

// The smallest bloom level is 1/64 of the screen, so no side may be smaller; the
// largest keeps every render target within what GL implementations allow.
inline constexpr std::int32_t kMinScreenSide = 64;
inline constexpr std::int32_t kMaxScreenSide = 8192;

// "WxH" with both sides within the limits above; false on anything else.
inline bool parseScreenSize(const std::string& text, std::int32_t& width, std::int32_t& height) {
  const auto x = text.find('x');
  if (x == std::string::npos) return false;
  const char* begin = text.data();
  const char* end = begin + text.size();
  const auto [widthEnd, widthError] = std::from_chars(begin, begin + x, width);
  const auto [heightEnd, heightError] = std::from_chars(begin + x + 1, end, height);
  return widthError == std::errc{} && heightError == std::errc{} && widthEnd == begin + x && heightEnd == end &&
         width >= kMinScreenSide && height >= kMinScreenSide && width <= kMaxScreenSide && height <= kMaxScreenSide;
}

// The one line the tools print for a size they refuse.
inline std::string screenSizeRule() {
  return "WxH with each side " + std::to_string(kMinScreenSide) + " to " + std::to_string(kMaxScreenSide) +
         " (the smallest bloom level is 1/" + std::to_string(kMinScreenSide) + " of the screen)";
}

}  // namespace toolcommon
