#include "tools/capture/video.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "engine/builtin_synth.h"
#include "synth/synth.h"
#include "tools/capture/capture.h"
#include "tools/common/wav_file.h"

extern char** environ;

namespace capture {
namespace {

constexpr int kSampleRate = wav::kSampleRate;
// ffmpeg reads the soundtrack as raw float stereo on this descriptor, the frames on stdin.
constexpr int kAudioDescriptor = 3;

// A pipe end safe to hand to the child: above the descriptors the child's own are
// dup'ed onto, and closed on exec unless dup'ed.
int highDescriptor(int fd) {
  const int high = fcntl(fd, F_DUPFD_CLOEXEC, 10);
  close(fd);
  return high;
}

bool makePipe(int& readEnd, int& writeEnd) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  readEnd = highDescriptor(fds[0]);
  writeEnd = highDescriptor(fds[1]);
  return readEnd >= 0 && writeEnd >= 0;
}

// Writes everything or says why not (a closed pipe is EPIPE: SIGPIPE is ignored).
bool writeAll(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// How a child ended, in words.
std::string describeExit(int status) {
  if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

// ffmpeg as a child with an argument vector (no shell): frames on stdin, the soundtrack
// on descriptor 3. Its own messages go straight to our stderr.
class FfmpegPipe {
 public:
  ~FfmpegPipe() {
    closeInputs();
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }

  bool start(const std::vector<std::string>& args, std::string& error) {
    int videoRead = -1, audioRead = -1;
    if (!makePipe(videoRead, video_) || !makePipe(audioRead, audio_)) {
      error = "cannot create the pipes to ffmpeg";
      return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, videoRead, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, audioRead, kAudioDescriptor);
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(videoRead);
    close(audioRead);
    if (rc != 0) {
      pid_ = 0;
      error = "cannot run ffmpeg (is it installed?)";
      return false;
    }
    return true;
  }

  int videoInput() const { return video_; }
  int audioInput() const { return audio_; }
  // The end of an input: ffmpeg sees end of file there.
  void closeVideo() { closeDescriptor(video_); }
  void closeAudio() { closeDescriptor(audio_); }

  // Closes the inputs and waits; the status as waitpid gives it.
  int finish() {
    closeInputs();
    int status = 0;
    const pid_t pid = pid_;
    pid_ = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
    return status;
  }

 private:
  static void closeDescriptor(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  void closeInputs() {
    closeDescriptor(video_);
    closeDescriptor(audio_);
  }

  pid_t pid_ = 0;
  int video_ = -1;
  int audio_ = -1;
};

std::vector<std::string> encodeArguments(const std::string& size, const std::string& rate, const std::string& out) {
  // Paths go in with the file: prefix so that no name is read as an option or protocol.
  return {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
          "-f", "rawvideo", "-pix_fmt", "rgba", "-s", size, "-r", rate, "-i", "pipe:0",
          "-f", "f32le", "-ar", std::to_string(kSampleRate), "-ac", "2", "-i", "pipe:" + std::to_string(kAudioDescriptor),
          "-map", "0:v", "-map", "1:a", "-c:v", "libx264", "-preset", "medium", "-crf", "18", "-pix_fmt", "yuv420p",
          "-c:a", "aac", "-b:a", "192k", "-shortest", "file:" + out};
}

// On a terminal one line redrawn in place; elsewhere (a log) a line per tenth.
void showProgress(std::size_t done, std::size_t total, std::chrono::steady_clock::time_point start) {
  const bool terminal = isatty(STDERR_FILENO) != 0;
  const std::size_t tenth = std::max<std::size_t>(total / 10, 1);
  if (!terminal && done % tenth != 0 && done != total) return;
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double fraction = static_cast<double>(done) / static_cast<double>(total);
  const double left = fraction > 0.0 ? elapsed * (1.0 - fraction) / fraction : 0.0;
  const int filled = static_cast<int>(fraction * 40.0);
  std::fprintf(stderr, "%s[%-40.*s] %5.1f%%  frame %zu/%zu  %.0f s left   %s", terminal ? "\r" : "", filled,
               "========================================", 100.0 * fraction, done, total, left,
               terminal && done != total ? "" : "\n");
}

// Beside the output, with its extension (which tells ffmpeg the format): ffmpeg writes
// here, and only a complete video is renamed to the output.
std::filesystem::path workingName(const std::filesystem::path& out, const char* purpose) {
  return out.parent_path() / ("." + out.stem().string() + "." + purpose + out.extension().string());
}

}  // namespace

bool checkVideoOutput(const std::string& path, std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path out(path);
  if (fs::is_directory(out, ec)) {
    error = "--video needs a file name, and '" + path + "' is a folder";
    return false;
  }
  const fs::path folder = out.has_parent_path() ? out.parent_path() : fs::path(".");
  if (!fs::is_directory(folder, ec) || access(folder.c_str(), W_OK | X_OK) != 0) {
    error = "cannot write the video into folder '" + folder.string() + "'";
    return false;
  }
  // One black frame and a second of silence through the same encoders and muxer: an
  // unknown extension or a missing encoder shows now, not after the soundtrack render.
  signal(SIGPIPE, SIG_IGN);
  const fs::path trialPath = workingName(out, "check");
  FfmpegPipe trial;
  if (!trial.start(encodeArguments("64x64", "1", trialPath.string()), error)) return false;
  const std::vector<std::uint8_t> frame(64 * 64 * 4, 0);
  const std::vector<float> silence(2 * kSampleRate, 0.0f);
  std::thread audio([&] {
    writeAll(trial.audioInput(), silence.data(), silence.size() * sizeof(float));
    trial.closeAudio();
  });
  writeAll(trial.videoInput(), frame.data(), frame.size());
  trial.closeVideo();
  audio.join();
  const int status = trial.finish();
  fs::remove(trialPath, ec);
  if (status != 0) {
    error = "ffmpeg cannot write '" + path + "' (" + describeExit(status) + ", its message is above)";
    return false;
  }
  return true;
}

bool renderSoundtrack(std::size_t firstFrame, std::size_t frameCount, std::vector<float>& frames, std::string& error) {
  synth::resetSynth();
  const engine::SampleBankFile bank = engine::readSampleBank();
  if (bank.bytes.empty()) std::fprintf(stderr, "roadshow-capture: %s\n", bank.missing.c_str());
  synth::initSynth(engine::builtinSynthSetup(bank.bytes));
  const std::size_t end = std::min(firstFrame + frameCount, synth::songFrameCount());
  while (synth::renderedFrames() < end && !synth::isRenderFinished()) {
    if (synth::renderSteps(1024) == 0) break;
  }
  if (synth::renderedFrames() < end) {
    error = "the soundtrack could not be rendered";
    return false;
  }
  const float* song = synth::songBuffer();
  frames.assign(song + 2 * firstFrame, song + 2 * end);
  frames.resize(2 * frameCount, 0.0f);  // past the song's end: silence
  return true;
}

bool renderVideo(Engine& engine, const VideoRequest& request, std::string& error) {
  const double bps = static_cast<double>(request.beatsPerSecond);
  const auto firstFrame = static_cast<long long>(std::ceil(request.fromBeat / bps * request.fps));
  const auto endFrame = static_cast<long long>(std::ceil(request.toBeat / bps * request.fps));
  const auto frameCount = static_cast<std::size_t>(std::max(0LL, endFrame - firstFrame));
  if (frameCount == 0) {
    error = "the requested stretch holds no frame";
    return false;
  }
  const double startSeconds = static_cast<double>(firstFrame) / request.fps;
  const double durationSeconds = static_cast<double>(frameCount) / request.fps;

  std::fprintf(stderr, "rendering the soundtrack of %.2f s...\n", durationSeconds);
  std::vector<float> audio;
  const auto audioFirst = static_cast<std::size_t>(std::llround(startSeconds * synth::kSampleRate));
  const auto audioCount = static_cast<std::size_t>(std::llround(durationSeconds * synth::kSampleRate));
  if (!renderSoundtrack(audioFirst, audioCount, audio, error)) return false;

  char rate[32];
  std::snprintf(rate, sizeof rate, "%.6g", request.fps);
  const std::string size = std::to_string(engine.width()) + "x" + std::to_string(engine.height());
  const std::filesystem::path partial = workingName(request.path, "partial");
  signal(SIGPIPE, SIG_IGN);
  FfmpegPipe ffmpeg;
  if (!ffmpeg.start(encodeArguments(size, rate, partial.string()), error)) return false;
  // The soundtrack goes in on its own thread: ffmpeg reads its two inputs in step.
  bool audioWritten = false;
  std::thread soundtrack([&] {
    audioWritten = writeAll(ffmpeg.audioInput(), audio.data(), audio.size() * sizeof(float));
    ffmpeg.closeAudio();
  });
  const auto start = std::chrono::steady_clock::now();
  bool framesWritten = true;
  for (std::size_t k = 0; k < frameCount && framesWritten; ++k) {
    const double seconds = static_cast<double>(firstFrame + static_cast<long long>(k)) / request.fps;
    engine.drawFrameAt(seconds, request.fps, request.beatsPerSecond);
    const auto pixels = engine.readScreen();
    framesWritten = writeAll(ffmpeg.videoInput(), pixels.data(), pixels.size());
    showProgress(k + 1, frameCount, start);
  }
  ffmpeg.closeVideo();
  soundtrack.join();
  const int status = ffmpeg.finish();
  std::error_code ec;
  if (status != 0 || !framesWritten || !audioWritten) {
    std::filesystem::remove(partial, ec);
    error = status != 0 ? "ffmpeg stopped with " + describeExit(status) + " before " + request.path +
                              " was complete (its message is above); nothing was written"
                        : "ffmpeg stopped reading before " + request.path + " was complete; nothing was written";
    return false;
  }
  std::filesystem::rename(partial, request.path, ec);
  if (ec) {
    std::filesystem::remove(partial, ec);
    error = "cannot move the finished video to " + request.path;
    return false;
  }
  std::fprintf(stderr, "wrote %s: %zu frames, %.2f s\n", request.path.c_str(), frameCount, durationSeconds);
  return true;
}

}  // namespace capture
