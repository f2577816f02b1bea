#include "engine/show_start.h"

#include "platform/gl.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <numeric>

#include "content/builtin_song.h"
#include "engine/builtin_synth.h"
#include "render/lens_dirt.h"
#include "render/pass_rehearsal.h"
#include "render/passes.h"
#include "render/program_builder.h"
#include "render/targets.h"
#include "synth/synth.h"
#include "timeline/frame_driver.h"
#include "timeline/tables.h"

namespace engine {

float builtinBeatsPerSecond() {
  // The song header starts with the tempo, a float in beats per minute.
  float tempo = 0.0f;
  std::memcpy(&tempo, kSongData, sizeof tempo);
  return tempo / 60.0f;
}

std::string startBuiltinSynth() {
  const SampleBankFile bank = readSampleBank();
  synth::startSynth(builtinSynthSetup(bank.bytes));  // converts the bank's waves before returning
  return bank.missing;
}

namespace {

// The passes the warm-up and the first frame draw (the section at time 0), in order.
std::vector<int> passesOfTheFirstFrames() {
  std::vector<int> passes;
  const auto at = timeline::findSection(0.0f);
  if (at.section < 0) return passes;
  const int first = timeline::sections()[static_cast<std::size_t>(at.section)].firstPassEntry;
  const int count = render::kPassLists[static_cast<std::size_t>(first - 1)];
  const bool reflects = render::listReflects((first - 1) / render::kPassListStride);
  for (int i = 0; i < count; ++i) {
    const int pass = render::kPassLists[static_cast<std::size_t>(first + i)];
    if (reflects || !render::blursOnlyTheReflection(pass)) passes.push_back(pass);
  }
  return passes;
}

int programOf(int pass) { return render::kPassTable[static_cast<std::size_t>(pass)].program; }

// Per program, the pass of the first frames that draws it first (-1: none, or one the
// worker cannot rehearse).
std::array<int, render::kProgramCount> firstRehearsablePasses() {
  std::array<int, render::kProgramCount> passes{};
  passes.fill(-1);
  for (int pass : passesOfTheFirstFrames()) {
    auto& first = passes[static_cast<std::size_t>(programOf(pass))];
    if (first < 0 && render::passCanBeRehearsed(pass)) first = pass;
  }
  return passes;
}

}  // namespace

std::vector<int> programsOfTheFirstFrames() {
  std::vector<int> programs;
  for (int pass : passesOfTheFirstFrames()) {
    const int program = programOf(pass);
    if (std::find(programs.begin(), programs.end(), program) == programs.end()) programs.push_back(program);
  }
  return programs;
}

std::vector<int> programBuildOrder() {
  std::array<std::size_t, render::kProgramCount> length{};
  for (int p = 0; p < render::kProgramCount; ++p) length[static_cast<std::size_t>(p)] = render::programSourceLength(p);
  std::vector<int> order(render::kProgramCount);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&length](int a, int b) {
    return length[static_cast<std::size_t>(a)] > length[static_cast<std::size_t>(b)];
  });
  return order;
}

BuiltEngine buildEngine(std::int32_t width, std::int32_t height, const std::function<void()>& step,
                        const render::SceneInstrumentation& instrumentation,
                        std::unique_ptr<platform::SharedGlContext> worker) {
  using Clock = std::chrono::steady_clock;
  auto secondsSince = [](Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); };
  BuiltEngine built;
  // The worker draws each program of the first frames once in the state its first
  // pass draws it in, so that this thread's draws find their machine code made.
  auto rehearse = [passes = firstRehearsablePasses(), width, height](int program) {
    if (program == render::program::kLensDirt) {
      render::rehearseLensDirt(width, height);
      return;
    }
    const int pass = passes[static_cast<std::size_t>(program)];
    if (pass >= 0) render::rehearseDraw(render::passDrawState(pass), width, height);
  };
  render::ProgramBuilder builder(programBuildOrder(), instrumentation, std::move(worker), std::move(rehearse));
  render::createRenderTargets(width, height);
  if (step) step();
  // The warm-up starts at once: each pass waits only for its own program, so the
  // generators draw while the worker still builds the scene's programs.
  render::setProgramWaiter([&builder, &built, &step, &secondsSince](int program) {
    const auto waitStart = Clock::now();
    const int one[] = {program};
    builder.buildNeeded(one, step);
    built.warmUpWaitSeconds += secondsSince(waitStart);
  });
  timeline::resetFrameState();
  const auto warmStart = Clock::now();
  timeline::renderFrame(0.0f, 0.0f, width, height, 0.0f, true);
  glFinish();
  render::setProgramWaiter({});
  built.warmUpSeconds = secondsSince(warmStart);
  if (step) step();
  const auto finishStart = Clock::now();
  built.programs = builder.finish(step);
  built.otherProgramsSeconds = secondsSince(finishStart);
  return built;
}

}  // namespace engine
