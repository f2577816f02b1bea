// Packs curves into one float pool: a curve that already occurs in the pool is reused,
// and a new curve starts on the longest tail of the pool that matches its head.
// Floats compare by their bits, so that -0 and 0 stay distinct values in the tables.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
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
  static constexpr std::size_t kWindow = 4;
  using Window = std::array<std::uint32_t, kWindow>;
  struct WindowHash {
    std::size_t operator()(const Window& w) const;
  };
  struct Chain {
    std::int32_t first = -1;
    std::int32_t last = -1;
  };

  std::ptrdiff_t firstOccurrence(std::span<const float> curve) const;
  std::size_t longestTailOverlap(std::span<const float> curve) const;
  void indexNewPositions();

  std::vector<float> pool_;
  std::unordered_map<Window, Chain, WindowHash> windows_;
  std::vector<std::int32_t> nextSameWindow_;  // by position; -1 ends a chain
};

}  // namespace timeline_compiler
