// Memory for the synthesizer: zero-filled 16-byte-aligned blocks, released
// only in a batch after each output sample so that a block freed mid-sample
// stays readable.
#pragma once

#include <cstddef>

namespace synth {

void* allocAligned(size_t byteCount);
void releaseDeferred(void* block);
void drainReleases();
// Blocks currently allocated and not yet drained (for tests and reports).
size_t liveBlockCount();
// Frees every block at once, pending or not (a reset of the synthesizer).
void releaseAllBlocks();

}  // namespace synth
