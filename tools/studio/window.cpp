#include "window.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/audio_out.h"
#include "platform/editor_window.h"
#include "tools/common/screen_size.h"

namespace studio {
namespace {

using Clock = std::chrono::steady_clock;

// A window being dragged to a new size sends many sizes; the engine follows once the
// size has held this long (re-creating the targets and the warm-up takes a while), and
// the last image is scaled to the window meanwhile.
constexpr double kResizeSettleSeconds = 0.25;

// What the sound device reads: the render that plays and the position in it. The
// device never passes what is rendered: it plays silence there and the position waits.
class AudioFeed {
 public:
  // On the device's thread.
  std::size_t fill(float* out, std::size_t frames) {
    std::fill(out, out + 2 * frames, 0.0f);
    std::lock_guard<std::mutex> guard(lock_);
    if (!playing_ || !audio_) return 0;
    const std::size_t rendered = std::min(audio_->rendered.load(std::memory_order_acquire), audio_->totalFrames);
    const std::size_t n = position_ < rendered ? std::min(frames, rendered - position_) : 0;
    std::copy(audio_->frames.begin() + 2 * static_cast<std::ptrdiff_t>(position_),
              audio_->frames.begin() + 2 * static_cast<std::ptrdiff_t>(position_ + n), out);
    if (recording_) recorded_.insert(recorded_.end(), out, out + 2 * n);
    position_ += n;
    handed_ += n;
    return n;
  }

  // The frames handed out while recording was on, since the last call.
  std::vector<float> takeRecorded() {
    std::lock_guard<std::mutex> guard(lock_);
    return std::exchange(recorded_, {});
  }

  // The song frame heard now, given the stream frames the device has played: what was
  // handed out but not yet heard lies behind the feed's position. Frames handed out
  // before the last seek belong to the old position and do not count.
  std::size_t heard(std::size_t streamFramesPlayed) {
    std::lock_guard<std::mutex> guard(lock_);
    const std::size_t queued = handed_ - std::clamp(streamFramesPlayed, handedAtSeek_, handed_);
    return position_ - std::min(queued, position_ - seekFrame_);
  }

  void seek(std::size_t frame) {
    std::lock_guard<std::mutex> guard(lock_);
    position_ = seekFrame_ = frame;
    handedAtSeek_ = handed_;
  }
  std::size_t position() {
    std::lock_guard<std::mutex> guard(lock_);
    return position_;
  }
  void set(std::shared_ptr<SongAudio> audio, bool playing, bool recording) {
    std::lock_guard<std::mutex> guard(lock_);
    audio_ = std::move(audio);
    playing_ = playing;
    recording_ = recording;
  }

 private:
  std::mutex lock_;
  std::shared_ptr<SongAudio> audio_;
  bool playing_ = false;
  bool recording_ = false;
  std::vector<float> recorded_;
  std::size_t position_ = 0;      // song frame the next fill starts at
  std::size_t seekFrame_ = 0;     // where the last seek put it
  std::size_t handed_ = 0;        // stream frames handed out in all (what the device counts)
  std::size_t handedAtSeek_ = 0;  // ... when the last seek came
};

// The studio's name of a key press: Shift goes with the arrows and letters.
std::string studioKeyName(const platform::EditorInput& input) {
  const bool takesShift = input.key == "left" || input.key == "right" ||
                          (input.key.size() == 1 && input.key[0] >= 'a' && input.key[0] <= 'z');
  return input.shift && takesShift ? "shift+" + input.key : input.key;
}

bool isMoveKey(const std::string& key) {
  return key == "w" || key == "a" || key == "s" || key == "d" || key == "q" || key == "e";
}

// The studio's image in the window: one to one once the engine has the window's size,
// scaled and letterboxed while a resize settles.
void present(const capture::Engine& engine) {
  const platform::ScreenSize window = platform::editorDrawableSize();
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glViewport(0, 0, window.width, window.height);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  const double scale = std::min(static_cast<double>(window.width) / engine.width(),
                                static_cast<double>(window.height) / engine.height());
  const int width = static_cast<int>(engine.width() * scale), height = static_cast<int>(engine.height() * scale);
  const int x = (window.width - width) / 2, y = (window.height - height) / 2;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, engine.screenFramebuffer());
  glBlitFramebuffer(0, 0, engine.width(), engine.height(), x, y, x + width, y + height, GL_COLOR_BUFFER_BIT,
                    scale == 1.0 ? GL_NEAREST : GL_LINEAR);
  platform::swapEditorWindow();
}

platform::ScreenSize renderSize(platform::ScreenSize window) {
  return {std::clamp(window.width, toolcommon::kMinScreenSide, toolcommon::kMaxScreenSide),
          std::clamp(window.height, toolcommon::kMinScreenSide, toolcommon::kMaxScreenSide)};
}

// Script commands in window time: `wait` lets the window run on for that long.
class WindowScript {
 public:
  WindowScript(const std::string& path) : path_(path) {
    if (path.empty()) return;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines_.push_back(line);
  }

