/*
 * Ties the engine, the live shader programs and timeline, the song renderer and the HUD into one
 * editor state driven by keys and script commands. start brings up the engine, a pass timer and an
 * inotify watch, then reloads every source. Each drawFrame polls the watch, reloads only the kinds
 * of source that changed, renders at seconds_ and draws the HUD on top. Time is kept in seconds_,
 * and beats are derived from it through the tempo stored in the built-in song. While sound plays
 * headless, time moves only by the frames the song buffer actually hands out.
 */
#include "studio.h"

#include <epoxy/gl.h>
#include <sndfile.h>
#include <stb/stb_image_write.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "content/builtin_song.h"
#include "patch_compiler.h"
#include "render/passes.h"
#include "render/programs.h"
#include "song_compiler.h"
#include "timeline/frame_driver.h"
#include "timeline/transform.h"
#include "tools/common/read_file.h"
#include "tools/common/screen_size.h"

namespace studio {
namespace {

constexpr double kFps = 60.0;  // the state advances through frames at this rate, as the capture tool's
constexpr int kBeatsPerBar = 4;
constexpr int kGeneratorPrograms = 7;  // programs 0-6 fill the static textures
constexpr double kCameraStep = 0.5;     // units per scripted key press
constexpr double kCameraSpeed = 5.0;    // units per second while a key is held
constexpr double kFastFactor = 5.0;     // with Shift
constexpr double kLookRadiansPerPixel = 0.004;
// Indexed by the pass-list set of the current section in hudLines; set 0 reads A.
constexpr const char* kSetNames = "ABCDEFG";
constexpr std::size_t kPassesListed = 12;  // the slowest passes of the frame, in the HUD

// Formats a value with a fixed count of decimals; for example, fixed(2.5, 3) gives "2.500".
std::string fixed(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

}  // namespace

// inotify on the source folders; tells which kinds of source changed.
class SourceWatch {
 public:
  struct Changes {
    bool shaders = false, timeline = false, song = false, font = false;
    bool any() const { return shaders || timeline || song || font; }
  };

  // If inotify cannot be opened, fd_ stays -1 and poll reports no changes. Otherwise the shaders
  // folder, each subfolder found now, the content folder and the font folder are watched.
  explicit SourceWatch(const SourceTree& tree) : tree_(tree) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return;
    addFolder(tree.shaders());
    std::error_code ec;
    // A shaders folder that cannot be walked sets ec instead of throwing, and no subfolders are
    // added.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.shaders(), ec))
      if (entry.is_directory()) addFolder(entry.path());
    addFolder(tree.root / "content");
    addFolder(tree.fontGlyphs().parent_path());
  }
  ~SourceWatch() {
    if (fd_ >= 0) close(fd_);
  }

  // Drains every pending event with non-blocking reads until read returns nothing, so edits that
  // piled up since the last frame fold into one set of flags.
  Changes poll() {
    Changes changes;
    if (fd_ < 0) return changes;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        // folders_ maps the watch descriptor back to its folder; the event's name, when present,
        // is the file within it.
        const std::filesystem::path folder = folders_[e->wd];
        const std::string name = e->len > 0 ? e->name : "";
        const std::filesystem::path path = folder / name;
        // The timeline, song and patch files and the font folder are tested first, so only the
        // remaining paths under shaders/ count as shader changes.
        if (path == tree_.timeline()) changes.timeline = true;
        else if (path == tree_.song() || path == tree_.patch()) changes.song = true;
        else if (folder == tree_.fontGlyphs().parent_path()) changes.font = true;
        else if (path.string().rfind(tree_.shaders().string(), 0) == 0) changes.shaders = true;
        // Each record is the fixed header plus len bytes of padded name, so this steps to the next
        // event in the buffer.
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    return changes;
  }

 private:
  void addFolder(const std::filesystem::path& folder) {
    // Close-after-write, move-in, create and delete cover both editors that save in place and
    // editors that write a temporary file and rename it.
    const int wd = inotify_add_watch(fd_, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE);
    if (wd >= 0) folders_[wd] = folder;
  }

