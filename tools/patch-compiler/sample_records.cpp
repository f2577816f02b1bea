/*
 * Walks the record list and collects each record's id, stepping over 7 header words plus the
 * payload words. The end word is tested first, and ids above 255 are refused. A record that is cut
 * short, or a list with no end word or with words after it, returns false.
 */
#include "sample_records.h"

#include "synth/patch_format.h"

namespace patchc {

bool sampleRecordIds(std::span<const uint16_t> records, std::vector<int>& ids) {
  size_t w = 0;
  while (w < records.size()) {
    if (records[w] == synth::kSampleListEnd) return w + 1 == records.size();
    if (w + 7 > records.size() || records[w] > 255) return false;
    const uint32_t bytes = records[w + 5] | static_cast<uint32_t>(records[w + 6]) << 16;
    ids.push_back(records[w]);
    w += 7 + (bytes + 1) / 2;
  }
  return false;
}

}  // namespace patchc
