#include "app/presentation.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "app/audio.h"
#include "app/loading.h"
#include "app/song_stream.h"
#include "engine/show_start.h"
#include "platform/window.h"
#include "render/programs.h"
#include "synth/synth.h"
#include "timeline/frame_driver.h"

namespace app {
namespace {

constexpr std::int32_t kRequestedWidth = 1280;
constexpr std::int32_t kRequestedHeight = 720;

using Clock = std::chrono::steady_clock;

void showForAtLeastOneSecond(LoadingScreen& loading) {
  const std::uint32_t t0 = platform::tickCount();
  float w = 0.0f;
  for (;;) {
    drawLoadingScreen(loading, w);
    const float elapsed = static_cast<float>(platform::tickCount() - t0) * 0.001f;
    if (!(1.0f > elapsed)) break;
    w = elapsed;
  }
}

void reportFailedPrograms(const std::vector<render::ProgramBuildResult>& results) {
  for (const auto& result : results) {
    if (result.linked) continue;
    std::fprintf(stderr, "roadshow: program %d failed to build; its passes will draw nothing useful\n%s\n",
                 result.program, result.log.c_str());
  }
}

// Keeps the loading bar up until the synthesizer, at its measured rate, will stay ahead
// of playback for the whole song; on a fast machine this returns at once.
void waitForRenderHeadStart(LoadingScreen& loading, Clock::time_point synthStart) {
  constexpr std::size_t kMarginFrames = 2 * kSampleRate;
  for (;;) {
    const std::size_t rendered = synth::renderedFrames();
    const double elapsed = std::chrono::duration<double>(Clock::now() - synthStart).count();
    const double rate = elapsed > 0.0 ? static_cast<double>(rendered) / elapsed : 0.0;
    // A tenth below the measured rate, for the other work the machine does while playing.
    if (synth::isRenderFinished() || renderStaysAhead(rendered, rate * 0.9, synth::songFrameCount(), kMarginFrames)) return;
    drawLoadingScreen(loading, 1.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

void runPresentation() {
  std::string error;
  // Before any work: without a display the show would play unseen.
  if (!platform::connectDisplay(error)) {
    std::fprintf(stderr, "roadshow: %s\n", error.c_str());
    platform::exitProcess(1);
  }
  const auto synthStart = Clock::now();
  const std::string bankMissing = engine::startBuiltinSynth();

  platform::ScreenSize screen;
  if (!platform::openShowWindow(kRequestedWidth, kRequestedHeight, screen, error)) {
    std::fprintf(stderr, "roadshow: %s\n", error.c_str());
    platform::exitProcess(1);
  }
  // Said only once the show can run, so that a failing start prints one line.
  if (!bankMissing.empty()) std::fprintf(stderr, "roadshow: %s\n", bankMissing.c_str());

  LoadingScreen loading;
  loading.width = screen.width;
  loading.height = screen.height;
  loading.present = platform::swapBuffers;
  createLoaderProgram(loading);
  showForAtLeastOneSecond(loading);
  advanceLoading(loading);
  reportFailedPrograms(engine::buildEngine(screen.width, screen.height, [&loading] { advanceLoading(loading); }, {},
                                           platform::openSharedShowContext())
                           .programs);
  const float tempo = synth::songTempo();
  waitForRenderHeadStart(loading, synthStart);
  startAudio({synth::songBuffer(), synth::songFrameCount(), [] { return synth::renderedFrames(); }});
  advanceLoading(loading);
  const float beatsPerSecond = tempo / 60.0f;

  float previousSeconds = 0.0f;
  for (;;) {
    platform::drainMessages();
    const float seconds = playbackSeconds();
    const float beats = engine::beatsAt(seconds, beatsPerSecond);
    const float delta = seconds - previousSeconds;
    previousSeconds = seconds;
    if (!timeline::renderFrame(seconds, beats, screen.width, screen.height, delta, false)) break;
    platform::swapBuffers();
    if (platform::quitRequested()) break;
  }
  platform::exitProcess(0);
}

}  // namespace app
