// Golden sound. Each fixture in tests/golden/fixtures is a small patch for one family of
// node types, compiled from its text by the patch compiler and played for the fixtures'
// note sequence (fixtures/notes.txt, through the song compiler). Its samples must equal,
// bit for bit, the recorded reference: references/NAME.hash holds the hash of the whole
// render and of every block of kBlockFrames frames, and references/NAME.wav beside it the
// same render as 16-bit mono to listen to. A mismatch names the fixture and where the
// first differing sample lies, and leaves the new render in the build's golden folder.
//
// Re-recording is always on purpose, after a change meant to alter the sound:
//   ROADSHOW_GOLDEN_UPDATE=1 ctest --test-dir build -R GoldenSound
// then listen to the WAVs and commit them with the hashes (tests/golden/README.md).
#include <gtest/gtest.h>
#include <sndfile.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "synth/song_format.h"
#include "synth/synth.h"
#include "tests/golden/golden_support.h"
#include "tools/patch-compiler/patch_compiler.h"
#include "tools/song-compiler/song_compiler.h"

namespace {

struct Fixture {
  const char* name;  // fixtures/NAME.txt, references/NAME.hash and NAME.wav
  const char* family;
};

constexpr Fixture kFixtures[] = {
    {"oscillators", "every Oscillator waveform, unison, random phase, frequency modulation"},
    {"filters", "Biquad responses and cascades, state-variable outputs, DC blocker"},
    {"envelopes", "linear and exponential envelopes, compressor, expander, saturator, clip"},
    {"effects", "ping-pong feedback delay, delay, reverb, tape stop"},
    {"samples", "embedded samples forwards and backwards, sample wavetable, bowed string"},
    {"modulation", "LFOs, controller, random values, voice signals, pitch offset and glide"},
};

// Names the fixture in test output.
void PrintTo(const Fixture& fixture, std::ostream* out) { *out << fixture.name; }

constexpr size_t kBlockFrames = 256;
constexpr int kSampleRate = synth::kSampleRate;

const std::string kGoldenDir = ROADSHOW_GOLDEN_DIR;

bool updating() {
  const char* value = std::getenv("ROADSHOW_GOLDEN_UPDATE");
  return value != nullptr && *value != '\0' && std::string(value) != "0";
}

// Everything but channel 0, which a fixture defines (gate0, instruments0 and what they
// play): the root over the sixteen channel gates, and on every other channel a silent
// instrument, as the patch format fixes their places. Appended after the fixture, so
// that the compiler's line numbers are the fixture file's own.
std::string otherChannels() {
  std::string text = "\n# The other channels, silent.\nshared root = Multiply(mix, 1)\nshared mix = Sum(gate0";
  for (int c = 1; c < synth::kChannelCount; ++c) text += ", gate" + std::to_string(c);
  text += ")\nvoice silent = VoiceOutput(0, 0, 0)\n";
  for (int c = 1; c < synth::kChannelCount; ++c) {
    const std::string n = std::to_string(c);
    text += "shared gate" + n + " = ChannelGate(instruments" + n + ", 1)\n";
    text += "shared instruments" + n + " = Sum(silent" + n + ")\n";
    text += "shared silent" + n + " = Instrument(silent, 0, 0, 0) {keys=C0..C0, voices=8}\n";
  }
  return text;
}

// FNV-1a over the samples' bits, little-endian: any change of any sample changes it.
uint64_t hashSamples(const float* samples, size_t count) {
  uint64_t hash = 0xCBF29CE484222325ull;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t bits = std::bit_cast<uint32_t>(samples[i]);
    for (int byte = 0; byte < 4; ++byte) {
      hash ^= (bits >> (8 * byte)) & 0xFF;
      hash *= 0x100000001B3ull;
    }
  }
  return hash;
}

struct Fingerprint {
  size_t frames = 0;
  uint64_t whole = 0;
  std::vector<uint64_t> blocks;  // frames [k * kBlockFrames, (k + 1) * kBlockFrames)
  bool operator==(const Fingerprint&) const = default;
};

