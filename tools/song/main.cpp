// roadshow-song: renders the built-in song with the show's own synthesizer into a
// 32-bit float stereo WAV file at 44,100 Hz, and measures the mix.
//
// usage: roadshow-song [OUT.wav] [--seconds N | --from S --to S] [--solo C...]
//                      [--stems DIR] [--report] [--part NAME:FROM:TO...] [--no-bank]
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
#include "engine/builtin_synth.h"
#include "synth/synth.h"
#include "timeline/tables.h"
#include "tools/common/wav_file.h"
#include "tools/song/mix_report.h"
#include "tools/song/stems.h"

namespace {

constexpr int kWavRate = wav::kSampleRate;
constexpr int kChannels = wav::kChannels;

struct Levels {
  double peak = 0;
  double rms = 0;
};

// Peak and RMS are taken over every interleaved sample of both channels, so RMS divides by
// frameCount * kChannels rather than by frames. A frame of left 1 and right -1 gives peak 1 and
// rms 1. With zero frames both stay 0, which decibels reports as minus infinity.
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
  // Searches the mono constant words in pairs, stopping before the stereo constants, for the first
  // pair that is all zero. The value 0 stands for "not found", and the `!zero` condition ends the
  // scan once a match is recorded.
  uint32_t zero = 0;
  for (uint32_t w = kPatchFirstConstantWord; w + 1 < kPatchFirstStereoConstantWord && !zero; w += 2)
    if (patch[w] == 0 && patch[w + 1] == 0) zero = w;
  if (!zero) return false;
  // Channel c's gain input sits at word 3 * (c + 1) + 2, so channel 0 uses word 5 and channel 15
  // uses word 50. Channels listed in solo keep their own gain, and a channel listed twice does no
  // harm.
  for (int channel = 0; channel < 16; ++channel)
    if (std::find(solo.begin(), solo.end(), channel) == solo.end()) patch[3 * (channel + 1) + 2] = uint16_t(zero);
  return true;
}

// 0.5 gives about -6.02 dBFS, and silence gives -inf when printed.
double decibels(double amplitude) { return amplitude > 0 ? 20 * std::log10(amplitude) : -INFINITY; }

void drawProgress(size_t done, size_t total) {
  constexpr int kWidth = 40;
  // With a total of 0 the bar shows as full. With done 1 of 4, 10 of the 40 cells fill and 25.0%
  // is printed. The leading carriage return redraws the same terminal line.
  const double fraction = total ? static_cast<double>(done) / static_cast<double>(total) : 1.0;
  const int filled = static_cast<int>(fraction * kWidth);
  std::printf("\r[%s%s] %5.1f%%", std::string(filled, '#').c_str(), std::string(kWidth - filled, ' ').c_str(),
              fraction * 100);
  std::fflush(stdout);
}

// The spans the report summarises: every section of the show's timeline, then the
// parts given on the command line.
std::vector<song::BeatSpan> reportSpans(const std::vector<song::BeatSpan>& parts) {
  // Timeline sections come first, named by their index. The command-line parts follow in the order
  // they were given.
  std::vector<song::BeatSpan> spans;
  const auto sections = timeline::sections();
  for (size_t i = 0; i < sections.size(); ++i)
    spans.push_back({"section " + std::to_string(i), sections[i].startBeat, sections[i].endBeat});
  spans.insert(spans.end(), parts.begin(), parts.end());
  return spans;
}

