// GPU time of each drawn pass, taken with GL_TIME_ELAPSED queries around the draws.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "render/passes.h"

namespace capture {

struct PassTime {
  int pass = 0;
  double ms = 0.0;
};

class PassTimer final : public render::PassObserver {
 public:
  void beforeDraw(int pass) override;
  void afterDraw(int) override;
  // The times of the passes drawn since the last call, in drawing order (waits for the GL).
  std::vector<PassTime> collect();

 private:
  std::vector<std::pair<int, std::uint32_t>> queries_;
};

// Prints "pass program target ms" rows, the total and the heaviest pass under `title`.
void printPassTimes(const char* title, const std::vector<PassTime>& times);

}  // namespace capture
