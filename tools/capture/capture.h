// The headless capture engine: the show's programs, targets and frame driver on an
// EGL context, with the screen pass drawn into an offscreen image.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/shared_gl_context.h"
#include "render/programs.h"
#include "timeline/frame_driver.h"

namespace capture {

struct ProgramReport {
  int program;
  double compileSeconds;
};

class Engine {
 public:
  // Opens the context, builds every program and the targets, runs the warm-up.
  // Returns false with a message when any of it fails. Instrumentation (the heat map)
  // goes into the marching programs only.
  bool start(std::int32_t width, std::int32_t height, std::string& error,
             const render::SceneInstrumentation& instrumentation = {});
  // The same on a context the caller has made current (the studio's window); given a
  // context sharing its objects, a worker thread builds programs on it meanwhile.
  bool startOnCurrentContext(std::int32_t width, std::int32_t height, std::string& error,
                             const render::SceneInstrumentation& instrumentation = {},
                             std::unique_ptr<platform::SharedGlContext> worker = nullptr);

  const std::vector<ProgramReport>& programReports() const { return programs_; }
  double warmUpSeconds() const { return warmUpSeconds_; }
  // Wall time the warm-up waited for programs still being built, and finishing the
  // rest after it.
  double warmUpWaitSeconds() const { return warmUpWaitSeconds_; }
  double otherProgramsSeconds() const { return otherProgramsSeconds_; }

  // Advances the frame state through every frame of `fps` before `seconds`, restoring
  // the uniforms earlier sections leave in the programs, then draws the frame at
  // `seconds`. Returns false past the end of the timeline.
  bool drawFrameAt(double seconds, double fps, float beatsPerSecond);

  // Renders at a new size from here on (an editor's window was resized): the screen-sized
  // targets and the screen image take the size, the warm-up runs again for the static
  // textures, and the next frame replays from it.
  void resize(std::int32_t width, std::int32_t height);

  // Forgets the frames advanced through, so the next frame replays them from the
  // warm-up (after programs or tables were swapped).
  void rewind();

  // The last screen image, 8-bit RGBA, top row first.
  std::vector<std::uint8_t> readScreen() const;
  // A generated texture as floats (RGBA), bottom row first, and its size.
  std::vector<float> readTexture(int texture, std::int32_t& width, std::int32_t& height) const;

  std::int32_t width() const { return width_; }
  // The offscreen framebuffer that stands for the screen.
  std::uint32_t screenFramebuffer() const { return screenFramebuffer_; }
  std::int32_t height() const { return height_; }

 private:
  std::int32_t width_ = 0, height_ = 0;
  std::uint32_t screenFramebuffer_ = 0;
  std::vector<ProgramReport> programs_;
  double warmUpSeconds_ = 0.0;
  double warmUpWaitSeconds_ = 0.0;
  double otherProgramsSeconds_ = 0.0;
  long long nextFrame_ = 0;            // first frame not yet advanced through
  timeline::FrameState afterWarmUp_;  // to start over for an earlier time
  float previousSeconds_ = 0.0f;
};

}  // namespace capture
