// wav::StereoWriter as a small RIFF writer (included by tools/common/wav_file.h on
// Windows, where there is no libsndfile): the 16-byte format chunk of IEEE floats as
// libsndfile writes it, a fact chunk with the frame count and the data chunk; the sizes
// are filled in on close.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace wav {

class StereoWriter {
 public:
  StereoWriter() = default;
  StereoWriter(const StereoWriter&) = delete;
  StereoWriter& operator=(const StereoWriter&) = delete;
  ~StereoWriter() {
    if (file_) std::fclose(file_);
  }

  // False (with the reason in error) when the file cannot be created.
  bool open(const std::string& path, std::string& error) {
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
      error = "cannot create the file";
      return false;
    }
    const auto head = header(0);
    ok_ = std::fwrite(head.data(), 1, head.size(), file_) == head.size();
    return ok_;
  }

  void write(const float* frames, std::size_t frameCount) {
    if (!file_ || frameCount == 0) return;
    const std::size_t values = frameCount * kChannels;
    if (std::fwrite(frames, sizeof(float), values, file_) != values) ok_ = false;
    frames_ += frameCount;
  }

  bool close() {
    if (!file_) return false;
    if (frames_ * kBlockAlign + kHeaderBytes > std::numeric_limits<std::uint32_t>::max()) ok_ = false;
    const auto head = header(static_cast<std::uint32_t>(frames_));
    if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(head.data(), 1, head.size(), file_) != head.size())
      ok_ = false;
    if (std::fclose(file_) != 0) ok_ = false;
    file_ = nullptr;
    return ok_;
  }

 private:
  static constexpr std::uint16_t kFormatIeeeFloat = 3;
  static constexpr std::uint16_t kBitsPerSample = 32;
  static constexpr std::uint16_t kBlockAlign = kChannels * kBitsPerSample / 8;
  static constexpr std::uint32_t kFormatBytes = 16;
  static constexpr std::uint32_t kFactBytes = 4;
  static constexpr std::uint32_t kHeaderBytes = 12 + (8 + kFormatBytes) + (8 + kFactBytes) + 8;
  // The data are the floats as they lie in memory: little-endian IEEE on every Windows processor.
  static_assert(sizeof(float) == 4 && std::numeric_limits<float>::is_iec559);

  static void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
  }
  static void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(std::uint8_t(v >> shift));
  }
  static void putTag(std::vector<std::uint8_t>& out, const char (&tag)[5]) { out.insert(out.end(), tag, tag + 4); }

  static std::vector<std::uint8_t> header(std::uint32_t frameCount) {
    const std::uint32_t dataBytes = frameCount * kBlockAlign;
    std::vector<std::uint8_t> out;
    putTag(out, "RIFF");
    put32(out, kHeaderBytes - 8 + dataBytes);
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put32(out, kFormatBytes);
    put16(out, kFormatIeeeFloat);
    put16(out, kChannels);
    put32(out, kSampleRate);
    put32(out, kSampleRate * kBlockAlign);
    put16(out, kBlockAlign);
    put16(out, kBitsPerSample);
    putTag(out, "fact");
    put32(out, kFactBytes);
    put32(out, frameCount);
    putTag(out, "data");
    put32(out, dataBytes);
    return out;
  }

  std::FILE* file_ = nullptr;
  std::uint64_t frames_ = 0;
  bool ok_ = false;
};

}  // namespace wav
