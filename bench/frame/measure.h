// One benchmark run in this process: the start-up phases as the show goes through
// them, then fixed beats of every scene set with each pass's GPU time, each against
// the reference march drawn in between.
#pragma once

#include <cstdint>
#include <vector>

#include "bench/frame/metrics.h"

namespace bench {

struct BeatChoice {
  char set;
  double beat;
};

// One beat of each scene set, inside shots that show the set's heaviest work.
inline constexpr BeatChoice kFixedBeats[] = {{'A', 344}, {'B', 120}, {'C', 252}, {'D', 300},
                                             {'E', 264}, {'F', 368}, {'G', 424}};

struct MeasureOptions {
  std::int32_t width = 640, height = 360;
  std::vector<double> beats;  // empty: kFixedBeats
  int repeats = 3;
  double fps = 60.0;
  bool frames = true;     // false: the start-up only
  bool passRows = true;   // print every pass, not only the groups
  bool cpuClock = false;  // time passes by the process's processor time instead of GPU timers
};

// Prints the figures as it goes and returns them; false (with `error`) when the GL
// context or a program cannot be had.
bool measure(const MeasureOptions& options, Metrics& metrics, std::string& error);

}  // namespace bench
