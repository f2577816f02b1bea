#include "tools/capture/video.h"

#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <span>

#include "content/builtin_song.h"
#include "synth/core.h"
#include "tools/capture/capture.h"

extern char** environ;

namespace capture {
namespace {


// ffmpeg runs as a child with an argument vector (no shell), reading raw frames on stdin;
// paths go in with the file: prefix so that no name is read as an option or protocol.
class FfmpegPipe {
 public:
  bool start(const std::vector<std::string>& args, std::string& error) {
    int fds[2];
    if (pipe(fds) != 0) {
      error = "cannot create a pipe to ffmpeg";
      return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    if (rc != 0) {
      close(fds[1]);
      error = "cannot run ffmpeg (is it installed?)";
      return false;
    }
    out_ = fdopen(fds[1], "wb");
    return out_ != nullptr;
  }

  bool write(const std::vector<std::uint8_t>& bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), out_) == bytes.size();
  }

  // Closes the input and waits; true when ffmpeg succeeded.
  bool finish() {
    if (out_) std::fclose(out_);
    out_ = nullptr;
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  pid_t pid_ = 0;
  FILE* out_ = nullptr;
};

bool writeWav(const std::string& path, const std::vector<float>& frames) {
  SF_INFO info{};
  info.samplerate = synth::kSampleRate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) return false;
  const auto count = static_cast<sf_count_t>(frames.size() / 2);
  const bool ok = sf_writef_float(file, frames.data(), count) == count;
  sf_close(file);
  return ok;
}

void showProgress(std::size_t done, std::size_t total, std::chrono::steady_clock::time_point start) {
  if (!isatty(STDERR_FILENO)) return;
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double fraction = static_cast<double>(done) / static_cast<double>(total);
  const double left = fraction > 0.0 ? elapsed * (1.0 - fraction) / fraction : 0.0;
  const int filled = static_cast<int>(fraction * 40.0);
  std::fprintf(stderr, "\r[%-40.*s] %5.1f%%  frame %zu/%zu  %.0f s left   ", filled,
               "========================================", 100.0 * fraction, done, total, left);
  if (done == total) std::fprintf(stderr, "\n");
}

}  // namespace

bool renderSoundtrack(std::size_t firstFrame, std::size_t frameCount, std::vector<float>& frames, std::string& error) {
  synth::resetSynth();
  synth::SynthSetup setup;
  setup.songData = {kSongData, kSongDataSize};
  setup.patch = {kPatchData, kPatchWordCount};
  setup.firstConstantWord = kPatchFirstConstantWord;
  setup.firstStereoConstantWord = kPatchFirstStereoConstantWord;
  setup.endOfConstants = kPatchEndOfConstants;
  synth::initSynth(setup);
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
  const std::string wavPath = request.path + ".soundtrack.wav";
  if (!writeWav(wavPath, audio)) {
    error = "cannot write the temporary soundtrack " + wavPath;
    return false;
  }

  char rate[32];
  std::snprintf(rate, sizeof rate, "%.6g", request.fps);
  const std::string size = std::to_string(engine.width()) + "x" + std::to_string(engine.height());
  FfmpegPipe ffmpeg;
  if (!ffmpeg.start({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgba",
                     "-s", size, "-r", rate, "-i", "pipe:0", "-i", "file:" + wavPath, "-map", "0:v", "-map", "1:a", "-c:v",
                     "libx264", "-preset", "medium", "-crf", "18", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a",
                     "192k", "-shortest", "file:" + request.path},
                    error)) {
    std::filesystem::remove(wavPath);
    return false;
  }
  const auto start = std::chrono::steady_clock::now();
  bool ok = true;
  for (std::size_t k = 0; k < frameCount && ok; ++k) {
    const double seconds = static_cast<double>(firstFrame + static_cast<long long>(k)) / request.fps;
    engine.drawFrameAt(seconds, request.fps, request.beatsPerSecond);
    ok = ffmpeg.write(engine.readScreen());
    showProgress(k + 1, frameCount, start);
  }
  const bool encoded = ffmpeg.finish();
  std::filesystem::remove(wavPath);
  if (!ok || !encoded) {
    error = "ffmpeg failed to encode " + request.path;
    return false;
  }
  std::fprintf(stderr, "wrote %s: %zu frames, %.2f s\n", request.path.c_str(), frameCount, durationSeconds);
  return true;
}

}  // namespace capture
