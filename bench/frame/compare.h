// The comparison mode: two builds of the benchmark run in turn as child processes
// (new, old, old, new, ...), and each figure is reported as the median of each build
// and their ratio, so a drift of the machine's speed during the call falls on both.
#pragma once

#include <string>
#include <vector>

namespace bench {

enum class ShaderCache {
  Inherited,  // whatever the environment says
  Cold,       // every run gets an empty cache folder of its own
  Warm,       // each build keeps one cache folder, filled by an unmeasured first run
};

struct CompareOptions {
  std::string newProgram;
  std::string oldProgram;
  std::vector<std::string> arguments;  // passed to both, before --machine
  int runs = 3;
  bool passRows = false;  // every pass's figure, not only the groups and the start-up
  ShaderCache cache = ShaderCache::Inherited;
};

// Runs the comparison and prints its table; returns the process exit code.
int compareBuilds(const CompareOptions& options);

}  // namespace bench
