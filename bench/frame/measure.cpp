/*
 * Measures the show headless in one process. It opens a GL context, starts the engine with a
 * wall-clock observer on every warm-up pass, times the first frame at time zero, and reports the
 * start-up phases as printed rows and as named metrics. Unless only start-up is asked for, it then
 * draws each chosen beat once without measuring, then `repeats` more times. Each of these draws
 * follows one timed reference march and has a GPU or processor-time observer installed around that
 * draw alone. Pass times become medians, are summed into groups and frame totals, and are scaled
 * by the median reference time.
 */
#include "bench/frame/measure.h"

#include <epoxy/gl.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "bench/frame/reference_march.h"
#include "bench/frame/cpu_clock.h"
#include "engine/show_start.h"
#include "platform/headless_gl.h"
#include "render/passes.h"
#include "render/programs.h"
#include "timeline/tables.h"
#include "tools/capture/capture.h"
#include "tools/capture/pass_timer.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Wall time of each warm-up pass, the machine code generation of its program on first
// use included (a GPU timer would miss that part, which runs on the calling thread).
class WallPassTimer final : public render::PassObserver {
 public:
  // glFinish before the start time keeps earlier queued work out of this pass. The one after the
  // draw waits for the pass's own work to end.
  void beforeDraw(int) override {
    glFinish();
    start_ = Clock::now();
  }
  void afterDraw(int pass) override {
    glFinish();
    // Accumulated, so a pass drawn more than once during the warm-up gets its total.
    seconds_[pass] += secondsSince(start_);
  }
  const std::map<int, double>& seconds() const { return seconds_; }

 private:
  Clock::time_point start_;
  std::map<int, double> seconds_;
};

// Processor time of each pass, every thread of the process counted (a software GL's
// rasterizer threads included): on a shared machine it stays put where wall and GPU
// timer figures follow the load.
class CpuPassTimer final : public render::PassObserver {
 public:
  void beforeDraw(int pass) override {
    glFinish();
    pass_ = pass;
    start_ = processCpuSeconds();
  }
  void afterDraw(int) override {
    glFinish();
    // Converted to milliseconds. It is paired with the pass number saved in beforeDraw.
    times_.push_back({pass_, (processCpuSeconds() - start_) * 1e3});
  }
  // Exchanging with an empty list means each collect returns only the passes since the last one.
  std::vector<capture::PassTime> collect() { return std::exchange(times_, {}); }

 private:
  int pass_ = 0;
  double start_ = 0.0;
  std::vector<capture::PassTime> times_;
};

// Indexed by pass number, so passes 0 to 6 get a named start-up row and later passes none.
constexpr std::array<const char*, 7> kGeneratorNames = {"tiling_noise", "lens_dirt",  "sky",         "font_atlas",
                                                         "tile_mask",    "lit_cells", "ground_detail"};

constexpr std::array<render::SceneSetPrograms, 7> kSets = {render::program::kSetA, render::program::kSetB,
                                                            render::program::kSetC, render::program::kSetD,
                                                            render::program::kSetE, render::program::kSetF,
                                                            render::program::kSetG};

// The group a pass's time is added to: the three targets and the rest.
const char* passGroup(int pass) {
  // Each set's main and reflection programs are checked in turn. A program in no set that is not a
  // DoF or blur program counts as other.
  const int program = render::kPassTable[static_cast<std::size_t>(pass)].program;
  for (const auto& set : kSets) {
    if (program == set.main) return "main";
    if (program == set.reflection) return "reflection";
  }
  if (program == render::program::kDofFirst || program == render::program::kDofSecond ||
      program == render::program::kBlur) {
    return "post_chain";
  }
  return "other";
}

constexpr std::array<const char*, 4> kGroups = {"main", "reflection", "post_chain", "other"};

char setOfBeat(double beat) {
  const auto at = timeline::findSection(static_cast<float>(beat));
  if (at.section < 0) return '?';
  const auto& section = timeline::sections()[static_cast<std::size_t>(at.section)];
  // The section's first pass entry, minus one, divided by the list stride gives the list index:
  // list 0 is 'A', list 2 is 'C'. A beat outside every section gives '?'.
  const int list = (section.firstPassEntry - 1) / render::kPassListStride;
  return static_cast<char>('A' + list);
}

