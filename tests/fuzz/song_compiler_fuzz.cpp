// The song compiler on arbitrary source text: it must report, never crash or hang;
// what it accepts must encode and decode back to the same streams.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "song_compiler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  const songc::CompileResult result = songc::compileSong(source, "fuzz.txt");
  if (!result.ok) return 0;
  songc::Song decoded;
  if (!songc::decodeSong(result.data, decoded) || decoded.streams.size() != result.song.streams.size()) std::abort();
  return 0;
}
