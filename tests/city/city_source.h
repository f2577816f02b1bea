// The city's scene program assembled for tests: the show's own fragments of the set's
// main pass with a test main in place of the show's, and a per-point evaluator.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/programs.h"
#include "render/text_table.h"
#include "tests/support/gl_harness.h"

namespace citytest {

inline constexpr int kCityMainProgram = 49;

// Every fragment of the city's main-pass program but its main function, then `main`.
inline std::string citySource(const std::string& main) {
  const auto texts = render::programTexts(kCityMainProgram);
  std::string source;
  for (std::size_t i = 0; i + 1 < texts.size(); ++i) source += render::textOf(texts[i]);
  return source + main;
}

// Evaluates the GLSL `expression` (a vec4) once per point: p is the point read from
// input 0 (xyzw), `prelude` may define helpers. Inputs 1 to 5 are the scene's texture
// slots 1 to 5, filled with `slotFill`.
inline gltest::Image evaluate(const std::string& expression, const std::vector<gltest::Vec4>& points,
                              const std::vector<gltest::Uniform>& uniforms = {}, const std::string& prelude = "",
                              std::vector<gltest::Input> slots = {}) {
  const std::string main = prelude + "void main() { vec4 p = texelFetch(uImages[0], ivec2(gl_FragCoord.xy), 0); oc = " +
                           expression + "; }\n";
  const gltest::Program program = gltest::compiled(citySource(main));
  std::vector<gltest::Input> inputs = {{gltest::Image::row(points), false, true}};
  for (auto& slot : slots) inputs.push_back(std::move(slot));
  while (inputs.size() < 6) inputs.push_back({gltest::Image(4, 4, {0, 0, 0, 0}), true});
  return gltest::draw(program, static_cast<int>(points.size()), 1, inputs, uniforms);
}

}  // namespace citytest
