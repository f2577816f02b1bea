#include "engine/show_start.h"

#include "platform/gl.h"

#include <chrono>
#include <cstring>

#include "content/builtin_song.h"
#include "engine/builtin_synth.h"
#include "render/targets.h"
#include "synth/synth.h"
#include "timeline/frame_driver.h"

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

BuiltEngine buildEngine(std::int32_t width, std::int32_t height, const std::function<void()>& step,
                        const render::SceneInstrumentation& instrumentation) {
  BuiltEngine built;
  built.programs = render::buildPrograms(step, instrumentation);
  render::createRenderTargets(width, height);
  if (step) step();
  timeline::resetFrameState();
  const auto warmStart = std::chrono::steady_clock::now();
  timeline::renderFrame(0.0f, 0.0f, width, height, 0.0f, true);
  glFinish();
  built.warmUpSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - warmStart).count();
  if (step) step();
  return built;
}

}  // namespace engine
