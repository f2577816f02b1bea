/*
 * Turns the per-pixel march counters of the instrumented scene programs into statistics and
 * false-colour images. heatmapInstrumentation supplies the source spliced around a scene's main.
 * HeatmapRecorder reads the two counters back from each marching pass right after it is drawn.
 * reportHeatmaps summarises each recorded pass and writes two PNGs for it through writeHeatmapPng
 * and the heat ramp. Recorded counts stay in the recorder until take() hands them over.
 */
#include "tools/capture/heatmap.h"

#include <epoxy/gl.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace capture {
namespace {

// The largest march step limit of any scene, so march images of all sets share a scale.
constexpr double kMarchScale = 300.0;

struct ColourStop {
  double at;  // 0..1 along the scale
  std::array<double, 3> rgb;
};
// Evenly spaced colour stops; a value between two stops is blended linearly.
constexpr std::array<ColourStop, 5> kHeatRamp = {{
    {0.00, {0, 0, 0}},
    {0.25, {40, 40, 220}},
    {0.50, {220, 30, 40}},
    {0.75, {250, 220, 30}},
    {1.00, {255, 255, 255}},
}};

std::array<std::uint8_t, 3> heatColour(double fraction) {
  // Values outside the scale clamp to black or white.
  fraction = std::clamp(fraction, 0.0, 1.0);
  std::size_t i = 1;
  while (i + 1 < kHeatRamp.size() && fraction > kHeatRamp[i].at) ++i;
  const ColourStop& a = kHeatRamp[i - 1];
  const ColourStop& b = kHeatRamp[i];
  const double w = (fraction - a.at) / (b.at - a.at);
  std::array<std::uint8_t, 3> out{};
  for (std::size_t c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>(std::lround(a.rgb[c] + (b.rgb[c] - a.rgb[c]) * w));
  return out;
}

}  // namespace

render::SceneInstrumentation heatmapInstrumentation() {
  // The scene's own main runs as sceneMain; the appended main then replaces its colour
  // with the counts (x: march loop, y: every evaluation) and leaves the G-buffer alone,
  // so the reflection pass still traces where the picture reflects.
  return {
      "\n#define MARCH_HEATMAP\nint heatMarchSteps = 0;\nint heatFieldCalls = 0;\n#define main sceneMain\n",
      "\n#undef main\nvoid main() {\n    sceneMain();\n"
      "    oc = vec4(float(heatMarchSteps), float(heatFieldCalls), 0.0, 1.0);\n}\n",
  };
}

// Takes the counts by value because nth_element reorders them.
HeatStats summarize(std::vector<float> counts) {
  HeatStats stats;
  // Empty input leaves all three statistics at zero and avoids the indexing below.
  if (counts.empty()) return stats;
  double sum = 0.0;
  for (float c : counts) sum += static_cast<double>(c);
  stats.mean = sum / static_cast<double>(counts.size());
  // Nearest-rank 99th percentile: for 1000 counts the rank is 989, the 990th smallest value.
  const std::size_t rank = static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(counts.size()))) - 1;
  std::nth_element(counts.begin(), counts.begin() + static_cast<std::ptrdiff_t>(rank), counts.end());
  stats.p99 = static_cast<double>(counts[rank]);
  // After nth_element every larger value sits at or after rank, so the maximum is searched for
  // only there.
  stats.max = static_cast<double>(*std::max_element(counts.begin() + static_cast<std::ptrdiff_t>(rank), counts.end()));
  return stats;
}

