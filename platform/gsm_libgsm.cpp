/*
 * Decodes WAVE-style GSM 6.10 through libgsm: each call makes its own decoder, switches it to the
 * WAV49 layout, and decodes every whole 65-byte block as two frames into adjacent 160-sample
 * halves of that block's 320 samples in `pcm`. For example, 130 bytes give two blocks and 640
 * samples, while 64 bytes give none and false.
 */
#include <gsm.h>

#include <cstring>

#include "platform/gsm.h"

namespace platform {
namespace {

constexpr std::size_t kGsmFrameSamples = 160;

struct GsmDecoder {
  gsm handle = gsm_create();
  ~GsmDecoder() {
    if (handle) gsm_destroy(handle);
  }
};

}  // namespace

bool decodeGsm610(const std::uint8_t* data, std::size_t byteCount, std::uint32_t, std::vector<std::int16_t>& pcm) {
  pcm.clear();
  const std::size_t blocks = byteCount / kGsmBlockBytes;
  GsmDecoder decoder;
  if (blocks == 0 || decoder.handle == nullptr) return false;
  int one = 1;
  gsm_option(decoder.handle, GSM_OPT_WAV49, &one);
  pcm.resize(blocks * kGsmBlockSamples);
  // A block is two frames of 32.5 bytes; the decoder keeps the shared half byte.
  std::vector<gsm_byte> block(kGsmBlockBytes);
  for (std::size_t b = 0; b < blocks; ++b) {
    // Copied out because gsm_decode takes a non-const byte pointer and `data` is const.
    std::memcpy(block.data(), data + b * kGsmBlockBytes, kGsmBlockBytes);
    gsm_signal* out = pcm.data() + b * kGsmBlockSamples;
    if (gsm_decode(decoder.handle, block.data(), out) < 0 ||
        gsm_decode(decoder.handle, block.data() + 33, out + kGsmFrameSamples) < 0) {
      pcm.clear();
      return false;
    }
  }
  return true;
}

}  // namespace platform