std::string beatToken(double beat) {
  char text[32];
  // %g drops trailing zeros, so beat 16 names metrics beat.16.* and 16.5 names beat.16.5.*. Beyond
  // six significant digits it rounds.
  std::snprintf(text, sizeof text, "%g", beat);
  return text;
}

struct Recorder {
  Metrics& metrics;
  // Appends in call order and never merges duplicate names.
  void operator()(const std::string& name, double value) const { metrics.emplace_back(name, value); }
};

void measureStartUp(const MeasureOptions& options, Clock::time_point processStart, Clock::time_point contextStart,
                    capture::Engine& engine, const WallPassTimer& warmUp, double firstFrameSeconds,
                    const Recorder& record) {
  // Programs build on two threads while the warm-up draws: what counts is the time
  // start-up waits for them, during the warm-up and after it.
  const double programs = engine.warmUpWaitSeconds() + engine.otherProgramsSeconds();
  // Warm-up time minus the part spent waiting for programs is the time spent drawing.
  const double drawing = engine.warmUpSeconds() - engine.warmUpWaitSeconds();
  // Measured from the start of measure, not of the process, to just after the context opened.
  const double context = std::chrono::duration<double>(contextStart - processStart).count();
  std::printf("start-up at %dx%d (seconds):\n", options.width, options.height);
  std::printf("  process and GL context %8.3f\n", context);
  std::printf("  wait for programs      %8.3f\n", programs);
  std::printf("    during the warm-up   %8.3f\n", engine.warmUpWaitSeconds());
  std::printf("    after the warm-up    %8.3f\n", engine.otherProgramsSeconds());
  std::printf("  warm-up, drawing       %8.3f\n", drawing);
  record("startup.context_s", context);
  record("startup.programs_s", programs);
  record("startup.programs_warmup_s", engine.warmUpWaitSeconds());
  record("startup.programs_rest_s", engine.otherProgramsSeconds());
  record("startup.warmup_s", drawing);
  double generators = 0.0;
  for (const auto& [pass, seconds] : warmUp.seconds()) {
    if (pass >= static_cast<int>(kGeneratorNames.size())) continue;
    std::printf("    %-20s %8.3f\n", kGeneratorNames[static_cast<std::size_t>(pass)], seconds);
    record(std::string("startup.gen.") + kGeneratorNames[static_cast<std::size_t>(pass)] + "_s", seconds);
    generators += seconds;
  }
  // The warm-up drawing not spent in generator passes, so 1.2 s of drawing with 0.9 s of
  // generators gives 0.3 s.
  std::printf("    first chain          %8.3f\n", drawing - generators);
  record("startup.first_chain_s", drawing - generators);
  std::printf("  first frame            %8.3f\n", firstFrameSeconds);
  record("startup.first_frame_s", firstFrameSeconds);
}

}  // namespace

