// GSM 6.10 in the 65-byte block layout of WAVE files (two 160-sample frames per block)
// to 16-bit PCM: through libgsm on Linux, through the Audio Compression Manager on
// Windows. Both produce the same samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

inline constexpr std::size_t kGsmBlockBytes = 65;
inline constexpr std::size_t kGsmBlockSamples = 320;

// Decodes the whole blocks of `data` (a trailing partial block is left out) recorded at
// `sampleRate`. Returns false, with `pcm` empty, when there is no whole block or the
// decoder refuses the data.
bool decodeGsm610(const std::uint8_t* data, std::size_t byteCount, std::uint32_t sampleRate,
                  std::vector<std::int16_t>& pcm);

}  // namespace platform