  // Runs the commands due now; false when one was refused (it is reported).
  bool runDue(Studio& studio, Clock::time_point now) {
    bool ok = true;
    while (!lines_.empty() && now >= waitUntil_ && !studio.quitRequested()) {
      ++number_;
      std::istringstream words(lines_.front());
      std::string command, error;
      double seconds = 0.0;
      if (words >> command && command == "wait" && words >> seconds && seconds >= 0.0) {
        waitUntil_ = now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
      } else if (!studio.runCommand(lines_.front(), error)) {
        std::fprintf(stderr, "%s:%d: %s\n", path_.c_str(), number_, error.c_str());
        ok = false;
      }
      lines_.pop_front();
    }
    return ok;
  }

 private:
  std::string path_;
  std::deque<std::string> lines_;
  Clock::time_point waitUntil_{};
  int number_ = 0;
};

}  // namespace

int runWindow(Studio& studio, StudioOptions options, const std::string& script) {
  std::string error;
  if (!platform::openEditorWindow("roadshow studio", options.width, options.height, toolcommon::kMinScreenSide, error)) {
    std::fprintf(stderr, "roadshow-studio: %s; use --headless\n", error.c_str());
    return 1;
  }
  const platform::ScreenSize start = renderSize(platform::editorDrawableSize());
  options.width = start.width;
  options.height = start.height;
  if (!studio.start(options, error)) {
    std::fprintf(stderr, "roadshow-studio: %s\n", error.c_str());
    platform::closeEditorWindow();
    return 1;
  }

  AudioFeed feed;
  platform::AudioOut output;
  if (options.audio &&
      !output.start(kSampleRate, [&feed](float* out, std::size_t frames) { return feed.fill(out, frames); }, error)) {
    std::fprintf(stderr, "roadshow-studio: %s; playing silent\n", error.c_str());
  }

  WindowScript commands(script);
  int exitCode = 0;
  platform::ScreenSize pendingSize = start;
  Clock::time_point sizeSince = Clock::now(), last = Clock::now();
  // A script's `size` has the picture at once; the window follows when it can.
  studio.onSizeRequest([&](std::int32_t width, std::int32_t height) {
    platform::resizeEditorWindow(width, height);
    pendingSize = {width, height};
    sizeSince = Clock::now();
  });
  while (!studio.quitRequested()) {
    // The device's position is the clock: keys and commands act on what is heard now.
    if (output.isOpen() && studio.playing()) {
      const std::size_t heard = feed.heard(output.framesPlayed());
      studio.followDevice(heard);
      if (studio.audioFrame() != heard) feed.seek(studio.audioFrame());  // looped
    }
    const std::size_t before = studio.audioFrame();
    const bool wasPlaying = studio.playing();
    for (platform::EditorInput input; platform::nextEditorInput(input);) {
      if (input.kind == platform::EditorInput::Kind::kClose || input.key == "escape") {
        studio.runCommand("quit", error);
      } else if (input.kind == platform::EditorInput::Kind::kMouseMotion) {
        if (studio.freeCamera()) studio.moveCamera(0, 0, 0, input.dx, input.dy, false, 1e-9);
      } else if (!(studio.freeCamera() && isMoveKey(input.key))) {
        studio.key(studioKeyName(input));
        platform::captureEditorMouse(studio.freeCamera());
      }
    }
    const Clock::time_point now = Clock::now();
    const double dt = std::chrono::duration<double>(now - last).count();
    last = now;
    // What was heard goes to a `record` before the script can stop it.
    if (output.isOpen()) studio.keepPlayed(feed.takeRecorded());
    if (!commands.runDue(studio, now)) exitCode = 1;
    if (studio.freeCamera()) {
      auto held = [](char letter) { return platform::editorLetterHeld(letter) ? 1.0 : 0.0; };
      const double forward = held('w') - held('s'), right = held('d') - held('a'), up = held('e') - held('q');
      if (forward != 0 || right != 0 || up != 0)
        studio.moveCamera(forward, right, up, 0, 0, platform::editorShiftHeld(), std::max(dt, 1e-6));
    }

    if (output.isOpen()) {
      // A seek, play or pause moves the device to the picture; paused, it plays silence.
      if (studio.audioFrame() != before || studio.playing() != wasPlaying) feed.seek(studio.audioFrame());
      feed.set(studio.audioAt(feed.position()), studio.playing(), studio.recording());
    } else {
      studio.advance(dt);
    }

    const platform::ScreenSize size = renderSize(platform::editorDrawableSize());
    if (size.width != pendingSize.width || size.height != pendingSize.height) {
      pendingSize = size;
      sizeSince = now;
    }
    if ((size.width != studio.engine().width() || size.height != studio.engine().height()) &&
        std::chrono::duration<double>(now - sizeSince).count() >= kResizeSettleSeconds) {
      studio.resize(size.width, size.height);
    }
    studio.drawFrame();
    present(studio.engine());
  }
  output.stop();
  platform::closeEditorWindow();
  return exitCode;
}

}  // namespace studio
