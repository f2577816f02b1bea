/*
 * Counts large-area flashes in a video by piping ffmpeg's downscaled RGB frames through a
 * per-pixel luminance tracker. countVideoFlashes spawns ffmpeg, converts each decoded frame to
 * relative luminance and feeds it to FlashCounter::addFrame. addFrame records frame-level
 * brightening and darkening transitions, and flashFrames pairs opposite transitions into flashes.
 * mostFlashesInOneSecond then slides a one-second window over those flash frames. The counter's
 * state carries from one frame to the next, so frames must arrive in time order.
 */
#include "tools/capture/flashes.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numeric>

extern char** environ;

namespace capture {
namespace {

// Flashes are judged on a small picture: the area rule needs no detail.
constexpr int kAnalysisWidth = 160;
constexpr int kAnalysisHeight = 90;

// Standard sRGB decoding of each 8-bit level to linear light, computed once for all 256 values.
std::array<float, 256> linearTable() {
  std::array<float, 256> table{};
  for (int i = 0; i < 256; ++i) {
    const double c = i / 255.0;
    table[static_cast<std::size_t>(i)] =
        static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
  }
  return table;
}

}  // namespace

float relativeLuminance(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  // The function-local static builds the table on the first call only.
  static const std::array<float, 256> linear = linearTable();
  return 0.2126f * linear[r] + 0.7152f * linear[g] + 0.0722f * linear[b];
}

FlashCounter::FlashCounter(std::size_t pixelCount, int windowFrames)
    : pixels_(pixelCount),
      recentUp_(static_cast<std::size_t>(std::max(windowFrames, 1)), 0.0f),
      recentDown_(static_cast<std::size_t>(std::max(windowFrames, 1)), 0.0f) {}

void FlashCounter::addFrame(const std::vector<float>& luminance) {
  std::size_t up = 0, down = 0;
  const std::size_t count = std::min(luminance.size(), pixels_.size());
  for (std::size_t i = 0; i < count; ++i) {
    PixelState& s = pixels_[i];
    const float l = luminance[i];
    // The first frame only seeds each pixel's reference values; it cannot complete a transition,
    // so its recorded shares are zero.
    if (frames_ == 0) {
      s.extreme = s.low = s.high = l;
      continue;
    }
    int turned = 0;
    // Before its first transition a pixel tracks both its darkest and its brightest value, so it
    // may turn either way first. Example: from 0.2 to 0.35 the rise is 0.15 ≥ 0.1 and the darker
    // state, 0.2, is below 0.8, so it turns up.
    if (s.direction == 0) {
      s.low = std::min(s.low, l);
      s.high = std::max(s.high, l);
      if (l - s.low >= kFlashStep && s.low < kFlashDarkLimit) turned = 1;
      else if (s.high - l >= kFlashStep && l < kFlashDarkLimit) turned = -1;
    } else if (s.direction > 0) {
      // After a rise the pixel follows its peak; a fall counts once it is at least kFlashStep
      // below that peak and under the dark limit.
      if (l > s.extreme) s.extreme = l;
      else if (s.extreme - l >= kFlashStep && l < kFlashDarkLimit) turned = -1;
    } else {
      // After a fall the pixel follows its trough; a rise counts from that trough only when the
      // trough is under the dark limit.
      if (l < s.extreme) s.extreme = l;
      else if (l - s.extreme >= kFlashStep && s.extreme < kFlashDarkLimit) turned = 1;
    }
    if (turned != 0) {
      s.direction = turned;
      // The new extreme starts at the turning value, so the next transition must move the opposite
      // way from here.
      s.extreme = l;
      (turned > 0 ? up : down) += 1;
    }
  }
  // This frame's ring slot overwrites the share recorded windowFrames frames earlier.
  const std::size_t slot = frames_ % recentUp_.size();
  // Shares are taken against the full pixel count, with a floor of 1 so an empty counter does not
  // divide by zero.
  const float total = static_cast<float>(std::max<std::size_t>(pixels_.size(), 1));
  recentUp_[slot] = static_cast<float>(up) / total;
  recentDown_[slot] = static_cast<float>(down) / total;
  // A transition spread over a few frames is one transition; once recorded, its share
  // is spent so that it is not recorded again.
  auto record = [this](std::vector<float>& recent, int direction) {
    // Records once the window's summed share reaches a quarter of the frame; with a 3-frame
    // window, shares of 0.1, 0.1 and 0.06 record at the third frame.
    if (std::accumulate(recent.begin(), recent.end(), 0.0f) < kFlashArea) return;
    transitions_.push_back({frames_, direction});
    std::fill(recent.begin(), recent.end(), 0.0f);
  };
  record(recentUp_, 1);
  record(recentDown_, -1);
  // Incremented last, so a recorded transition carries the zero-based index of the frame just
  // added.
  ++frames_;
}

std::vector<std::size_t> FlashCounter::flashFrames() const {
  std::vector<std::size_t> flashes;
  // A repeat in the same direction only replaces the pending transition; an opposite one completes
  // a flash and clears pending. So up, down, up, down gives two flashes, and up, up, down gives
  // one.
  int pending = 0;
  for (const auto& t : transitions_) {
    if (pending != 0 && t.direction != pending) {
      flashes.push_back(t.frame);
      pending = 0;
    } else {
      pending = t.direction;
    }
  }
  return flashes;
}

int mostFlashesInOneSecond(const std::vector<std::size_t>& flashFrames, double fps, std::size_t first,
                           std::size_t last) {
  // A window of round(fps) frames, at least one; at 30 fps it counts flashes in frames [start,
  // start + 30).
  const auto window = static_cast<std::size_t>(std::max(1.0, std::round(fps)));
  int most = 0;
  for (std::size_t start = first; start < last; ++start) {
    // The binary searches need flashFrames in ascending order, which flashFrames() gives because
    // transitions are recorded in frame order.
    const auto begin = std::lower_bound(flashFrames.begin(), flashFrames.end(), start);
    const auto end = std::lower_bound(flashFrames.begin(), flashFrames.end(), start + window);
    most = std::max(most, static_cast<int>(end - begin));
  }
  return most;
}

bool countVideoFlashes(const std::string& path, double fps, FlashReport& report, std::string& error) {
  int fds[2];
  if (pipe(fds) != 0) {
    error = "cannot create a pipe from ffmpeg";
    return false;
  }
  char filter[96];
  // ffmpeg resamples to the requested frame rate and area-averages down to 160 × 90, so each pixel
  // already covers a block of the source.
  std::snprintf(filter, sizeof filter, "fps=%g,scale=%d:%d:flags=area", fps, kAnalysisWidth, kAnalysisHeight);
  // The file: prefix makes ffmpeg treat the path as a local file even when it contains a colon.
  const std::vector<std::string> args = {"ffmpeg", "-v", "error", "-nostdin", "-i", "file:" + path, "-vf", filter,
                                         "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child, stdout becomes the pipe's write end, and the read end is closed there.
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end so that fread sees end of file once ffmpeg exits.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    error = "cannot run ffmpeg (is it installed?)";
    return false;
  }
  FILE* in = fdopen(fds[0], "rb");
  const std::size_t pixelCount = static_cast<std::size_t>(kAnalysisWidth) * kAnalysisHeight;
  // Transitions that take up to a tenth of a second are one transition.
  FlashCounter counter(pixelCount, std::max(1, static_cast<int>(std::lround(fps * 0.1))));
  std::vector<std::uint8_t> rgb(pixelCount * 3);
  std::vector<float> luminance(pixelCount);
  // Only whole frames are analysed; a short final read ends the loop.
  while (in && std::fread(rgb.data(), 1, rgb.size(), in) == rgb.size()) {
    for (std::size_t i = 0; i < pixelCount; ++i) luminance[i] = relativeLuminance(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
    counter.addFrame(luminance);
  }
  if (in) std::fclose(in);
  int status = 0;
  // The child is reaped before its exit status is checked; a failed decode, or one that gave zero
  // frames, is reported as an error.
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || counter.frameCount() == 0) {
    error = "ffmpeg could not decode '" + path + "'";
    return false;
  }
  report.fps = fps;
  report.frames = counter.frameCount();
  report.flashFrames = counter.flashFrames();
  return true;
}

}  // namespace capture
