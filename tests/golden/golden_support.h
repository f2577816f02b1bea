// What the golden tests share: reading their inputs and rendering a synthesizer set-up.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "synth/synth.h"
#include "tools/common/read_file.h"

namespace golden {

// The file's bytes, or empty when it cannot be read (the caller's test then fails on it).
inline std::string readText(const std::string& path) {
  std::string text;
  toolcommon::readFile(path, text);
  return text;
}

// A file of little-endian 16-bit words, as the sample encoder writes its records.
inline std::vector<uint16_t> readWords(const std::string& path) {
  const std::string bytes = readText(path);
  std::vector<uint16_t> words(bytes.size() / 2);
  for (size_t i = 0; i < words.size(); ++i)
    words[i] = uint16_t(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8);
  return words;
}

// The first `frames` frames (at most the song's length) of the set-up's song, left and
// right interleaved, rendered on this thread; the synthesizer is left reset.
inline std::vector<float> renderFrames(const synth::SynthSetup& setup, size_t frames) {
  synth::resetSynth();
  std::vector<float> out;
  if (synth::initSynth(setup)) {
    frames = std::min(frames, synth::songFrameCount());
    while (synth::renderedFrames() < frames && synth::renderSteps(1) > 0) {
    }
    out.assign(synth::songBuffer(), synth::songBuffer() + 2 * frames);
  }
  synth::resetSynth();
  return out;
}

// The first frame at which two renders differ, or the shorter one's length.
inline size_t firstDifferentFrame(const std::vector<float>& a, const std::vector<float>& b) {
  const size_t frames = std::min(a.size(), b.size()) / 2;
  for (size_t i = 0; i < frames; ++i)
    if (std::memcmp(&a[2 * i], &b[2 * i], 2 * sizeof(float)) != 0) return i;
  return frames;
}

}  // namespace golden
