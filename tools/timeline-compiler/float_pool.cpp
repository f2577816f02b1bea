/*
 * Packs curves into one float pool, sharing storage wherever the same run of bits is already
 * there. `add` first looks for the whole curve in the pool through a hashed index of every
 * four-float window, then appends only the part of the curve that does not overlap the pool's
 * current tail. `indexNewPositions` must run after each append so that windows completed by new
 * floats join their chains. Chains stay in increasing position order because positions are indexed
 * in ascending order.
 */
#include "float_pool.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace timeline_compiler {
namespace {

// Bits, not float equality, so -0 and 0 differ and a NaN matches its own bit pattern.
std::uint32_t bitsOf(float v) { return std::bit_cast<std::uint32_t>(v); }

bool sameBits(const float* a, const float* b, std::size_t n) { return std::memcmp(a, b, n * sizeof(float)) == 0; }

std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDull;
  x ^= x >> 33;
  x *= 0xC4CEB9FE1A85EC53ull;
  return x ^ (x >> 33);
}

// Two floats go into each 64-bit half, so the whole window feeds the hash.
std::uint64_t windowHash(const float* w) {
  const std::uint64_t low = std::uint64_t{bitsOf(w[0])} | std::uint64_t{bitsOf(w[1])} << 32;
  const std::uint64_t high = std::uint64_t{bitsOf(w[2])} | std::uint64_t{bitsOf(w[3])} << 32;
  return mix(low ^ mix(high));
}

}  // namespace

FloatPoolBuilder::FloatPoolBuilder(std::vector<float> head) : pool_(std::move(head)) {
  // The table size must stay a power of two, because `slotOf` masks the hash instead of taking a
  // modulus.
  chainFirst_.assign(1024, -1);
  chainLast_.assign(1024, -1);
  indexNewPositions();
}

// Linear probing stops at the chain whose first window has the same bits, or at an empty slot. An
// empty slot always exists because `indexPosition` keeps the table at most half full.
std::size_t FloatPoolBuilder::slotOf(const float* window) const {
  const std::size_t mask = chainFirst_.size() - 1;
  std::size_t slot = windowHash(window) & mask;
  while (chainFirst_[slot] >= 0 && !sameBits(pool_.data() + chainFirst_[slot], window, kWindow)) slot = (slot + 1) & mask;
  return slot;
}

void FloatPoolBuilder::growTable() {
  std::vector<std::int32_t> first(chainFirst_.size() * 2, -1), last(chainFirst_.size() * 2, -1);
  std::swap(first, chainFirst_);
  std::swap(last, chainLast_);
  // Only chain heads move to new slots; `nextSameWindow_` links are by position, so they stay
  // valid.
  for (std::size_t old = 0; old < first.size(); ++old) {
    if (first[old] < 0) continue;
    const std::size_t slot = slotOf(pool_.data() + first[old]);
    chainFirst_[slot] = first[old];
    chainLast_[slot] = last[old];
  }
}

void FloatPoolBuilder::indexPosition(std::int32_t at) {
  // Grows before inserting, keeping the count of chains at or below half the slots.
  if (2 * (chainCount_ + 1) > chainFirst_.size()) growTable();
  const std::size_t slot = slotOf(pool_.data() + at);
  if (chainFirst_[slot] < 0) {
    chainFirst_[slot] = at;
    ++chainCount_;
  } else {
    nextSameWindow_[static_cast<std::size_t>(chainLast_[slot])] = at;
  }
  chainLast_[slot] = at;
}

void FloatPoolBuilder::indexNewPositions() {
  const std::size_t indexed = nextSameWindow_.size();
  // Only positions with a full window after them are indexed. For example, a pool of 6 floats
  // indexes positions 0, 1 and 2.
  const std::size_t complete = pool_.size() >= kWindow ? pool_.size() - kWindow + 1 : 0;
  nextSameWindow_.resize(std::max(indexed, complete), -1);
  for (std::size_t at = indexed; at < complete; ++at) indexPosition(static_cast<std::int32_t>(at));
}

// The lowest offset at which the whole curve lies in the pool, or -1.
std::ptrdiff_t FloatPoolBuilder::firstOccurrence(std::span<const float> curve) const {
  const std::size_t n = curve.size();
  if (n > pool_.size()) return -1;
  if (n < kWindow) {
    for (std::size_t at = 0; at + n <= pool_.size(); ++at)
      if (sameBits(pool_.data() + at, curve.data(), n)) return static_cast<std::ptrdiff_t>(at);
    return -1;
  }
  // Chains run in increasing position, so the first match is the lowest offset.
  for (std::int32_t at = chainFirst_[slotOf(curve.data())]; at >= 0; at = nextSameWindow_[static_cast<std::size_t>(at)]) {
    const auto start = static_cast<std::size_t>(at);
    // Later chain entries start even further on, so none of them can fit either.
    if (start + n > pool_.size()) return -1;
    if (sameBits(pool_.data() + start, curve.data(), n)) return at;
  }
  return -1;
}

// The longest proper head of the curve that ends the pool (Knuth-Morris-Pratt over the
// pool's last n - 1 floats), so the curve can start on it.
std::size_t FloatPoolBuilder::longestTailOverlap(std::span<const float> curve) const {
  // Capped at n - 1 so the overlap is a proper head. The caller must not pass an empty curve,
  // since n - 1 would wrap around.
  const std::size_t m = std::min(curve.size() - 1, pool_.size());
  if (m == 0) return 0;
  // border[i]: length of the longest proper head of curve[0..i] that also ends it.
  std::vector<std::size_t> border(m, 0);
  for (std::size_t i = 1, k = 0; i < m; ++i) {
    while (k > 0 && bitsOf(curve[i]) != bitsOf(curve[k])) k = border[k - 1];
    if (bitsOf(curve[i]) == bitsOf(curve[k])) ++k;
    border[i] = k;
  }
  std::size_t matched = 0;
  // Example: for pool [1,2,3] and curve [2,3,4], m is 2; floats 2 and 3 both match, so the result
  // is 2.
  for (std::size_t at = pool_.size() - m; at < pool_.size(); ++at) {
    while (matched > 0 && bitsOf(pool_[at]) != bitsOf(curve[matched])) matched = border[matched - 1];
    if (bitsOf(pool_[at]) == bitsOf(curve[matched])) ++matched;
  }
  return matched;
}

PoolRun FloatPoolBuilder::add(const std::vector<float>& curve) {
  const std::size_t n = curve.size();
  if (n == 0) return {0, 0};
  if (const std::ptrdiff_t at = firstOccurrence(curve); at >= 0) {
    return {static_cast<std::int32_t>(at), static_cast<std::int32_t>(n)};
  }
  const std::size_t overlap = longestTailOverlap(curve);
  // Continuing the example, offset is 1 and only the 4 is appended, giving the pool [1,2,3,4].
  const std::size_t offset = pool_.size() - overlap;
  pool_.insert(pool_.end(), curve.begin() + static_cast<std::ptrdiff_t>(overlap), curve.end());
  indexNewPositions();
  return {static_cast<std::int32_t>(offset), static_cast<std::int32_t>(n)};
}

}  // namespace timeline_compiler
