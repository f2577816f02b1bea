/*
 * Runs the two benchmark builds as shell child processes, collects the metric lines each prints
 * under --machine, and prints each figure's medians side by side. runOnce builds the command,
 * reads the merged output and keeps non-metric lines for the failure message. add files one run's
 * figures into its build's series. It keeps figures in order of first appearance and, for figures
 * starting with "beat.", a ratio to that run's reference_ms. compareBuilds owns a temporary folder
 * for the shader caches, removed when it returns, and alternates the build order from run to run.
 */
#include "bench/frame/compare.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "bench/frame/metrics.h"

namespace bench {
namespace {

namespace fs = std::filesystem;

// Wraps the text in single quotes, and each embedded quote becomes '\'' (close, escaped quote,
// reopen), so it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs one build with `cacheFolder` as Mesa's shader cache (empty: the environment's)
// and returns its metrics, or nothing when it failed.
std::optional<Metrics> runOnce(const std::string& program, const std::vector<std::string>& arguments,
                               const std::string& cacheFolder) {
  std::string command;
  // A leading assignment sets the variable for this one command only, so each child can get its
  // own cache folder.
  if (!cacheFolder.empty()) command += "MESA_SHADER_CACHE_DIR=" + shellQuoted(cacheFolder) + " ";
  command += shellQuoted(program);
  for (const auto& argument : arguments) command += " " + shellQuoted(argument);
  // --machine goes after the user's arguments so the child prints metric lines. 2>&1 brings its
  // error messages into the same pipe.
  command += " --machine 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  Metrics metrics;
  std::string line, lastLines;
  std::array<char, 4096> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe)) {
    line = buffer.data();
    while (!line.empty() && line.back() == '\n') line.pop_back();
    if (const auto metric = parseMetricLine(line)) {
      metrics.push_back(*metric);
    } else {
      // Every non-metric line is kept, not only the last ones. They are shown only if the child
      // fails.
      lastLines += line + "\n";
    }
  }
  // pclose returns the command's wait status. Any nonzero status drops the metrics collected so
  // far.
  const int status = pclose(pipe);
  if (status != 0) {
    std::fprintf(stderr, "frame-bench: %s failed (status %d):\n%s", program.c_str(), status, lastLines.c_str());
    return std::nullopt;
  }
  return metrics;
}

struct Series {
  std::vector<double> values;
  std::vector<double> relative;  // over the same run's reference pass, where the figure is a pass time
};

void add(std::map<std::string, Series>& series, std::vector<std::string>& order, const Metrics& metrics) {
  // The last reference_ms of the run wins; without one it stays 0 and no ratios are recorded.
  double reference = 0.0;
  for (const auto& [name, value] : metrics) {
    if (name == "reference_ms") reference = value;
  }
  for (const auto& [name, value] : metrics) {
    // Linear search, so the table lists figures in the order first seen across both builds and all
    // runs.
    if (std::find(order.begin(), order.end(), name) == order.end()) order.push_back(name);
    Series& s = series[name];
    s.values.push_back(value);
    // rfind at position 0 is a prefix test. A figure beat.16.frame_ms of 6.0 with reference_ms 2.0
    // stores 3.0.
    const bool passTime = name.rfind("beat.", 0) == 0 && reference > 0.0;
    if (passTime) s.relative.push_back(value / reference);
  }
}

class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string pattern = (fs::temp_directory_path() / "frame-bench-XXXXXX").string();
    // mkdtemp replaces the X's in place. On failure path_ stays empty, which compareBuilds treats
    // as fatal.
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TemporaryFolder() {
    std::error_code ec;
    // The error_code overload keeps removal failures from throwing out of the destructor.
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

int compareBuilds(const CompareOptions& options) {
  TemporaryFolder scratch;
  if (scratch.path().empty()) {
    std::fprintf(stderr, "frame-bench: cannot make a temporary folder\n");
    return 1;
  }
  const std::array<std::string, 2> programs = {options.newProgram, options.oldProgram};
  const std::array<const char*, 2> labels = {"new", "old"};
  std::array<std::map<std::string, Series>, 2> series;
  std::vector<std::string> order;
  // Inherited gives an empty path, so no variable is set. Warm gives one folder per build, such as
  // warm-new. Cold gives one per build and run, such as cold-old-2.
  auto cacheFor = [&](int build, int run) -> std::string {
    switch (options.cache) {
      case ShaderCache::Inherited: return {};
      case ShaderCache::Warm: return scratch.path() + "/warm-" + labels[static_cast<std::size_t>(build)];
      case ShaderCache::Cold: break;
    }
    return scratch.path() + "/cold-" + labels[static_cast<std::size_t>(build)] + "-" + std::to_string(run);
  };
  if (options.cache == ShaderCache::Warm) {
    for (int build = 0; build < 2; ++build) {
      std::printf("filling the shader cache of the %s build\n", labels[static_cast<std::size_t>(build)]);
      std::fflush(stdout);
      // These runs use the same folders that cacheFor returns for Warm in every measured run.
      // Their metrics are discarded.
      if (!runOnce(programs[static_cast<std::size_t>(build)], options.arguments, cacheFor(build, 0))) return 1;
    }
  }
  for (int run = 0; run < options.runs; ++run) {
    for (int k = 0; k < 2; ++k) {
      // With three runs the order is new, old, old, new, new, old.
      const int build = run % 2 == 0 ? k : 1 - k;  // new old, old new, ...
      std::printf("run %d of %d: %s build\n", run + 1, options.runs, labels[static_cast<std::size_t>(build)]);
      std::fflush(stdout);
      const auto metrics = runOnce(programs[static_cast<std::size_t>(build)], options.arguments, cacheFor(build, run));
      if (!metrics) return 1;
      add(series[static_cast<std::size_t>(build)], order, *metrics);
    }
  }
  std::printf("\nmedians of %d runs each (new: %s, old: %s)\n", options.runs, options.newProgram.c_str(),
              options.oldProgram.c_str());
  std::printf("%-34s %12s %12s %9s %13s\n", "figure", "old", "new", "new/old", "x ref new/old");
  for (const auto& name : order) {
    // Index 0 is the new build and 1 the old, as in programs. A figure missing from either build
    // gets no row.
    const auto& a = series[0], &b = series[1];
    if (!a.count(name) || !b.count(name)) continue;
    // Per-pass figures come from the children in any case, so they are filtered here.
    if (!options.passRows && name.find(".pass.") != std::string::npos) continue;
    const double n = median(a.at(name).values), o = median(b.at(name).values);
    // Printed old before new. The ratio shows 0 when the old median is 0.
    std::printf("%-34s %12.3f %12.3f %9.3f", name.c_str(), o, n, o > 0.0 ? n / o : 0.0);
    const double nr = median(a.at(name).relative), orr = median(b.at(name).relative);
    // The relative column appears only for figures that got ratios, that is, beat figures from
    // runs with a positive reference.
    if (!a.at(name).relative.empty() && orr > 0.0) std::printf(" %13.3f", nr / orr);
    std::printf("\n");
  }
  return 0;
}

}  // namespace bench
