// Writing the rendered song as a 32-bit float stereo WAV file: libsndfile on Linux; on
// Windows, where no build of it is at hand, a minimal RIFF writer.
#pragma once

#include <cstddef>
#include <string>

// Writes frameCount interleaved stereo frames at sampleRate to path. Returns false with
// one readable line in error when the file cannot be written whole.
bool writeFloatStereoWav(const std::string& path, const float* frames, std::size_t frameCount, int sampleRate,
                         std::string& error);