Fingerprint fingerprintOf(const std::vector<float>& render) {
  Fingerprint print;
  print.frames = render.size() / 2;
  print.whole = hashSamples(render.data(), render.size());
  for (size_t first = 0; first < print.frames; first += kBlockFrames) {
    const size_t count = std::min(kBlockFrames, print.frames - first);
    print.blocks.push_back(hashSamples(render.data() + 2 * first, 2 * count));
  }
  return print;
}

std::string hex(uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

bool writeFingerprint(const std::string& path, const Fixture& fixture, const Fingerprint& print) {
  std::ofstream out(path);
  out << "# Golden sound of fixtures/" << fixture.name << ".txt (" << fixture.family << ").\n"
      << "# FNV-1a 64 of the float samples (left, right interleaved, little-endian bits): the\n"
      << "# whole render, then each block of " << kBlockFrames << " frames. Written by\n"
      << "# ROADSHOW_GOLDEN_UPDATE=1 (tests/golden/README.md); never edited by hand.\n"
      << "frames " << print.frames << "\nwhole " << hex(print.whole) << "\n";
  for (uint64_t block : print.blocks) out << "block " << hex(block) << "\n";
  return bool(out.flush());
}

std::optional<Fingerprint> readFingerprint(const std::string& path) {
  std::istringstream in(golden::readText(path));
  Fingerprint print;
  std::string line;
  bool sawFrames = false, sawWhole = false;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string key, value;
    words >> key >> value;
    if (key == "frames") {
      print.frames = std::stoull(value);
      sawFrames = true;
    } else if (key == "whole") {
      print.whole = std::stoull(value, nullptr, 16);
      sawWhole = true;
    } else if (key == "block") {
      print.blocks.push_back(std::stoull(value, nullptr, 16));
    } else {
      return std::nullopt;
    }
  }
  if (!sawFrames || !sawWhole) return std::nullopt;
  return print;
}

// The render for a person: left and right mixed to one channel, 16 bits.
std::vector<int16_t> listeningCopy(const std::vector<float>& render) {
  std::vector<int16_t> mono(render.size() / 2);
  for (size_t i = 0; i < mono.size(); ++i) {
    const double mixed = std::clamp((double(render[2 * i]) + render[2 * i + 1]) * 0.5, -1.0, 1.0);
    mono[i] = int16_t(std::lround(mixed * 32767.0));
  }
  return mono;
}

bool writeWav(const std::string& path, const std::vector<int16_t>& mono) {
  SF_INFO info{};
  info.samplerate = kSampleRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) return false;
  const auto count = sf_count_t(mono.size());
  const bool written = sf_writef_short(file, mono.data(), count) == count;
  return sf_close(file) == 0 && written;
}

std::vector<int16_t> readWav(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return {};
  std::vector<int16_t> mono;
  if (info.channels == 1) {
    mono.resize(size_t(info.frames));
    mono.resize(size_t(sf_readf_short(file, mono.data(), info.frames)));
  }
  sf_close(file);
  return mono;
}

std::string atTime(size_t frame) {
  std::ostringstream text;
  text << "frame " << frame << " (" << std::fixed;
  text.precision(1);
  text << 1000.0 * double(frame) / kSampleRate << " ms)";
  return text.str();
}

// Where the render first departs from the reference: the first block whose hash differs,
// and inside it, when the difference is large enough to hear in the 16-bit copy, the
// exact frame with both values.
std::string describeDifference(const Fingerprint& actual, const Fingerprint& reference,
                               const std::vector<int16_t>& actualMono, const std::vector<int16_t>& referenceMono) {
  std::ostringstream text;
  if (actual.frames != reference.frames)
    text << "renders " << actual.frames << " frames, the reference " << reference.frames << "; ";
  size_t block = 0;
  while (block < actual.blocks.size() && block < reference.blocks.size() &&
         actual.blocks[block] == reference.blocks[block])
    ++block;
  const size_t first = block * kBlockFrames;
  const size_t end = std::min(first + kBlockFrames, actual.frames);
  text << "the first differing sample lies in frames " << first << ".." << (end == 0 ? 0 : end - 1) << " (from "
       << atTime(first) << ")";
  for (size_t i = first; i < actualMono.size() && i < referenceMono.size(); ++i) {
    if (actualMono[i] == referenceMono[i]) continue;
    text << "; the first difference audible at 16 bits is at " << atTime(i) << ": " << actualMono[i]
         << " now, " << referenceMono[i] << " in the reference WAV";
    if (i >= end) text << " (in the first block the difference is below 16 bits or between the lanes)";
    return text.str();
  }
  text << "; the 16-bit mono copies agree from there on (the difference is below 16 bits or between the lanes)";
  return text.str();
}