  SourceTree tree_;
  int fd_ = -1;
  std::map<int, std::filesystem::path> folders_;
};

Studio::Studio() = default;
// Detaches the pass observer, which may still point at the passTimer_ owned by this object.
Studio::~Studio() { render::setPassObserver(nullptr); }

bool Studio::start(const StudioOptions& options, std::string& error) {
  options_ = options;
  showHud_ = options.showHud;
  float tempo = 0.0f;
  // The first four bytes of the built-in song hold the tempo as a float in beats per minute; for
  // example, 120 gives 2 beats per second.
  std::memcpy(&tempo, kSongData, sizeof tempo);
  beatsPerSecond_ = tempo / 60.0f;
  // Headless mode creates its own context; with a window, the context already current is used.
  const bool started = options.headless ? engine_.start(options.width, options.height, error)
                                        : engine_.startOnCurrentContext(options.width, options.height, error);
  if (!started) return false;
  passTimer_ = std::make_unique<capture::PassTimer>();
  watch_ = std::make_unique<SourceWatch>(options.tree);
  reloadAll();
  lastFrame_ = std::chrono::steady_clock::now();
  return true;
}

void Studio::reloadAll() {
  // The font is loaded before the shaders, the same order as pollSources, where a font change also
  // rebuilds the shaders.
  reloadFont();
  reloadShaders();
  reloadTimeline();
  if (options_.audio) reloadSong();
}

void Studio::pollSources() {
  if (!watch_) return;
  const SourceWatch::Changes changes = watch_->poll();
  if (changes.font) reloadFont();
  // A font change rebuilds the shaders as well, since the program reload also reports font faults.
  if (changes.shaders || changes.font) reloadShaders();
  if (changes.timeline) reloadTimeline();
  if (changes.song && options_.audio) reloadSong();
}

void Studio::reloadFont() {
  // The list is cleared first so a repaired font drops its old message; on a read failure the HUD
  // keeps the font it had.
  fontErrors_.clear();
  std::string text, error;
  if (!toolcommon::readFile(options_.tree.fontGlyphs(), text)) {
    fontErrors_.push_back(options_.tree.fontGlyphs().string() + ": cannot read");
    return;
  }
  if (!hud_.setFont(text, options_.tree.fontGlyphs().string(), error)) fontErrors_.push_back(error);
}

void Studio::reloadShaders() {
  const std::vector<int> rebuilt = programs_.reload(options_.tree);
  // Empty means nothing compiled anew, so the engine is not rewound and the message is left as it
  // was.
  if (rebuilt.empty()) return;
  // New programs hold none of the uniforms earlier frames left in them: replay from the
  // warm-up, and run the warm-up again when a texture generator changed.
  const bool generators = std::any_of(rebuilt.begin(), rebuilt.end(), [](int p) { return p < kGeneratorPrograms; });
  if (generators) {
    // The warm-up render changes the shared frame state, so that state is saved around the call
    // and put back afterwards.
    const timeline::FrameState kept = timeline::frameState();
    timeline::renderFrame(0.0f, 0.0f, engine_.width(), engine_.height(), 0.0f, true);
    timeline::frameState() = kept;
  }
  engine_.rewind();
  message_ = "rebuilt " + std::to_string(rebuilt.size()) + " programs";
}

void Studio::reloadTimeline() {
  timelineErrors_.clear();
  // On failure the old tables stay in use and nothing is rewound; on success the free camera is
  // held again on the new tables.
  if (!timeline_.reload(options_.tree, timelineErrors_)) return;
  if (freeCamera_) holdFreeCamera();
  engine_.rewind();
}

void Studio::reloadSong() {
  songErrors_.clear();
  std::string songText, patchText;
  if (!toolcommon::readFile(options_.tree.song(), songText)) songErrors_.push_back(options_.tree.song().string() + ": cannot read");
  if (!toolcommon::readFile(options_.tree.patch(), patchText)) songErrors_.push_back(options_.tree.patch().string() + ": cannot read");
  // Both files are tried before returning, so each unreadable one gets its own line.
  if (!songErrors_.empty()) return;
  const songc::CompileResult song = songc::compileSong(songText, options_.tree.song().string());
  // The embedded sample records follow the built-in patch's constants.
  const std::span<const std::uint16_t> records(kPatchData + kPatchEndOfConstants, kPatchWordCount - kPatchEndOfConstants);
  // The records are the words of kPatchData after kPatchEndOfConstants; for example, with 100
  // words and the constants ending at 60, they are the last 40 words.
  const patchc::CompileResult patch = patchc::compilePatch(patchText, options_.tree.patch().string(), records);
  songErrors_.insert(songErrors_.end(), song.errors.begin(), song.errors.end());
  songErrors_.insert(songErrors_.end(), patch.errors.begin(), patch.errors.end());
  // Both sources are compiled even when one fails, so all errors show together. A new render
  // starts only when both succeed, and otherwise the playing song is left untouched.
  if (!song.ok || !patch.ok) return;
  song_.start(song.data, patch.patch.words, patch.patch.firstConstantWord, patch.patch.firstStereoConstantWord,
              patch.patch.endOfConstants);
}

float Studio::beats() const { return static_cast<float>(seconds_) * beatsPerSecond_; }

// Rounds to the nearest sample; for example, 1.5 s gives frame 66150.
std::size_t Studio::audioFrame() const { return static_cast<std::size_t>(std::llround(seconds_ * kSampleRate)); }

// Clamped only below; the upper bound is applied by seekBeat and applyLoopAndEnd.
void Studio::seekSeconds(double seconds) { seconds_ = std::max(0.0, seconds); }

void Studio::seekBeat(double beat) {
  const double end = timeline::sections().back().endBeat;
  // The beat is kept just below the last section's end and then turned into seconds; for example,
  // with an end of 64, a seek to 100 lands at the largest double below 64.
  seekSeconds(std::clamp(beat, 0.0, std::nextafter(end, 0.0)) / static_cast<double>(beatsPerSecond_));
}

// Headless time only moves over rendered sound, so a script hears what a window would.
void Studio::settleAudio() {
  if (!options_.audio) return;
  // While a newer render waits, the wait includes the margin, so the playing() call below can swap
  // it in at this position.
  song_.waitFor(audioFrame() + (song_.switchPending() ? kSwitchMarginFrames : 0));
  // Called only for its swap; the buffer it returns is not needed here.
  song_.playing(audioFrame(), kSwitchMarginFrames);
}

void Studio::advance(double seconds) {
  if (!playing_ || seconds <= 0.0) return;
  if (options_.headless && options_.audio) {
    // Played frames are taken from the song as they pass, like a device would.
    std::vector<float> scratch(2 * static_cast<std::size_t>(std::llround(seconds * kSampleRate)));
    fillAudio(scratch.data(), scratch.size() / 2);
  } else {
    seconds_ += seconds;
  }
  applyLoopAndEnd();
}

void Studio::followDevice(std::size_t frame) {
  if (!playing_) return;
  // Time is set from the frame count rather than added to, so it cannot drift from it.
  seconds_ = static_cast<double>(frame) / kSampleRate;
  applyLoopAndEnd();
}

void Studio::applyLoopAndEnd() {
  const double end = timeline::sections().back().endBeat;
  // Past the loop end, time wraps back by the loop length; for example, with a loop of 16 to 32 at
  // beat 35, time goes to 16 + fmod(19, 16) = 19.
  if (loop_ && beats() >= loop_->second) seekBeat(loop_->first + std::fmod(beats() - loop_->first, loop_->second - loop_->first));
  // At or past the last section's end, time is pinned just below the end and playing stops.
  if (beats() >= end) {
    seekBeat(end);
    playing_ = false;
  }
}

std::size_t Studio::fillAudio(float* out, std::size_t frames) {
  // The output is zeroed first, so a pause or frames not yet rendered come out as silence; the
  // return value counts only real frames.
  std::fill(out, out + 2 * frames, 0.0f);
  if (!playing_) return 0;
  std::size_t position = audioFrame();
  // Headless mode blocks until the frames it needs are rendered; with a window, the missing frames
  // stay silent instead.
  if (options_.headless) song_.waitFor(position + frames + (song_.switchPending() ? kSwitchMarginFrames : 0));
  const std::shared_ptr<SongAudio> audio = song_.playing(position, kSwitchMarginFrames);
  std::size_t played = 0;
  if (audio) {
    const std::size_t rendered = audio->rendered.load(std::memory_order_acquire);
    // Only frames below rendered are copied; for example, at position 1000 with 1500 rendered and
    // 1024 asked, 500 frames play and the rest stay zero.
    played = position < rendered ? std::min(frames, rendered - position) : 0;
    std::copy(audio->frames.begin() + 2 * static_cast<std::ptrdiff_t>(position),
              audio->frames.begin() + 2 * static_cast<std::ptrdiff_t>(position + played), out);
  }
  if (!recordPath_.empty()) recorded_.insert(recorded_.end(), out, out + 2 * played);
  // Time advances by what was played, so when the render lags, the picture holds instead of
  // running ahead of the sound.
  seconds_ = static_cast<double>(position + played) / kSampleRate;
  return played;
}

void Studio::resize(std::int32_t width, std::int32_t height) {
  engine_.resize(width, height);
  message_ = "rendering at " + std::to_string(width) + "x" + std::to_string(height);
}

void Studio::keepPlayed(const std::vector<float>& frames) {
  // Appends frames only while a record path is set.
  if (recording()) recorded_.insert(recorded_.end(), frames.begin(), frames.end());
}

void Studio::drawFrame() {
  // Sources are polled first so an edit shows in this very frame; headless mode then waits until
  // sound covers the current time.
  pollSources();
  if (options_.headless) settleAudio();
  // A held camera belongs to one section; when time crosses into another section, it is held again
  // there.
  if (freeCamera_ && timeline::findSection(beats()).section != cameraSection_) holdFreeCamera();
  const auto start = std::chrono::steady_clock::now();
  // The timer observes passes only while the pass list is shown, and it is detached right after
  // the frame.
  render::setPassObserver(showPasses_ ? passTimer_.get() : nullptr);
  engine_.drawFrameAt(seconds_, kFps, beatsPerSecond_);
  render::setPassObserver(nullptr);
  passTimes_ = passTimer_->collect();
  const auto end = std::chrono::steady_clock::now();
  frameSeconds_ = std::chrono::duration<double>(end - start).count();
  // fps_ uses the whole interval between frames, while frameSeconds_ measures only the render and
  // HUD.
  const double interval = std::chrono::duration<double>(end - lastFrame_).count();
  fps_ = interval > 0 ? 1.0 / interval : 0.0;
  lastFrame_ = end;
  if (showHud_) {
    glBindFramebuffer(GL_FRAMEBUFFER, engine_.screenFramebuffer());
    hud_.draw(hudLines(), engine_.width(), engine_.height());
  }
  // Waits for the GPU, so the frame timing and a following readScreen see a finished frame.
  glFinish();
}

std::vector<HudLine> Studio::hudLines() const {
  std::vector<HudLine> lines;
  // Shown a hair later, so that a seek to a whole beat (which lands within a float step
  // below it) reads as that beat.
  const double b = static_cast<double>(beats()) + 1e-4;
  const timeline::SectionTime at = timeline::findSection(beats());
  // Pass entries are grouped kPassListStride to a set, with entry 1 the first of set A; if the
  // stride were 100, entry 201 would give set C.
  const int list = at.section >= 0 ? (timeline::sections()[static_cast<std::size_t>(at.section)].firstPassEntry - 1) / render::kPassListStride : 0;
  // Bars and beats count from 1; for example, b = 9.5 reads BAR 3 BEAT 2.50.
  lines.push_back({"SECTION " + std::to_string(at.section) + "  SET " + std::string(1, kSetNames[list]) + "  BAR " +
                   std::to_string(static_cast<int>(b) / kBeatsPerBar + 1) + "  BEAT " +
                   fixed(std::fmod(b, kBeatsPerBar) + 1.0, 2) + "  (" + fixed(b, 2) + ")  " +
                   fixed(seconds_, 3) + " S"});
  lines.push_back({"FRAME " + fixed(frameSeconds_ * 1000.0, 1) + " MS  " + fixed(fps_, 1) + " FPS  " +
                   (playing_ ? "PLAYING" : "PAUSED") + (loop_ ? "  LOOP" : "") + (freeCamera_ ? "  FREE CAMERA" : "")});
  if (!typedBeat_.empty()) lines.push_back({"GO TO BEAT " + typedBeat_});
  if (!message_.empty()) lines.push_back({message_});
  // Errors come before the long lists, so they stay on screen; a faulty font source,
  // reported by the HUD's font and by the atlas it fills, shows once.
  std::set<std::string> shown;
  for (const std::string& e : programs_.errors())
    if (shown.insert(e).second) lines.push_back({e, true});
  for (const auto* list : {&timelineErrors_, &songErrors_, &fontErrors_})
    for (const std::string& e : *list)
      if (shown.insert(e).second) lines.push_back({e, true});
  if (showTracks_ && at.section >= 0) {
    const timeline::Section& s = timeline::sections()[static_cast<std::size_t>(at.section)];
    // Each name is padded to 22 columns and followed by the section's current track values from
    // the frame state, one per component.
    for (int j = 0; j < s.trackCount; ++j) {
      const timeline::ParamTrack& track = timeline::paramTracks()[static_cast<std::size_t>(s.firstTrack + j)];
      std::string text = std::string(render::textOf(track.name)) + " ";
      text.resize(std::max<std::size_t>(text.size(), 22), ' ');
      for (int c = 0; c < track.components; ++c)
        text += " " + fixed(timeline::frameState().trackValues[static_cast<std::size_t>(j)][static_cast<std::size_t>(c)], 3);
      lines.push_back({text});
    }
  }
  if (showPasses_) {
    double total = 0.0;
    // A copy is sorted so the total covers all passes; the stable sort keeps pass order among
    // equal times, and at most kPassesListed are listed.
    std::vector<capture::PassTime> slowest = passTimes_;
    for (const capture::PassTime& p : slowest) total += p.ms;
    lines.push_back({"GPU " + fixed(total, 2) + " MS IN " + std::to_string(slowest.size()) + " PASSES"});
    std::stable_sort(slowest.begin(), slowest.end(), [](const auto& a, const auto& b) { return a.ms > b.ms; });
    for (std::size_t i = 0; i < slowest.size() && i < kPassesListed; ++i)
      lines.push_back({"PASS " + std::to_string(slowest[i].pass) + "  PROGRAM " +
                       std::to_string(render::kPassTable[static_cast<std::size_t>(slowest[i].pass)].program) + "  " +
                       fixed(slowest[i].ms, 2) + " MS"});
  }
  return lines;
}

bool Studio::screenshot(const std::string& path, std::string& error) {
  // The frame is drawn again so the file shows the current state, with the HUD if it is shown.
  drawFrame();
  const std::vector<std::uint8_t> pixels = engine_.readScreen();
  // Four bytes per pixel, so each row is width times 4 bytes.
  if (stbi_write_png(path.c_str(), engine_.width(), engine_.height(), 4, pixels.data(), engine_.width() * 4) == 0) {
    error = path + ": cannot write the screenshot";
    return false;
  }
  return true;
}

void Studio::toggleFreeCamera() {
  freeCamera_ = !freeCamera_;
  // Leaving the free camera restores the compiled tracks and replays from the warm-up.
  if (!freeCamera_) {
    timeline_.clearCamera();
    cameraSection_ = -1;
    engine_.rewind();
    return;
  }
  const timeline::SectionTime at = timeline::findSection(beats());
  // Starts from where the tracks put the camera at this moment, so turning the free camera on does
  // not jump the view.
  camera_ = cameraOfSection(at.section, at.local);
  holdFreeCamera();
}

void Studio::holdFreeCamera() {
  // The section is remembered so drawFrame can notice when time leaves it.
  cameraSection_ = timeline::findSection(beats()).section;
  timeline_.holdCamera(cameraSection_, camera_);
  engine_.rewind();
}

void Studio::moveCamera(double forward, double right, double up, double yawPixels, double pitchPixels, bool fast,
                        double seconds) {
  if (!freeCamera_) return;
  // A press with seconds of 0 moves a fixed step; a held key moves by speed times time. For
  // example, 0.1 s held with Shift moves 5 × 0.1 × 5 = 2.5 units.
  const double distance = (seconds > 0 ? kCameraSpeed * seconds : kCameraStep) * (fast ? kFastFactor : 1.0);
  // Each pixel turns 0.004 radians, so 100 pixels of yaw add 0.4 radians to the second angle.
  camera_.angles[1] += static_cast<float>(yawPixels * kLookRadiansPerPixel);
  camera_.angles[0] -= static_cast<float>(pitchPixels * kLookRadiansPerPixel);
  // The camera's axes are the columns of its rotation, as the frame driver builds it.
  const timeline::Mat3 r = timeline::upper3x3(timeline::mat4Mul(
      timeline::mat4Mul(timeline::rotationZ(camera_.angles[2]), timeline::rotationX(camera_.angles[0])),
      timeline::rotationY(camera_.angles[1])));
  for (std::size_t i = 0; i < 3; ++i) {
    // r[0..2], r[3..5] and r[6..8] serve as the right, up and forward axes, each scaled by its
    // input and the distance.
    camera_.origin[i] += static_cast<float>(distance * (right * r[i] + up * r[3 + i] + forward * r[6 + i]));
  }
  holdFreeCamera();
}

void Studio::writeCameraKeys() {
  const timeline::SectionTime at = timeline::findSection(beats());
  // Outside the free camera, the keys record the camera that the tracks give at this beat.
  const LiveTimeline::Camera camera = freeCamera_ ? camera_ : cameraOfSection(at.section, at.local);
  const std::string lines = cameraKeyLines(at.section, at.local, camera);
  std::fputs(lines.c_str(), stdout);
  std::fflush(stdout);
  if (!options_.keysFile.empty()) {
    // The file is opened in append mode for each write, so repeated presses add key lines one
    // after another.
    std::ofstream(options_.keysFile, std::ios::app) << lines;
    message_ = "camera keys appended to " + options_.keysFile;
  } else {
    message_ = "camera keys printed";
  }
}

bool Studio::key(const std::string& name) {
  // A "shift+" prefix is stripped and remembered, so "shift+left" steps a whole bar.
  const bool shift = name.rfind("shift+", 0) == 0;
  const std::string k = shift ? name.substr(6) : name;
  const timeline::SectionTime at = timeline::findSection(beats());
  const auto& table = timeline::sections();
  // Left and right first round to the nearest whole beat, then step one beat, or one bar with
  // Shift; for example, right at beat 7.6 lands on 9.
  if (k == "space") playing_ = !playing_;
  else if (k == "left" || k == "right") seekBeat(std::floor(beats() + 0.5) + (k == "left" ? -1 : 1) * (shift ? kBeatsPerBar : 1));
  else if (k == "pageup") {
    // Within the first quarter beat of a section, pageup goes to the previous section's start, and
    // otherwise to this one's start; when no section is found (section -1), it goes to the last
    // section.
    const int s = std::max(0, at.section - (at.section >= 0 && at.local < 0.25f ? 1 : 0));
    seekBeat(table[static_cast<std::size_t>(at.section < 0 ? timeline::kSectionCount - 1 : s)].startBeat);
  } else if (k == "pagedown") {
    // Does nothing in the last section or when no section is found.
    if (at.section >= 0 && at.section + 1 < timeline::kSectionCount) seekBeat(table[static_cast<std::size_t>(at.section + 1)].startBeat);
  } else if (k == "home") seekBeat(0.0);
  else if (k == "l") {
    // Toggles: an existing loop is removed, and otherwise the current section's start and end
    // become the loop.
    if (loop_) loop_.reset();
    else if (at.section >= 0) loop_ = {{table[static_cast<std::size_t>(at.section)].startBeat, table[static_cast<std::size_t>(at.section)].endBeat}};
  } else if (k.size() == 1 && (std::isdigit(static_cast<unsigned char>(k[0])) || k == ".")) typedBeat_ += k;
  else if (k == "backspace") { if (!typedBeat_.empty()) typedBeat_.pop_back(); }
  else if (k == "enter") {
    // The typed text must parse as a whole; "12." seeks to 12, while "1.2.3" is rejected. Either
    // way the text is cleared.
    char* end = nullptr;
    const double beat = std::strtod(typedBeat_.c_str(), &end);
    if (!typedBeat_.empty() && end == typedBeat_.c_str() + typedBeat_.size()) seekBeat(beat);
    typedBeat_.clear();
  } else if (k == "escape") typedBeat_.clear();
  else if (k == "h") showHud_ = !showHud_;
  else if (k == "p") showPasses_ = !showPasses_;
  else if (k == "t") showTracks_ = !showTracks_;
  else if (k == "r") reloadAll();
  else if (k == "f") toggleFreeCamera();
  else if (k == "k") writeCameraKeys();
  else if (k == "w" || k == "s") moveCamera(k == "w" ? 1 : -1, 0, 0, 0, 0, shift, 0);
  else if (k == "a" || k == "d") moveCamera(0, k == "d" ? 1 : -1, 0, 0, 0, shift, 0);
  else if (k == "q" || k == "e") moveCamera(0, 0, k == "e" ? 1 : -1, 0, 0, shift, 0);
  else return false;
  // Each recognized key returns true; an unknown one returns false, which runCommand reports.
  return true;
}

bool Studio::runCommand(const std::string& line, std::string& error) {
  std::istringstream words(line);
  std::string command;
  // Blank lines and lines whose first word starts with '#' count as successful commands.
  if (!(words >> command) || command[0] == '#') return true;
  std::string argument;
  // The rest of the line, without its leading blanks, is the argument, so a file name may hold
  // spaces.
  std::getline(words >> std::ws, argument);
  auto number = [&](double& value) {
    char* end = nullptr;
    value = std::strtod(argument.c_str(), &end);
    // The whole argument must parse and be finite; for example, "1e999" overflows to infinity and
    // is rejected.
    if (argument.empty() || end != argument.c_str() + argument.size() || !std::isfinite(value)) {
      error = "'" + command + "' needs a number, not '" + argument + "'";
      return false;
    }
    return true;
  };
  double value = 0.0;
  if (command == "seek") {
    if (!number(value)) return false;
    seekBeat(value);
  } else if (command == "play") {
    playing_ = true;
  } else if (command == "pause") {
    playing_ = false;
  } else if (command == "wait") {
    if (!number(value) || value < 0) {
      // A non-number keeps the number check's message; only a negative number gets this one.
      if (error.empty()) error = "'wait' needs seconds of zero or more";
      return false;
    }
    // Sources are polled and, headless, the sound is settled before time moves, so the wait passes
    // over rendered sound.
    pollSources();
    if (options_.headless) settleAudio();
    advance(value);
  } else if (command == "ready") {
    // Blocks until the sound is rendered a second past the picture, so that a script's
    // `play` is heard at once even on a slow machine.
    if (options_.audio) {
      song_.waitFor(audioFrame() + kSwitchMarginFrames);
      song_.playing(audioFrame(), kSwitchMarginFrames);
    }
  } else if (command == "reload") {
    reloadAll();
  } else if (command == "screenshot") {
    if (argument.empty()) {
      error = "'screenshot' needs a file name";
      return false;
    }
    return screenshot(argument, error);
  } else if (command == "size") {
    std::int32_t width = 0, height = 0;
    if (!toolcommon::parseScreenSize(argument, width, height)) {
      error = "'size' needs " + toolcommon::screenSizeRule() + ", not '" + argument + "'";
      return false;
    }
    resize(width, height);
    // The optional callback lets whoever set it follow the new size.
    if (sizeRequest_) sizeRequest_(width, height);
  } else if (command == "key") {
    if (!key(argument)) {
      error = "unknown key '" + argument + "'";
      return false;
    }
  } else if (command == "record") {
    // record PATH starts keeping the sound played from here; "record stop" writes it.
    if (argument == "stop") {
      if (!recording()) {
        error = "'record stop' with no record running";
        return false;
      }
      // Written as 32-bit float WAV, stereo at kSampleRate, with recorded_.size() / 2 frames.
      SF_INFO info{};
      info.samplerate = kSampleRate;
      info.channels = 2;
      info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
      SNDFILE* file = sf_open(recordPath_.c_str(), SFM_WRITE, &info);
      if (file == nullptr) {
        error = recordPath_ + ": cannot write";
        return false;
      }
      sf_writef_float(file, recorded_.data(), static_cast<sf_count_t>(recorded_.size() / 2));
      sf_close(file);
      recorded_.clear();
      recordPath_.clear();
    } else {
      // A new record discards anything kept so far, including an earlier record that was never
      // stopped.
      recordPath_ = argument;
      recorded_.clear();
    }
  } else if (command == "status") {
    // One line a test can read: where the picture and the sound are.
    const timeline::SectionTime at = timeline::findSection(beats());
    // Flushed at once so a test reading the pipe sees the line before the next command runs.
    std::printf("beat %.6f seconds %.9f audio-frame %zu section %d playing %d size %dx%d\n",
                static_cast<double>(beats()), seconds_, audioFrame(), at.section, playing_ ? 1 : 0, engine_.width(),
                engine_.height());
    std::fflush(stdout);
  } else if (command == "errors") {
    // What the HUD shows in red, one "error LINE" each, then "errors end".
    for (const HudLine& l : hudLines())
      if (l.error) std::printf("error %s\n", l.text.c_str());
    std::printf("errors end\n");
    std::fflush(stdout);
  } else if (command == "quit") {
    // runScript checks quitRequested before reading each line, so no further command runs.
    quit_ = true;
  } else {
    error = "unknown command '" + command + "'";
    return false;
  }
  return true;
}

}  // namespace studio
