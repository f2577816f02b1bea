// The lens-dirt generator drawn blob by blob: each of its thousand blobs adds colour
// only within a small radius, so drawing each over its own square (summed in blob
// order by additive blending) gives the texture of the one-pass program at a small
// part of the cost. Its three stage programs are built from the generator's own text.
#pragma once

#include <cstdint>

namespace render {

// Builds the stage programs after the generator program itself; false when one fails
// (the generator pass then draws the one-pass program).
bool buildLensDirtStages();

// Draws the lens-dirt pass into the bound target (its viewport set), through the stage
// programs when they were built from the current generator program. Uses the
// full-size work target for the blob sum; leaves blending and scissoring off.
void drawLensDirt();

// Draws each stage program once in miniature in the state drawLensDirt draws it in, on
// the calling thread's (worker's) context (render/pass_rehearsal.h); nothing when the
// stages were not built.
void rehearseLensDirt(std::int32_t width, std::int32_t height);

}  // namespace render
