// A RIFF/WAVE file of IEEE-float stereo: the 16-byte format chunk (as libsndfile writes
// it, which every reader takes), a fact chunk with the frame count, and the data chunk.
#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

#include "tools/song/wav_out.h"

namespace {

// The WAVE format tag for IEEE floating-point samples.
constexpr std::uint16_t kFormatIeeeFloat = 3;
constexpr std::uint16_t kChannels = 2;
constexpr std::uint16_t kBitsPerSample = 32;
constexpr std::uint32_t kFormatChunkBytes = 16;
constexpr std::uint32_t kFactChunkBytes = 4;
// 4 bytes for "WAVE", 24 for the format chunk, 12 for the fact chunk and 8 for the data chunk
// header: 48 bytes, which with the data make up the RIFF size field.
constexpr std::uint32_t kHeaderBytesAfterRiffSize = 4 + (8 + kFormatChunkBytes) + (8 + kFactChunkBytes) + 8;

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  // Low byte first: WAV fields are little-endian whatever the host's byte order.
  out.push_back(std::uint8_t(v));
  out.push_back(std::uint8_t(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(std::uint8_t(v >> shift));
}

// Copies the four characters without the string's terminator.
void putTag(std::vector<std::uint8_t>& out, const char (&tag)[5]) { out.insert(out.end(), tag, tag + 4); }

std::vector<std::uint8_t> header(std::uint32_t frameCount, std::uint32_t dataBytes, int sampleRate) {
  // 2 channels × 4 bytes = 8 bytes per frame; at 44,100 Hz the byte rate is 352,800.
  constexpr std::uint16_t blockAlign = kChannels * kBitsPerSample / 8;
  std::vector<std::uint8_t> out;
  putTag(out, "RIFF");
  put32(out, kHeaderBytesAfterRiffSize + dataBytes);
  putTag(out, "WAVE");
  putTag(out, "fmt ");
  put32(out, kFormatChunkBytes);
  put16(out, kFormatIeeeFloat);
  put16(out, kChannels);
  put32(out, std::uint32_t(sampleRate));
  put32(out, std::uint32_t(sampleRate) * blockAlign);
  put16(out, blockAlign);
  put16(out, kBitsPerSample);
  putTag(out, "fact");
  put32(out, kFactChunkBytes);
  put32(out, frameCount);
  putTag(out, "data");
  put32(out, dataBytes);
  return out;
}

// The data chunk is little-endian floats, as they lie in memory on Windows' processors.
static_assert(sizeof(float) == 4 && std::numeric_limits<float>::is_iec559);

}  // namespace

bool writeFloatStereoWav(const std::string& path, const float* frames, std::size_t frameCount, int sampleRate,
                         std::string& error) {
  const std::uint64_t dataBytes = std::uint64_t(frameCount) * kChannels * sizeof(float);
  // The RIFF size field is 32 bits and must hold the data plus 48 header bytes, so longer audio is
  // refused before any file is created.
  if (dataBytes + kHeaderBytesAfterRiffSize > std::numeric_limits<std::uint32_t>::max()) {
    error = "cannot write " + path + ": too long for a WAV file";
    return false;
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    error = "cannot write " + path;
    return false;
  }
  const auto head = header(std::uint32_t(frameCount), std::uint32_t(dataBytes), sampleRate);
  bool ok = std::fwrite(head.data(), 1, head.size(), file) == head.size();
  // Samples go out as they lie in memory, the layout the static_assert above pins down.
  ok = ok && std::fwrite(frames, sizeof(float), frameCount * kChannels, file) == frameCount * kChannels;
  // fclose runs even after a failed write, and its own failure counts too, since buffered bytes
  // are written then.
  ok = (std::fclose(file) == 0) && ok;
  if (!ok) error = "writing " + path + " failed";
  return ok;
}