void HeatmapRecorder::afterDraw(int pass) {
  // The pass table maps the pass to its program; non-marching passes are ignored.
  const int program = render::kPassTable[static_cast<std::size_t>(pass)].program;
  if (!render::isMarchingProgram(program)) return;
  GLint framebuffer = 0;
  std::array<GLint, 4> viewport{};
  // The counts are read from whatever framebuffer and viewport the pass drew into, so no knowledge
  // of the targets is needed here.
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
  glGetIntegerv(GL_VIEWPORT, viewport.data());
  HeatCounts counts;
  counts.pass = pass;
  counts.program = program;
  counts.reflection = false;
  for (const auto& set : {render::program::kSetA, render::program::kSetB, render::program::kSetC,
                          render::program::kSetD, render::program::kSetE, render::program::kSetF,
                          render::program::kSetG}) {
    // A program that is the reflection program of any of the listed sets is labelled as
    // reflection; any other is labelled main.
    if (program == set.reflection) counts.reflection = true;
  }
  counts.width = viewport[2];
  counts.height = viewport[3];
  const std::size_t pixels = static_cast<std::size_t>(counts.width) * static_cast<std::size_t>(counts.height);
  std::vector<float> texels(pixels * 4);
  GLint previousRead = 0;
  // The read binding is saved here and restored after the read, so code that runs after the pass
  // finds it unchanged.
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(framebuffer));
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  // Reading as floats keeps the counts unnormalised; x holds march steps and y every field
  // evaluation, as the instrumented main writes them.
  glReadPixels(viewport[0], viewport[1], counts.width, counts.height, GL_RGBA, GL_FLOAT, texels.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));
  counts.marchSteps.resize(pixels);
  counts.fieldCalls.resize(pixels);
  for (std::size_t i = 0; i < pixels; ++i) {
    counts.marchSteps[i] = texels[4 * i];
    counts.fieldCalls[i] = texels[4 * i + 1];
  }
  recorded_.push_back(std::move(counts));
}

bool writeHeatmapPng(const std::filesystem::path& path, std::int32_t width, std::int32_t height,
                     const std::vector<float>& counts, double scaleMax) {
  // counts must hold at least width·height values, bottom row first.
  const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
  std::vector<std::uint8_t> rgb(w * h * 3);
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      // Image row y comes from counts row h − 1 − y, which flips the data to top row first.
      const double value = static_cast<double>(counts[(h - 1 - y) * w + x]);
      // A non-positive scale paints every pixel black.
      const auto colour = heatColour(scaleMax > 0.0 ? value / scaleMax : 0.0);
      std::copy(colour.begin(), colour.end(), rgb.begin() + static_cast<std::ptrdiff_t>((y * w + x) * 3));
    }
  }
  return stbi_write_png(path.c_str(), width, height, 3, rgb.data(), width * 3) != 0;
}

bool reportHeatmaps(const std::vector<HeatCounts>& passes, const std::string& folder, const std::string& token,
                    std::string& error) {
  for (const auto& counts : passes) {
    const HeatStats march = summarize(counts.marchSteps);
    const HeatStats all = summarize(counts.fieldCalls);
    const char* role = counts.reflection ? "reflection" : "main";
    // Skipped before anything is printed or written.
    if (counts.reflection && march.max == 0.0) continue;  // a set without reflections traces nothing
    std::printf("beat %s %s pass (program %d): march steps mean %.1f p99 %.0f max %.0f; "
                "all field evaluations mean %.1f p99 %.0f max %.0f\n",
                token.c_str(), role, counts.program, march.mean, march.p99, march.max, all.mean, all.p99, all.max);
    // For token 12 and a main pass this names heatmap-12-main-march.png and
    // heatmap-12-main-all.png.
    const std::string stem = "heatmap-" + token + "-" + role;
    const auto marchPath = std::filesystem::path(folder) / (stem + "-march.png");
    const auto allPath = std::filesystem::path(folder) / (stem + "-all.png");
    // March images use the fixed kMarchScale so sets can be compared with one another; images of
    // all evaluations stretch to their own maximum.
    if (!writeHeatmapPng(marchPath, counts.width, counts.height, counts.marchSteps, kMarchScale) ||
        !writeHeatmapPng(allPath, counts.width, counts.height, counts.fieldCalls, all.max)) {
      error = "cannot write " + marchPath.string();
      return false;
    }
    std::printf("wrote %s (0..%.0f) and %s (0..%.0f)\n", marchPath.c_str(), kMarchScale, allPath.c_str(), all.max);
  }
  return true;
}

}  // namespace capture
