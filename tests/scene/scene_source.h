// Scene programs assembled for tests in the show's slot order, around a configuration,
// a field and a main function of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "render/text_table.h"
#include "tests/support/gl_harness.h"

namespace scenetest {

inline constexpr const char* kPlainMaterial = "M(vec3(1.0), vec3(0.0), 0.0, 0.5, 0.0, 0.0, 0.0)";

// Bump and lighting are neutral (Lighting is 1), every hit has `material`; the fog slot is
// empty (a configuration with SPACE_BG gets the star background).
inline std::string testScene(const std::string& config, const std::string& field, const std::string& main,
                             const std::string& material = kPlainMaterial) {
  std::string source = render::textOf(0);
  source += config;
  source += render::textOf(1);
  source += render::textOf(2);
  source += render::textOf(11);
  source += field;
  source += "float Bump(vec3 offset, Hit h) { return 0.0; }\n";
  source += "M GetMaterial(Hit h) { return " + material + "; }\n";
  source += render::textOf(15);
  source += render::textOf(16);
  source += "vec3 Lighting(LightData d) { return vec3(1.0); }\n";
  source += render::textOf(18);
  return source + main;
}

}  // namespace scenetest
