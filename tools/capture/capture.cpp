/*
 * Runs the show headless for capture: start opens an offscreen GL context, builds every program
 * and the warm-up, and copies the frame state the warm-up left. drawFrameAt replays the timeline
 * frame by frame at the given rate from where the last request stopped, so wheel and shake state
 * match real playback, then draws the requested time into an offscreen screen image for
 * readScreen. A request earlier than the last one, a resize or rewind restores that copy and
 * restarts at frame 0.
 */
#include "tools/capture/capture.h"

#include <epoxy/gl.h>

#include <chrono>
#include <cstdio>
#include <cmath>
#include <sstream>
#include <utility>

#include "engine/show_start.h"
#include "platform/headless_gl.h"
#include "render/passes.h"
#include "render/programs.h"
#include "render/targets.h"
#include "timeline/frame_driver.h"
#include "timeline/tables.h"

namespace capture {
namespace {

// Makes drawFullScreen return before drawing, so a replayed frame sets uniforms but leaves the
// images unchanged.
class SuppressDraws final : public render::PassObserver {
 public:
  void beforeDraw(int) override {}
  void afterDraw(int) override {}
  bool suppressDraw() const override { return true; }
};

// GL errors name the call that failed; the frame driver itself never asks.
void GLAPIENTRY reportGlError(GLenum, GLenum type, GLuint, GLenum, GLsizei, const GLchar* message, const void*) {
  // Only error-type messages are printed; other debug output is dropped.
  if (type == GL_DEBUG_TYPE_ERROR) std::fprintf(stderr, "GL error: %s\n", message);
}

}  // namespace

bool Engine::start(std::int32_t width, std::int32_t height, std::string& error,
                   const render::SceneInstrumentation& instrumentation) {
  if (!platform::openHeadlessContext(error)) return false;
  return startOnCurrentContext(width, height, error, instrumentation, platform::openSharedHeadlessContext());
}

bool Engine::startOnCurrentContext(std::int32_t width, std::int32_t height, std::string& error,
                                   const render::SceneInstrumentation& instrumentation,
                                   std::unique_ptr<platform::SharedGlContext> worker) {
  width_ = width;
  height_ = height;
  glEnable(GL_DEBUG_OUTPUT);
  glDebugMessageCallback(reportGlError, nullptr);

  const engine::BuiltEngine built = engine::buildEngine(width, height, {}, instrumentation, std::move(worker));
  std::ostringstream failures;
  // Every program is recorded and all failures are gathered first, so one message lists each
  // program that did not link, with its log.
  for (const auto& result : built.programs) {
    programs_.push_back({result.program, result.compileSeconds});
    if (!result.linked) failures << "program " << result.program << " failed to build:\n" << result.log << "\n";
  }
  if (!failures.str().empty()) {
    error = failures.str();
    return false;
  }
  // This snapshot is what rewinds copy back instead of rebuilding.
  afterWarmUp_ = timeline::frameState();
  warmUpSeconds_ = built.warmUpSeconds;
  warmUpWaitSeconds_ = built.warmUpWaitSeconds;
  otherProgramsSeconds_ = built.otherProgramsSeconds;
  if (glGetError() != GL_NO_ERROR) {
    error = "the warm-up run raised a GL error";
    return false;
  }
  // The screen pass draws here from the first frame on; the warm-up draws no screen pass.
  screenFramebuffer_ = render::createScreenImage(width, height);
  if (screenFramebuffer_ == 0) {
    error = "the offscreen screen image could not be created";
    return false;
  }
  return true;
}

bool Engine::drawFrameAt(double seconds, double fps, float beatsPerSecond) {
  // Frames in between only advance the state; the last frame of each section is
  // replayed without drawing, so the uniforms it leaves in the programs are the show's.
  if (seconds < previousSeconds_) {
    // Wheel and shake state cannot run backwards, so the replay restarts from the warm-up
    // snapshot.
    timeline::frameState() = afterWarmUp_;
    nextFrame_ = 0;
    previousSeconds_ = 0.0f;
  }
  SuppressDraws suppress;
  render::PassObserver* const observer = render::passObserver();
  // nextFrame_ continues from the previous request. At 60 fps from a fresh start, a request for
  // 1.0 s replays frames 0 to 59 (0 to 0.983 s), then draws 1.0 s itself.
  for (;; ++nextFrame_) {
    const double t = static_cast<double>(nextFrame_) / fps;
    if (t >= seconds) break;
    const float frameSeconds = static_cast<float>(t);
    const float beats = engine::beatsAt(frameSeconds, beatsPerSecond);
    // delta is the step from the previous replayed frame, the same steps real playback at this
    // rate would see.
    const float delta = frameSeconds - previousSeconds_;
    previousSeconds_ = frameSeconds;
    const float nextBeats = engine::beatsAt(static_cast<float>(static_cast<double>(nextFrame_ + 1) / fps), beatsPerSecond);
    // Running past the end also counts as a section change, since the next section is then -1.
    const bool lastOfSection = timeline::findSection(beats).section != timeline::findSection(nextBeats).section;
    if (lastOfSection) {
      render::setPassObserver(&suppress);
      timeline::renderFrame(frameSeconds, beats, width_, height_, delta, false);
      render::setPassObserver(observer);
    } else {
      timeline::advanceFrameState(timeline::frameState(), frameSeconds, beats, width_, height_, delta);
    }
  }
  const float frameSeconds = static_cast<float>(seconds);
  const float delta = frameSeconds - previousSeconds_;
  previousSeconds_ = frameSeconds;
  const bool drawn =
      timeline::renderFrame(frameSeconds, engine::beatsAt(frameSeconds, beatsPerSecond), width_, height_, delta, false);
  glFinish();
  // The drawn frame has advanced the state; the next request starts after it.
  while (static_cast<double>(nextFrame_) / fps <= seconds) ++nextFrame_;
  return drawn;
}

void Engine::resize(std::int32_t width, std::int32_t height) {
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  render::resizeScreenTargets(width, height);
  GLint screenTexture = 0;
  glBindFramebuffer(GL_FRAMEBUFFER, screenFramebuffer_);
  // The screen texture is found through the framebuffer's colour attachment and reallocated at the
  // new size, its contents undefined until drawn.
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                        &screenTexture);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(screenTexture));
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  // Size-dependent state comes from a fresh warm-up at time 0, whose result becomes the new
  // snapshot.
  timeline::resetFrameState();
  timeline::renderFrame(0.0f, 0.0f, width, height, 0.0f, true);
  glFinish();
  afterWarmUp_ = timeline::frameState();
  rewind();
}