class GoldenSound : public testing::TestWithParam<Fixture> {};

TEST_P(GoldenSound, RendersItsRecordedReference) {
  const Fixture& fixture = GetParam();
  const std::string patchPath = kGoldenDir + "/fixtures/" + fixture.name + ".txt";
  const std::string songPath = kGoldenDir + "/fixtures/notes.txt";
  const std::string hashPath = kGoldenDir + "/references/" + fixture.name + ".hash";
  const std::string wavPath = kGoldenDir + "/references/" + fixture.name + ".wav";

  const std::string patchSource = golden::readText(patchPath);
  ASSERT_FALSE(patchSource.empty()) << "cannot read " << patchPath;
  const std::vector<uint16_t> records = golden::readWords(ROADSHOW_GOLDEN_SAMPLES);
  ASSERT_FALSE(records.empty()) << "cannot read the fixtures' samples " << ROADSHOW_GOLDEN_SAMPLES;
  const patchc::CompileResult patch = patchc::compilePatch(patchSource + otherChannels(), patchPath, records);
  ASSERT_TRUE(patch.ok) << testing::PrintToString(patch.errors);
  const songc::CompileResult song = songc::compileSong(golden::readText(songPath), songPath);
  ASSERT_TRUE(song.ok) << testing::PrintToString(song.errors);

  const synth::SynthSetup setup{song.data, patch.patch.words, patch.patch.firstConstantWord,
                                patch.patch.firstStereoConstantWord, patch.patch.endOfConstants, {}};
  const std::vector<float> render = golden::renderFrames(setup, song.song.totalSamples);
  ASSERT_EQ(render.size(), 2 * size_t(song.song.totalSamples));

  // A reference is a sound a person can judge: neither silence nor a clipped signal.
  float peak = 0;
  double energy = 0;
  for (float sample : render) {
    ASSERT_TRUE(std::isfinite(sample));
    peak = std::max(peak, std::fabs(sample));
    energy += double(sample) * sample;
  }
  const double rms = std::sqrt(energy / double(render.size()));
  EXPECT_GT(rms, 0.01) << fixture.name << " is (nearly) silent: RMS " << rms;
  EXPECT_LT(peak, 1.0f) << fixture.name << " clips: peak " << peak;

  const Fingerprint print = fingerprintOf(render);
  const std::vector<int16_t> mono = listeningCopy(render);
  if (updating()) {
    ASSERT_FALSE(HasFailure()) << "not recording a reference from a faulty render";
    ASSERT_TRUE(writeFingerprint(hashPath, fixture, print)) << hashPath;
    ASSERT_TRUE(writeWav(wavPath, mono)) << wavPath;
    std::printf("recorded %s: peak %.3f, RMS %.3f, %s\n", fixture.name, peak, rms, hashPath.c_str());
    return;
  }

  const std::optional<Fingerprint> reference = readFingerprint(hashPath);
  ASSERT_TRUE(reference.has_value()) << "no readable reference " << hashPath
                                     << " (record it with ROADSHOW_GOLDEN_UPDATE=1)";
  if (print == *reference) return;
  // Leave the new render where a person can listen to it beside the reference.
  std::filesystem::create_directories(ROADSHOW_GOLDEN_ACTUAL_DIR);
  const std::string actualWav = std::string(ROADSHOW_GOLDEN_ACTUAL_DIR) + "/" + fixture.name + ".wav";
  writeWav(actualWav, mono);
  ADD_FAILURE() << "golden sound '" << fixture.name << "' (" << fixture.family << ") differs from " << hashPath
                << ": " << describeDifference(print, *reference, mono, readWav(wavPath)) << ".\nThe new render is "
                << actualWav << ". If the change is meant, re-record with ROADSHOW_GOLDEN_UPDATE=1 "
                << "(tests/golden/README.md).";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, GoldenSound, testing::ValuesIn(kFixtures),
                         [](const testing::TestParamInfo<Fixture>& info) { return std::string(info.param.name); });

}  // namespace
