// Stereo 32-bit float WAV files at 44,100 Hz, the one format the tools write audio in.
// Header-only; a tool that includes it links libsndfile.
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <string>

#include "synth/song_format.h"

namespace wav {

using synth::kSampleRate;
inline constexpr int kChannels = 2;

// Writes interleaved stereo frames as they come; close() reports whether every write
// and the final header update succeeded.
class StereoWriter {
 public:
  StereoWriter() = default;
  StereoWriter(const StereoWriter&) = delete;
  StereoWriter& operator=(const StereoWriter&) = delete;
  ~StereoWriter() {
    if (file_) sf_close(file_);
  }

  // False (with the reason in error) when the file cannot be created.
  bool open(const std::string& path, std::string& error) {
    SF_INFO info{};
    info.samplerate = kSampleRate;
    info.channels = kChannels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    file_ = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file_) error = sf_strerror(nullptr);
    ok_ = file_ != nullptr;
    return ok_;
  }

  void write(const float* frames, std::size_t frameCount) {
    if (!file_ || frameCount == 0) return;
    const auto count = static_cast<sf_count_t>(frameCount);
    if (sf_writef_float(file_, frames, count) != count) ok_ = false;
  }

  bool close() {
    if (!file_) return false;
    if (sf_close(file_) != 0) ok_ = false;
    file_ = nullptr;
    return ok_;
  }

 private:
  SNDFILE* file_ = nullptr;
  bool ok_ = false;
};

// The whole file at once: true when it was written completely.
inline bool writeStereo(const std::string& path, const float* frames, std::size_t frameCount) {
  StereoWriter writer;
  std::string error;
  if (!writer.open(path, error)) return false;
  writer.write(frames, frameCount);
  return writer.close();
}

}  // namespace wav
