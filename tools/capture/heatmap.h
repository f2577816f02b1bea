// The march-cost heat map: the scene main and reflection programs built with counters
// of distance-field evaluations, which they write instead of their colour; the counts
// are read back after each of those passes and written as false-colour images.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "render/passes.h"
#include "render/programs.h"

namespace capture {

// The source spliced into the marching programs when the heat map is asked for; the
// show's own programs never see it, so their pictures stay as they are.
render::SceneInstrumentation heatmapInstrumentation();

// Per-pixel counts of one marching pass, bottom row first as GL reads them.
struct HeatCounts {
  int pass = 0;
  int program = 0;
  bool reflection = false;
  std::int32_t width = 0, height = 0;
  std::vector<float> marchSteps;   // evaluations inside the march loops
  std::vector<float> fieldCalls;   // every evaluation: march, refinement, normal, shadow, occlusion
};

struct HeatStats {
  double mean = 0.0;
  double p99 = 0.0;
  double max = 0.0;
};

HeatStats summarize(std::vector<float> counts);

// Reads the counts back from each marching pass right after it is drawn.
class HeatmapRecorder final : public render::PassObserver {
 public:
  void beforeDraw(int) override {}
  void afterDraw(int pass) override;
  // The passes recorded since the last call, in drawing order.
  std::vector<HeatCounts> take() { return std::move(recorded_); }

 private:
  std::vector<HeatCounts> recorded_;
};

// Writes counts as a false-colour PNG (black, blue, red, yellow, white from 0 to
// scaleMax), top row first. Returns false when the file cannot be written.
bool writeHeatmapPng(const std::filesystem::path& path, std::int32_t width, std::int32_t height,
                     const std::vector<float>& counts, double scaleMax);

// Writes OUT/heatmap-TOKEN-{main,reflection}-{march,all}.png for the recorded passes and
// prints their mean and 99th-percentile counts. Returns false when a file cannot be written.
bool reportHeatmaps(const std::vector<HeatCounts>& passes, const std::string& folder, const std::string& token,
                    std::string& error);

}  // namespace capture
