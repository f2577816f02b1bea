// Sources of the car and planet tests: the real texts of a scene set in the show's slot
// order, ending in a main function of the test's own instead of the scene's.
#pragma once

#include <string>

#include "render/text_table.h"
#include "tests/support/gl_harness.h"

namespace cartest {

// Road with the swarm (the warped-road set's configuration; its field is renamed away).
inline std::string swarmSource(const std::string& main) {
  return gltest::joinTexts({0, 87, 1, 2, 11, 83, 13, 88, 15, 16, 89, 18}, main);
}

// The car entry: one straight road, cubes morphing into cars.
inline std::string entrySource(const std::string& main) {
  return gltest::joinTexts({0, 90, 1, 2, 11, 91, 13, 88, 15, 16, 89, 18}, main);
}

// The planet and mirror ball.
inline std::string planetSource(const std::string& main) {
  return gltest::joinTexts({0, 10, 1, 2, 11, 12, 13, 14, 15, 16, 17, 18}, main);
}

}  // namespace cartest
