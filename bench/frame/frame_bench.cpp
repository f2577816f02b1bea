// frame-bench: the show's start-up phases and fixed beats of every scene set, rendered
// headless, with each pass's GPU time and its ratio to a reference march drawn in the
// same run; with --vs, this build and another run in turn and are compared.
#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdio>
#include <sstream>

#include "bench/frame/compare.h"
#include "bench/frame/measure.h"
#include "bench/frame/metrics.h"
#include "timeline/tables.h"
#include "tools/capture/capture.h"
#include "tools/common/screen_size.h"

namespace {

// Splits at commas, and each item must parse as a whole double in [0, end of the last section).
// "8,16.5" gives {8, 16.5}. An empty item, as in ",8" or "8,,9", fails. Because the range test is
// negated, NaN fails as well.
bool parseBeats(const std::string& list, std::vector<double>& beats) {
  std::stringstream in(list);
  const float end = timeline::sections().back().endBeat;
  for (std::string item; std::getline(in, item, ',');) {
    double beat = 0.0;
    auto [p, e] = std::from_chars(item.data(), item.data() + item.size(), beat);
    // p must reach the item's end, so "8x" fails even though "8" parses.
    if (item.empty() || e != std::errc{} || p != item.data() + item.size() || !(beat >= 0.0 && beat < end)) return false;
    beats.push_back(beat);
  }
  return !beats.empty();
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"frame-bench: start-up phases and per-pass GPU times of fixed beats, against a reference march"};
  std::string size = "640x360", beatList, vsProgram;
  bench::MeasureOptions options;
  bool machine = false, startUpOnly = false, cold = false, warm = false, summary = false;
  int runs = 3;
  app.add_option("--size", size, "image size WxH (default 640x360)");
  app.add_option("--beats", beatList, "comma-separated beats (default: one fixed beat of each scene set)");
  // CLI::Range rejects values outside the bounds at parse time, before any check below.
  app.add_option("--repeat", options.repeats, "frames timed per beat; the median is reported (default 3)")
      ->check(CLI::Range(1, 100));
  app.add_option("--fps", options.fps, "frame rate through which the state is advanced (default 60)")
      ->check(CLI::Range(1.0, 1000.0));
  app.add_flag("--cpu-time", options.cpuClock,
               "time passes by the processor time of the process (all its threads) instead of GPU timers: "
               "steadier for a software GL on a shared machine");
  app.add_flag("--startup-only", startUpOnly, "measure the start-up phases only");
  app.add_flag("--summary", summary, "leave out the rows of single passes");
  app.add_flag("--machine", machine, "also print every figure as a 'metric NAME VALUE' line");
  app.add_option("--vs", vsProgram, "another build of frame-bench to compare with, run in turn with this one");
  app.add_option("--runs", runs, "with --vs: runs of each build (default 3)")->check(CLI::Range(1, 50));
  app.add_flag("--cold", cold, "with --vs: every run starts with an empty Mesa shader cache");
  app.add_flag("--warm", warm, "with --vs: each build's cache is filled by one unmeasured run first");
  // Returns from main on a parse error or after printing help.
  CLI11_PARSE(app, argc, argv);

  auto fail = [](const std::string& message) {
    std::fprintf(stderr, "frame-bench: %s\n", message.c_str());
    return 1;
  };
  // The error text gives the size format expected by the same parser.
  if (!toolcommon::parseScreenSize(size, options.width, options.height)) return fail("--size must be " + toolcommon::screenSizeRule());
  if (!beatList.empty() && !parseBeats(beatList, options.beats)) {
    return fail("--beats must be a comma-separated list of beats inside the timeline, got '" + beatList + "'");
  }
  // app.count sees an explicit --runs even when it repeats the default of 3.
  if ((cold || warm || app.count("--runs")) && vsProgram.empty()) return fail("--runs, --cold and --warm need --vs");
  if (cold && warm) return fail("--cold and --warm exclude each other");
  // --startup-only skips the beat frames. --summary only leaves out the printed per-pass tables,
  // as the pass metrics are still recorded.
  options.frames = !startUpOnly;
  options.passRows = !summary;

  if (!vsProgram.empty()) {
    bench::CompareOptions compare;
    // argv[0] is used as given to run this same build as the new side.
    compare.newProgram = argv[0];
    compare.oldProgram = vsProgram;
    compare.runs = runs;
    compare.passRows = !summary;
    compare.cache = cold ? bench::ShaderCache::Cold : warm ? bench::ShaderCache::Warm : bench::ShaderCache::Inherited;
    // Children always get --summary, because the comparison prints its own table and filters pass
    // rows by its own passRows. runOnce appends --machine.
    compare.arguments = {"--size", size, "--repeat", std::to_string(options.repeats), "--fps",
                         std::to_string(options.fps), "--summary"};
    if (!beatList.empty()) compare.arguments.insert(compare.arguments.end(), {"--beats", beatList});
    if (startUpOnly) compare.arguments.push_back("--startup-only");
    // Both builds must time with the same clock, or their figures cannot be compared.
    if (options.cpuClock) compare.arguments.push_back("--cpu-time");
    return bench::compareBuilds(compare);
  }

  bench::Metrics metrics;
  std::string error;
  if (!bench::measure(options, metrics, error)) return fail(error);
  // Metric lines follow the human-readable tables that measure has already printed. This is the
  // output that compareBuilds parses from a child.
  if (machine) {
    for (const auto& [name, value] : metrics) std::printf("%s\n", bench::metricLine(name, value).c_str());
  }
  return 0;
}
