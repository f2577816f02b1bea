// The embedded sample records appended to the patch, as the sample encoder
// writes them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace patchc {

// Sample ids of a record list ending with 0xDEAD; false if it is malformed.
bool sampleRecordIds(std::span<const uint16_t> records, std::vector<int>& ids);

}  // namespace patchc
