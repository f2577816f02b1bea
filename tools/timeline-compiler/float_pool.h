// Packs curves into one float pool: a curve that already occurs in the pool is reused,
// and a new curve starts on the longest tail of the pool that matches its head.
#pragma once

#include <cstdint>
#include <vector>

namespace timeline_compiler {

struct PoolRun {
  std::int32_t offset = 0;
  std::int32_t length = 0;
};

class FloatPoolBuilder {
 public:
  explicit FloatPoolBuilder(std::vector<float> head) : pool_(std::move(head)) {}
  // Empty curves get offset 0, length 0.
  PoolRun add(const std::vector<float>& curve);
  const std::vector<float>& pool() const { return pool_; }

 private:
  std::vector<float> pool_;
};

}  // namespace timeline_compiler
