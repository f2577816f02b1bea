// roadshow-song: renders the built-in song with the show's own synthesizer into a
// 32-bit float stereo WAV file at 44,100 Hz.
//
// usage: roadshow-song OUT.wav [--seconds N] [--no-bank]
#include <sndfile.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "content/builtin_song.h"
#include "synth/core.h"

namespace {

constexpr int kChannels = 2;

struct Levels {
  double peak = 0;
  double rms = 0;
};

Levels measure(const float* frames, size_t frameCount) {
  Levels levels;
  double sumOfSquares = 0;
  for (size_t i = 0; i < frameCount * kChannels; ++i) {
    const double v = frames[i];
    levels.peak = std::max(levels.peak, std::abs(v));
    sumOfSquares += v * v;
  }
  if (frameCount > 0) levels.rms = std::sqrt(sumOfSquares / static_cast<double>(frameCount * kChannels));
  return levels;
}

// The patch with every channel outside `solo` silenced: each such ChannelGate's
// gain input is pointed at the constant 0, so the channel is still rendered but
// adds nothing. Returns false when the patch has no constant 0 to point at.
bool soloChannels(std::vector<uint16_t>& patch, const std::vector<int>& solo) {
  uint32_t zero = 0;
  for (uint32_t w = kPatchFirstConstantWord; w + 1 < kPatchFirstStereoConstantWord && !zero; w += 2)
    if (patch[w] == 0 && patch[w + 1] == 0) zero = w;
  if (!zero) return false;
  for (int channel = 0; channel < 16; ++channel)
    if (std::find(solo.begin(), solo.end(), channel) == solo.end()) patch[3 * (channel + 1) + 2] = uint16_t(zero);
  return true;
}

double decibels(double amplitude) { return amplitude > 0 ? 20 * std::log10(amplitude) : -INFINITY; }

void drawProgress(size_t done, size_t total) {
  constexpr int kWidth = 40;
  const double fraction = total ? static_cast<double>(done) / static_cast<double>(total) : 1.0;
  const int filled = static_cast<int>(fraction * kWidth);
  std::printf("\r[%s%s] %5.1f%%", std::string(filled, '#').c_str(), std::string(kWidth - filled, ' ').c_str(),
              fraction * 100);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Renders the built-in song to a 32-bit float stereo WAV file at 44,100 Hz."};
  std::string outputPath;
  double seconds = 0;
  bool noBank = false;
  std::vector<int> solo;
  app.add_option("OUT.wav", outputPath, "WAV file to write")->required();
  app.add_option("--seconds", seconds, "render only this many seconds from the start")
      ->check(CLI::PositiveNumber);
  app.add_option("--solo", solo, "render only these channels (0-15), e.g. --solo 1 2 3")
      ->check(CLI::Range(0, 15));
  app.add_flag("--no-bank", noBank, "leave gm.dls alone (the bank instruments stay silent)");
  CLI11_PARSE(app, argc, argv);

  SF_INFO info{};
  info.samplerate = synth::kSampleRate;
  info.channels = kChannels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(outputPath.c_str(), SFM_WRITE, &info);
  if (!file) {
    std::cerr << "roadshow-song: cannot write " << outputPath << ": " << sf_strerror(nullptr) << "\n";
    return 1;
  }

  std::vector<uint16_t> patch(kPatchData, kPatchData + kPatchWordCount);
  if (!solo.empty() && !soloChannels(patch, solo)) {
    std::cerr << "roadshow-song: --solo needs the constant 0 in the patch\n";
    return 1;
  }
  synth::initSynth(synth::SynthSetup{std::span<const uint8_t>(kSongData, kSongDataSize),
                       std::span<const uint16_t>(patch), kPatchFirstConstantWord,
                       kPatchFirstStereoConstantWord, kPatchEndOfConstants, !noBank});
  const size_t songFrames = synth::songFrameCount();
  size_t frames = songFrames;
  if (seconds > 0) frames = std::min(frames, static_cast<size_t>(std::llround(seconds * synth::kSampleRate)));

  // Render in whole steps, a second of audio at a time, exactly as the show's thread does.
  const bool showProgress = isatty(STDOUT_FILENO);
  const auto start = std::chrono::steady_clock::now();
  const size_t stepsPerChunk = synth::kSampleRate / 64;
  while (synth::renderedFrames() < frames && !synth::isRenderFinished()) {
    synth::renderSteps(stepsPerChunk);
    if (showProgress) drawProgress(std::min(synth::renderedFrames(), frames), frames);
  }
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (showProgress) std::printf("\n");

  const sf_count_t written = sf_writef_float(file, synth::songBuffer(), static_cast<sf_count_t>(frames));
  const int closeResult = sf_close(file);
  if (written != static_cast<sf_count_t>(frames) || closeResult != 0) {
    std::cerr << "roadshow-song: writing " << outputPath << " failed\n";
    return 1;
  }

  const double audioSeconds = static_cast<double>(frames) / synth::kSampleRate;
  const Levels levels = measure(synth::songBuffer(), frames);
  std::printf("wrote %s: %.2f s of audio (%zu frames)\n", outputPath.c_str(), audioSeconds, frames);
  std::printf("render: %.2f s, %.1fx real time\n", elapsed, elapsed > 0 ? audioSeconds / elapsed : 0.0);
  std::printf("peak %.4f (%.2f dBFS), rms %.4f (%.2f dBFS)\n", levels.peak, decibels(levels.peak), levels.rms,
              decibels(levels.rms));
  return 0;
}