// NAME:FROM:TO in beats, FROM < TO.
bool parsePart(const std::string& text, song::BeatSpan& part) {
  // The name ends at the first colon and FROM ends at the second. TO is everything after that, so
  // an extra colon leaves unparsed text and is rejected. A leading colon (an empty name) or a
  // missing second colon also fails. For example, "chorus:32:64" gives chorus, 32 and 64.
  const size_t first = text.find(':');
  const size_t second = first == std::string::npos ? first : text.find(':', first + 1);
  if (second == std::string::npos || first == 0) return false;
  try {
    size_t used = 0;
    const std::string from = text.substr(first + 1, second - first - 1), to = text.substr(second + 1);
    // stod throws on empty or non-numeric text and on out-of-range values, and the catch below
    // turns both into false. A partial parse such as "3x" is caught by the used check.
    part.fromBeat = std::stod(from, &used);
    if (used != from.size()) return false;
    part.toBeat = std::stod(to, &used);
    if (used != to.size()) return false;
  } catch (const std::exception&) {
    return false;
  }
  part.name = text.substr(0, first);
  // stod accepts "inf" and "nan", so finiteness is checked here along with FROM < TO.
  return std::isfinite(part.fromBeat) && std::isfinite(part.toBeat) && part.fromBeat < part.toBeat;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Renders the built-in song to a 32-bit float stereo WAV file at 44,100 Hz."};
  std::string outputPath;
  std::string stemsDirectory;
  double seconds = 0;
  double fromSeconds = 0;
  double toSeconds = 0;
  bool noBank = false;
  bool report = false;
  std::vector<int> solo;
  std::vector<std::string> partTexts;
  app.add_option("OUT.wav", outputPath, "WAV file to write");
  auto* secondsOption = app.add_option("--seconds", seconds, "render only this many seconds from the start");
  auto* fromOption = app.add_option("--from", fromSeconds, "write from this second on (the render starts at 0)");
  auto* toOption = app.add_option("--to", toSeconds, "render and write up to this second");
  secondsOption->excludes(toOption);
  app.add_option("--solo", solo, "render only these channels (0-15), e.g. --solo 1 2 3")
      ->check(CLI::Range(0, 15));
  app.add_option("--stems", stemsDirectory, "also write each channel's output to DIR/channel-NN.wav");
  app.add_flag("--report", report, "print loudness, true peak, DC, energy below 20 Hz and per-section loudness");
  app.add_option("--part", partTexts, "also report the median short-term loudness of NAME:FROM:TO (beats)");
  app.add_flag("--no-bank", noBank, "leave gm.dls alone (the bank instruments stay silent)");
  CLI11_PARSE(app, argc, argv);

  if (outputPath.empty() && stemsDirectory.empty() && !report) {
    std::cerr << "roadshow-song: nothing to do: give OUT.wav, --stems DIR or --report\n";
    return 1;
  }
  // NaN passes CLI11's range checks, so every time is checked here.
  for (auto [option, value] : {std::pair{secondsOption, seconds}, {fromOption, fromSeconds}, {toOption, toSeconds}})
    if (option->count() && !(std::isfinite(value) && value >= 0 && (option == fromOption || value > 0))) {
      std::cerr << "roadshow-song: " << option->get_name() << " " << option->as<std::string>()
                << ": not a time in seconds\n";
      return 1;
    }
  // --seconds is handled as --to from the start. The excludes rule above keeps both from being
  // given together.
  if (secondsOption->count()) toSeconds = seconds;
  if (toOption->count() || secondsOption->count()) {
    // --from given alone is not compared here. The end is then the song's end, and the start is
    // clamped below.
    if (toSeconds <= fromSeconds) {
      std::cerr << "roadshow-song: --to must come after --from\n";
      return 1;
    }
  }
  std::vector<song::BeatSpan> parts;
  for (const std::string& text : partTexts) {
    song::BeatSpan part;
    if (!parsePart(text, part)) {
      std::cerr << "roadshow-song: --part " << text << ": expected NAME:FROM:TO in beats, FROM < TO\n";
      return 1;
    }
    parts.push_back(part);
  }

  wav::StereoWriter output;
  std::string error;
  // The output is opened before the long render, so a bad path fails at once.
  if (!outputPath.empty() && !output.open(outputPath, error)) {
    std::cerr << "roadshow-song: cannot write " << outputPath << ": " << error << "\n";
    return 1;
  }

  // The patch is copied so --solo can rewrite gain words without touching kPatchData.
  std::vector<uint16_t> patch(kPatchData, kPatchData + kPatchWordCount);
  if (!solo.empty() && !soloChannels(patch, solo)) {
    std::cerr << "roadshow-song: --solo needs the constant 0 in the patch\n";
    return 1;
  }
  engine::SampleBankFile bank;
  // A missing bank only warns. The render goes on with empty bank bytes, so the bank instruments
  // stay silent.
  if (!noBank) {
    bank = engine::readSampleBank();
    if (bank.bytes.empty()) std::cerr << "roadshow-song: " << bank.missing << "\n";
  }
  synth::SynthSetup setup = engine::builtinSynthSetup(bank.bytes);
  setup.patch = patch;
  if (!stemsDirectory.empty()) setup.evaluateWrapper = song::captureStems;
  if (!synth::initSynth(setup)) {
    std::cerr << "roadshow-song: the song is longer than the synthesizer renders, or its buffer cannot be allocated\n";
    return 1;
  }
  const size_t songFrames = synth::songFrameCount();
  // Seconds are rounded to the nearest frame and clamped to the song's length, so 1.5 s becomes
  // frame 66150.
  const auto toFrame = [&](double s) { return std::min(songFrames, static_cast<size_t>(std::llround(s * kWavRate))); };
  const size_t lastFrame = toOption->count() || secondsOption->count() ? toFrame(toSeconds) : songFrames;
  // The start is clamped to the end, so lastFrame - firstFrame cannot wrap below zero.
  const size_t firstFrame = std::min(toFrame(fromSeconds), lastFrame);

  // Render in whole steps, a second of audio at a time, exactly as the show's thread does.
  const bool showProgress = isatty(STDOUT_FILENO);
  const auto start = std::chrono::steady_clock::now();
  if (!stemsDirectory.empty()) {
    if (!song::renderWithStems(stemsDirectory, firstFrame, lastFrame, error)) {
      std::cerr << "roadshow-song: " << error << "\n";
      return 1;
    }
  } else {
    // 44100 / 64 = 689 steps, which is 44,096 frames at 64 frames a step. The last chunk may
    // render past lastFrame, but only frames up to lastFrame are written, and the progress bar
    // clamps to that.
    const size_t stepsPerChunk = kWavRate / 64;
    while (synth::renderedFrames() < lastFrame && !synth::isRenderFinished()) {
      synth::renderSteps(stepsPerChunk);
      if (showProgress) drawProgress(std::min(synth::renderedFrames(), lastFrame), lastFrame);
    }
    if (showProgress) std::printf("\n");
  }
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  // Rendering always begins at frame 0, so the buffer already holds the frames at and after
  // firstFrame. written is the interleaved start of the window that gets saved and measured.
  const float* written = synth::songBuffer() + kChannels * firstFrame;
  const size_t frames = lastFrame - firstFrame;
  if (!outputPath.empty()) {
    output.write(written, frames);
    if (!output.close()) {
      std::cerr << "roadshow-song: writing " << outputPath << " failed\n";
      return 1;
    }
  }

  const double audioSeconds = static_cast<double>(frames) / kWavRate;
  // Render speed counts everything rendered from frame 0, including audio before --from, not only
  // what is written.
  const double renderedSeconds = static_cast<double>(lastFrame) / kWavRate;
  const Levels levels = measure(written, frames);
  if (!outputPath.empty())
    std::printf("wrote %s: %.2f s of audio (%zu frames) from %.2f s\n", outputPath.c_str(), audioSeconds, frames,
                static_cast<double>(firstFrame) / kWavRate);
  if (!stemsDirectory.empty()) std::printf("wrote the stems of 16 channels to %s\n", stemsDirectory.c_str());
  std::printf("render: %.2f s, %.1fx real time\n", elapsed, elapsed > 0 ? renderedSeconds / elapsed : 0.0);
  std::printf("peak %.4f (%.2f dBFS), rms %.4f (%.2f dBFS)\n", levels.peak, decibels(levels.peak), levels.rms,
              decibels(levels.rms));
  if (report) {
    song::MixReport mix;
    // The window's start in seconds and the beats per second (tempo / 60) let measureMix place
    // beat-based spans inside the written audio.
    if (!song::measureMix(written, frames, static_cast<double>(firstFrame) / kWavRate, synth::songTempo() / 60.0,
                          reportSpans(parts), mix, error)) {
      std::cerr << "roadshow-song: " << error << "\n";
      return 1;
    }
    std::fputs(song::formatMixReport(mix).c_str(), stdout);
  }
  return 0;
}
