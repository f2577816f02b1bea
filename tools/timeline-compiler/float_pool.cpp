#include "float_pool.h"

#include <algorithm>
#include <cstring>

namespace timeline_compiler {
namespace {

// Bitwise equality, so that -0 and 0 stay distinct values in the tables.
bool sameBits(const float* a, const float* b, std::size_t n) { return std::memcmp(a, b, n * sizeof(float)) == 0; }

}  // namespace

PoolRun FloatPoolBuilder::add(const std::vector<float>& curve) {
  const std::size_t n = curve.size();
  if (n == 0) return {0, 0};
  if (pool_.size() >= n) {
    for (std::size_t at = 0; at + n <= pool_.size(); ++at) {
      if (sameBits(pool_.data() + at, curve.data(), n)) {
        return {static_cast<std::int32_t>(at), static_cast<std::int32_t>(n)};
      }
    }
  }
  std::size_t overlap = std::min(n - 1, pool_.size());
  while (overlap > 0 && !sameBits(pool_.data() + pool_.size() - overlap, curve.data(), overlap)) --overlap;
  const std::size_t offset = pool_.size() - overlap;
  pool_.insert(pool_.end(), curve.begin() + static_cast<std::ptrdiff_t>(overlap), curve.end());
  return {static_cast<std::int32_t>(offset), static_cast<std::int32_t>(n)};
}

}  // namespace timeline_compiler