bool measure(const MeasureOptions& options, Metrics& metrics, std::string& error) {
  const Recorder record{metrics};
  const auto processStart = Clock::now();
  if (!platform::openHeadlessContext(error)) return false;
  const auto contextStart = Clock::now();
  capture::Engine engine;
  WallPassTimer warmUp;
  // Installed only around start-up so the warm-up passes are timed. It is removed before the
  // result is checked, so a failed start does not leave it set.
  render::setPassObserver(&warmUp);
  const bool started =
      engine.startOnCurrentContext(options.width, options.height, error, {}, platform::openSharedHeadlessContext());
  render::setPassObserver(nullptr);
  if (!started) return false;
  const float beatsPerSecond = engine::builtinBeatsPerSecond();
  // The show's first frame: playback has just started, so the time is (nearly) zero.
  const auto firstFrameStart = Clock::now();
  // Drawn after the timers are cleared, so it is timed as a whole rather than pass by pass.
  engine.drawFrameAt(0.0, options.fps, beatsPerSecond);
  const double firstFrame = secondsSince(firstFrameStart);
  measureStartUp(options, processStart, contextStart, engine, warmUp, firstFrame, record);
  // Taken after the start-up rows are printed, so their printing is included.
  const double total = secondsSince(processStart);
  std::printf("  start to first frame   %8.3f\n", total);
  record("startup.total_s", total);
  if (!options.frames) return true;

  ReferenceMarch reference;
  if (!reference.create(options.width, options.height, error)) return false;
  std::vector<BeatChoice> beats;
  for (double beat : options.beats) beats.push_back({setOfBeat(beat), beat});
  // Without --beats, the fixed default beats are used, each with its set already given.
  if (beats.empty()) beats.assign(std::begin(kFixedBeats), std::end(kFixedBeats));

  std::vector<double> referenceTimes;
  struct BeatResult {
    BeatChoice choice;
    std::map<int, std::vector<double>> passTimes;  // pass -> one time per repeat
    std::vector<int> order;
  };
  std::vector<BeatResult> results;
  capture::PassTimer gpuTimer;
  CpuPassTimer cpuTimer;
  render::PassObserver* const timer = options.cpuClock ? static_cast<render::PassObserver*>(&cpuTimer) : &gpuTimer;
  auto collect = [&] { return options.cpuClock ? cpuTimer.collect() : gpuTimer.collect(); };
  for (const auto& choice : beats) {
    BeatResult result{choice, {}, {}};
    // Beats to seconds, so beat 32 at 2 beats per second is drawn at 16 s.
    const double seconds = choice.beat / static_cast<double>(beatsPerSecond);
    engine.drawFrameAt(seconds, options.fps, beatsPerSecond);  // first use of the set's programs: not a measure
    for (int r = 0; r < options.repeats; ++r) {
      // One reference draw before each measured frame, so the reference median is taken over beats
      // times repeats draws.
      referenceTimes.push_back(reference.drawTimed(options.cpuClock));
      render::setPassObserver(timer);
      engine.drawFrameAt(seconds, options.fps, beatsPerSecond);
      render::setPassObserver(nullptr);
      for (const auto& time : collect()) {
        // The first repeat fixes the pass order of the rows. A pass that appears only in later
        // repeats has times but no row.
        if (r == 0) result.order.push_back(time.pass);
        result.passTimes[time.pass].push_back(time.ms);
      }
    }
    results.push_back(std::move(result));
  }
  const double referenceMs = median(referenceTimes);
  std::printf("reference pass (150-step sphere march at %dx%d): %.3f ms %s time, median of %zu\n", options.width,
              options.height, referenceMs, options.cpuClock ? "processor" : "GPU", referenceTimes.size());
  record("reference_ms", referenceMs);
  // When the reference median is 0, every "x reference" figure prints as 0.
  const double scale = referenceMs > 0.0 ? 1.0 / referenceMs : 0.0;

  std::printf("per beat, medians of %d frames; %s ms and x reference:\n", options.repeats,
              options.cpuClock ? "processor" : "GPU");
  std::printf("  set   beat      frame             main       reflection       post chain            other\n");
  for (const auto& result : results) {
    std::map<std::string, double> groups;
    double frame = 0.0;
    for (const auto& [pass, times] : result.passTimes) {
      // Each pass's median is summed, so the frame figure is a sum of medians, not the median of
      // whole frames.
      const double ms = median(times);
      groups[passGroup(pass)] += ms;
      frame += ms;
    }
    const std::string prefix = "beat." + beatToken(result.choice.beat) + ".";
    std::printf("  %c   %5s  %8.2f %5.2fx", result.choice.set, beatToken(result.choice.beat).c_str(), frame,
                frame * scale);
    record(prefix + "frame_ms", frame);
    for (const char* group : kGroups) {
      // The map's operator[] makes a missing group 0, so a group with no passes prints 0 and still
      // gets a metric.
      std::printf("  %8.2f %5.2fx", groups[group], groups[group] * scale);
      record(prefix + group + "_ms", groups[group]);
    }
    std::printf("\n");
    // Per-pass metrics are recorded even with passRows off. Only the per-pass tables below depend
    // on it.
    for (int pass : result.order) record(prefix + "pass." + std::to_string(pass) + "_ms", median(result.passTimes.at(pass)));
  }
  if (!options.passRows) return true;
  for (const auto& result : results) {
    std::printf("beat %s (set %c), each pass:\n  pass  program  group             ms   x ref\n",
                beatToken(result.choice.beat).c_str(), result.choice.set);
    for (int pass : result.order) {
      const double ms = median(result.passTimes.at(pass));
      std::printf("  %4d  %7d  %-10s  %8.3f  %6.3f\n", pass, render::kPassTable[static_cast<std::size_t>(pass)].program,
                  passGroup(pass), ms, ms * scale);
    }
  }
  return true;
}

}  // namespace bench
