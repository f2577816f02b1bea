// The studio: the show's engine and content as an editor. A transport placed in song
// seconds (the picture and the sound follow it), the HUD, hot reload of every source,
// the free camera and its key lines, all driven by key names, so a window and a
// script drive it the same way.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hud.h"
#include "live_content.h"
#include "song_render.h"
#include "tools/capture/capture.h"
#include "tools/capture/pass_timer.h"

namespace studio {

struct StudioOptions {
  SourceTree tree;
  std::int32_t width = 1280, height = 720;
  bool headless = true;
  bool audio = true;      // render the song in the background
  bool showHud = false;
  std::string keysFile;   // K appends the camera key lines here too
};

class SourceWatch;

class Studio {
 public:
  Studio();
  ~Studio();

  // Builds the engine (on a current context when not headless) and loads every source.
  bool start(const StudioOptions& options, std::string& error);

  // One script command; false with a message on a bad command. `quit` sets quitRequested.
  bool runCommand(const std::string& line, std::string& error);
  bool quitRequested() const { return quit_; }

  // A key by name ("space", "shift+left", "pageup", "k", "7", "enter", ...).
  bool key(const std::string& name);

  // Song time passes (wall time in a window, script time headless).
  void advance(double seconds);
  // In a window with a sound device, the device's position is the clock.
  void followDevice(std::size_t frame);
  // The song render that plays at `frame` (the device reads it); null before any.
  std::shared_ptr<SongAudio> audioAt(std::size_t frame) { return song_.playing(frame, kSwitchMarginFrames); }
  static constexpr std::size_t kSwitchMarginFrames = kSampleRate;  // a new render takes over a second ahead
  // Free-camera movement from held keys and the mouse (window only).
  void moveCamera(double forward, double right, double up, double yawPixels, double pitchPixels, bool fast,
                  double seconds);

  // Renders at a new size from the next frame on (the window was resized).
  void resize(std::int32_t width, std::int32_t height);
  // Where the `size` command goes besides the picture (the window, which then has that
  // size); headless only the picture changes.
  void onSizeRequest(std::function<void(std::int32_t, std::int32_t)> request) { sizeRequest_ = std::move(request); }

  // Draws the frame at the transport position, with the HUD, into the screen image.
  void drawFrame();
  bool screenshot(const std::string& path, std::string& error);

  // Checks the watched sources and reloads what changed.
  void pollSources();
  void reloadAll();

  // Transport.
  double seconds() const { return seconds_; }
  float beats() const;
  bool playing() const { return playing_; }
  std::size_t audioFrame() const;
  // Frames to hand the audio device from the transport position; never past what is
  // rendered (silence there, and the position waits for the render).
  std::size_t fillAudio(float* out, std::size_t frames);

  // A `record` is running; the frames a sound device played go to it (headless, the
  // studio's own fillAudio keeps them).
  bool recording() const { return !recordPath_.empty(); }
  void keepPlayed(const std::vector<float>& frames);

  const capture::Engine& engine() const { return engine_; }
  bool freeCamera() const { return freeCamera_; }

 private:
  void seekSeconds(double seconds);
  void seekBeat(double beat);
  void reloadShaders();
  void reloadTimeline();
  void reloadSong();
  void reloadFont();
  void toggleFreeCamera();
  void holdFreeCamera();
  void writeCameraKeys();
  void settleAudio();
  void applyLoopAndEnd();
  std::vector<HudLine> hudLines() const;

  StudioOptions options_;
  capture::Engine engine_;
  LivePrograms programs_;
  LiveTimeline timeline_;
  Hud hud_;
  SongRenderer song_;
  std::unique_ptr<capture::PassTimer> passTimer_;
  std::vector<capture::PassTime> passTimes_;  // of the last frame, while P shows them
  std::unique_ptr<SourceWatch> watch_;

  float beatsPerSecond_ = 124.0f / 60.0f;
  double seconds_ = 0.0;
  bool playing_ = false;
  std::optional<std::pair<double, double>> loop_;  // beats
  std::string typedBeat_;
  bool quit_ = false;

  bool showHud_ = false, showPasses_ = false, showTracks_ = false;
  std::vector<std::string> timelineErrors_, songErrors_, fontErrors_;
  std::string message_;

  bool freeCamera_ = false;
  int cameraSection_ = -1;
  LiveTimeline::Camera camera_;

  std::chrono::steady_clock::time_point lastFrame_{};
  double frameSeconds_ = 0.0, fps_ = 0.0;

  std::function<void(std::int32_t, std::int32_t)> sizeRequest_;
  std::vector<float> recorded_;  // frames played since `record` started
  std::string recordPath_;
};

}  // namespace studio
