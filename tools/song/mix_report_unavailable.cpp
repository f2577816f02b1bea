// The Windows build's mix measurement: libebur128 has no Windows build here, so
// --report says so instead of measuring.
#include "tools/song/mix_report.h"

namespace song {

bool measureMix(const float*, std::size_t, double, double, const std::vector<BeatSpan>&, MixReport&,
                std::string& error) {
  error = "--report needs libebur128, which this Windows build does not have; use the Linux build";
  return false;
}

std::string formatMixReport(const MixReport&) { return {}; }

}  // namespace song
