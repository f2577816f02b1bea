// Stereo 32-bit float WAV files at 44,100 Hz, the one format the tools write audio in.
// Header-only; a tool that includes it links libsndfile. The Windows build, for which
// there is no libsndfile, writes the same files with a small RIFF writer.
#pragma once

#include <cstddef>
#include <string>

#include "synth/song_format.h"

namespace wav {

using synth::kSampleRate;
inline constexpr int kChannels = 2;

}  // namespace wav

#ifdef _WIN32
#include "tools/common/wav_file_riff.h"
#else
#include "tools/common/wav_file_sndfile.h"
#endif

namespace wav {

// The whole file at once: true when it was written completely.
inline bool writeStereo(const std::string& path, const float* frames, std::size_t frameCount) {
  StereoWriter writer;
  std::string error;
  if (!writer.open(path, error)) return false;
  writer.write(frames, frameCount);
  return writer.close();
}

}  // namespace wav
