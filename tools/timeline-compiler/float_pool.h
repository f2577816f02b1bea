// Packs curves into one float pool: a curve that already occurs in the pool is reused,
// and a new curve starts on the longest tail of the pool that matches its head.
// Floats compare by their bits, so that -0 and 0 stay distinct values in the tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace timeline_compiler {

struct PoolRun {
  std::int32_t offset = 0;
  std::int32_t length = 0;
};

class FloatPoolBuilder {
 public:
  explicit FloatPoolBuilder(std::vector<float> head);
  // Empty curves get offset 0, length 0.
  PoolRun add(const std::vector<float>& curve);
  const std::vector<float>& pool() const { return pool_; }

 private:
  // Every pool position is indexed by the four floats (one key) starting there, so
  // finding a curve visits only the places that begin with its first key: packing
  // stays near linear in the number of keys instead of scanning the pool per curve.
  // The index is an open-addressing table of chains: a slot holds the first position
  // of a window (its floats are read from the pool), the chain links the later ones.
  static constexpr std::size_t kWindow = 4;

  std::ptrdiff_t firstOccurrence(std::span<const float> curve) const;
  std::size_t longestTailOverlap(std::span<const float> curve) const;
  void indexNewPositions();
  void indexPosition(std::int32_t at);
  // The slot of the window starting at `window`: its chain's, or the empty one to take.
  std::size_t slotOf(const float* window) const;
  void growTable();

  std::vector<float> pool_;
  std::vector<std::int32_t> chainFirst_;      // by slot; -1 is an empty slot
  std::vector<std::int32_t> chainLast_;       // by slot
  std::size_t chainCount_ = 0;
  std::vector<std::int32_t> nextSameWindow_;  // by position; -1 ends a chain
};

}  // namespace timeline_compiler