void Engine::rewind() {
  timeline::frameState() = afterWarmUp_;
  nextFrame_ = 0;
  previousSeconds_ = 0.0f;
}

std::vector<std::uint8_t> Engine::readScreen() const {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, screenFramebuffer_);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  // Unpadded rows of exactly width * 4 bytes match the vector's size.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  // GL rows run bottom-up; images top-down.
  const std::size_t row = static_cast<std::size_t>(width_) * 4;
  // Swaps row y with row height - 1 - y; with height 5, rows 0 and 4 and rows 1 and 3 swap, and
  // row 2 stays.
  for (std::int32_t y = 0; y < height_ / 2; ++y) {
    std::swap_ranges(pixels.begin() + static_cast<std::ptrdiff_t>(y * row),
                     pixels.begin() + static_cast<std::ptrdiff_t>((y + 1) * row),
                     pixels.begin() + static_cast<std::ptrdiff_t>((height_ - 1 - y) * row));
  }
  return pixels;
}

std::vector<float> Engine::readTexture(int texture, std::int32_t& width, std::int32_t& height) const {
  const render::Size size = render::targetSize(render::targetOfTexture(texture), width_, height_);
  width = size.width;
  height = size.height;
  std::vector<float> texels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  glBindTexture(GL_TEXTURE_2D, render::textureName(texture));
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, texels.data());
  return texels;
}

}  // namespace capture
