// The block allocator. Each block carries a 16-byte header linking it into the
// list of live blocks, so a reset can return everything and tests can count
// blocks.
#include "synth/allocator.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace synth {

namespace {

struct alignas(16) BlockHeader {
  BlockHeader* previous;
  BlockHeader* next;
};
static_assert(sizeof(BlockHeader) == 16);
// Aligned new rather than aligned_alloc, which not every C runtime has.
constexpr std::align_val_t kBlockAlignment{16};

BlockHeader liveBlocks{&liveBlocks, &liveBlocks};
size_t liveCount = 0;

// Pending releases; grows instead of overflowing when one sample releases
// more blocks than the usual capacity.
BlockHeader** pendingReleases = nullptr;
size_t pendingCount = 0;
size_t pendingCapacity = 0;

BlockHeader* headerOf(void* block) { return static_cast<BlockHeader*>(block) - 1; }

void unlinkAndFree(BlockHeader* header) {
  header->previous->next = header->next;
  header->next->previous = header->previous;
  --liveCount;
  ::operator delete(header, kBlockAlignment);
}

void growPendingList() {
  const size_t capacity = pendingCapacity == 0 ? 65536 : pendingCapacity * 2;
  auto* grown = static_cast<BlockHeader**>(std::realloc(pendingReleases, capacity * sizeof(BlockHeader*)));
  pendingReleases = grown;
  pendingCapacity = capacity;
}

}  // namespace

void* allocAligned(size_t byteCount) {
  const size_t rounded = (byteCount + 15) & ~size_t(15);
  auto* header = static_cast<BlockHeader*>(::operator new(sizeof(BlockHeader) + rounded, kBlockAlignment));
  std::memset(header + 1, 0, rounded);
  header->previous = &liveBlocks;
  header->next = liveBlocks.next;
  liveBlocks.next->previous = header;
  liveBlocks.next = header;
  ++liveCount;
  return header + 1;
}

void releaseDeferred(void* block) {
  if (block == nullptr) return;
  if (pendingCount == pendingCapacity) growPendingList();
  pendingReleases[pendingCount++] = headerOf(block);
}

void drainReleases() {
  while (pendingCount > 0) unlinkAndFree(pendingReleases[--pendingCount]);
}

size_t liveBlockCount() { return liveCount; }

void releaseAllBlocks() {
  pendingCount = 0;
  while (liveBlocks.next != &liveBlocks) unlinkAndFree(liveBlocks.next);
}

}  // namespace synth
