/*
 * Renders the song chunk by chunk, captures what each channel gate outputs, and writes every
 * channel to its own WAV file. renderWithStems sizes the shared capture buffers, records the tick
 * at which each chunk starts, and then renders. During rendering, captureStems runs in place of
 * each node's evaluation: it evaluates the node and, for a gate, stores the gate's output at that
 * tick's offset in the chunk buffer. After each chunk, the part inside the requested frame range
 * goes to the writers.
 */
#include "tools/song/stems.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "synth/node.h"
#include "synth/node_types.h"
#include "synth/synth.h"
#include "synth/synth_state.h"
#include "tools/common/wav_file.h"

namespace song {
namespace {

constexpr std::size_t kStepsPerChunk = 689;  // about a second of whole steps

// Frames of the chunk being rendered, per channel; the tick of its first sample.
struct StemCapture {
  std::array<std::vector<float>, kStemChannels> frames;
  uint32_t firstTick = 0;
};
// Shared by both functions: renderWithStems must set firstTick before each renderSteps call, or
// captured samples land at the wrong offsets.
StemCapture capture;

int gateChannel(const synth::SynthNode& node) {
  // Gates occupy consecutive blocks of kGateWords words from kFirstGateWord, so the block number
  // is the channel.
  return static_cast<int>((node.wordIndex - synth::kFirstGateWord) / synth::kGateWords);
}

}  // namespace

void captureStems(synth::SynthNode& node) {
  // The node is evaluated first, so its output holds this tick's sample before it is copied.
  synth::kEvaluateOperations[node.type](node);
  if (node.type != synth::kChannelGate) return;
  const int channel = gateChannel(node);
  if (channel < 0 || channel >= kStemChannels) return;
  std::vector<float>& frames = capture.frames[static_cast<std::size_t>(channel)];
  // Two floats per frame, one frame per tick since the chunk began.
  const std::size_t index = 2 * static_cast<std::size_t>(synth::synthState.tick - capture.firstTick);
  // Samples that would fall past the end of the chunk buffer are dropped.
  if (index + 1 >= frames.size()) return;
  frames[index] = static_cast<float>(synth::left(node.output));
  frames[index + 1] = static_cast<float>(synth::right(node.output));
}

bool renderWithStems(const std::string& directory, std::size_t firstFrame, std::size_t lastFrame,
                     std::string& error) {
  std::error_code ec;
  // A failure here is not reported by itself; it shows as the open error below.
  std::filesystem::create_directories(directory, ec);
  std::array<wav::StereoWriter, kStemChannels> writers;
  for (int channel = 0; channel < kStemChannels; ++channel) {
    char name[32];
    std::snprintf(name, sizeof name, "channel-%02d.wav", channel);
    const std::string path = (std::filesystem::path(directory) / name).string();
    if (!writers[static_cast<std::size_t>(channel)].open(path, error)) {
      error = "cannot write " + path + ": " + error;
      return false;
    }
  }
  // Each buffer holds a whole chunk, at two floats per frame.
  const std::size_t chunkFrames = kStepsPerChunk * synth::synthState.header.samplesPerTick;
  for (auto& frames : capture.frames) frames.assign(2 * chunkFrames, 0.0f);
  while (synth::renderedFrames() < lastFrame && !synth::isRenderFinished()) {
    const std::size_t chunkStart = synth::renderedFrames();
    capture.firstTick = synth::synthState.tick;
    const std::size_t rendered = synth::renderSteps(kStepsPerChunk);
    // Stops when the synth renders nothing more, so the loop cannot spin without progress.
    if (rendered == 0) break;
    // Only the frames inside [firstFrame, lastFrame) are written.
    const std::size_t from = std::max(chunkStart, firstFrame);
    // Example: a chunk starting at frame 40,000 with 30,000 frames, and a range of [50,000,
    // 60,000), writes 10,000 frames from offset 10,000 in the chunk.
    const std::size_t to = std::min(chunkStart + rendered, lastFrame);
    if (from < to)
      for (int channel = 0; channel < kStemChannels; ++channel)
        writers[static_cast<std::size_t>(channel)].write(
            capture.frames[static_cast<std::size_t>(channel)].data() + 2 * (from - chunkStart), to - from);
  }
  for (int channel = 0; channel < kStemChannels; ++channel)
    if (!writers[static_cast<std::size_t>(channel)].close()) {
      error = "writing the stems in " + directory + " failed";
      return false;
    }
  return true;
}

}  // namespace song
