#include "engine/show_start.h"

#include "platform/gl.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "content/builtin_song.h"
#include "engine/builtin_synth.h"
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

std::vector<int> programsOfTheFirstFrames() {
  std::vector<int> programs;
  const auto at = timeline::findSection(0.0f);
  if (at.section < 0) return programs;
  const int first = timeline::sections()[static_cast<std::size_t>(at.section)].firstPassEntry;
  const int count = render::kPassLists[static_cast<std::size_t>(first - 1)];
  for (int i = 0; i < count; ++i) {
    const int pass = render::kPassLists[static_cast<std::size_t>(first + i)];
    const int program = render::kPassTable[static_cast<std::size_t>(pass)].program;
    if (std::find(programs.begin(), programs.end(), program) == programs.end()) programs.push_back(program);
  }
  return programs;
}

std::vector<int> programBuildOrder() {
  std::vector<int> order = programsOfTheFirstFrames();
  auto addIf = [&order](auto include) {
    for (int p = 0; p < render::kProgramCount; ++p) {
      if (include(p) && std::find(order.begin(), order.end(), p) == order.end()) order.push_back(p);
    }
  };
  addIf(render::isMarchingProgram);
  addIf([](int) { return true; });
  return order;
}

BuiltEngine buildEngine(std::int32_t width, std::int32_t height, const std::function<void()>& step,
                        const render::SceneInstrumentation& instrumentation,
                        std::unique_ptr<platform::SharedGlContext> worker) {
  using Clock = std::chrono::steady_clock;
  auto secondsSince = [](Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); };
  BuiltEngine built;
  const auto buildStart = Clock::now();
  render::ProgramBuilder builder(programBuildOrder(), instrumentation, std::move(worker));
  builder.buildNeeded(programsOfTheFirstFrames(), step);
  built.firstProgramsSeconds = secondsSince(buildStart);
  render::createRenderTargets(width, height);
  if (step) step();
  timeline::resetFrameState();
  const auto warmStart = Clock::now();
  timeline::renderFrame(0.0f, 0.0f, width, height, 0.0f, true);
  glFinish();
  built.warmUpSeconds = secondsSince(warmStart);
  if (step) step();
  const auto finishStart = Clock::now();
  built.programs = builder.finish(step);
  built.otherProgramsSeconds = secondsSince(finishStart);
  return built;
}

}  // namespace engine
