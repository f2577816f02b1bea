// Drawing a program once in miniature on a worker's context, so that a software GL
// (llvmpipe) generates the program's machine code there, off the thread that draws
// the show. That code depends on the draw's state (the number and format of colour
// attachments, blending, and each input texture's format, filtering, wrapping and
// whether its sides are powers of two), so the miniature reproduces that state with
// stand-ins: a one-pixel framebuffer with as many RGBA32F attachments as the real
// destination, and per input a tiny texture matching the real one in all but size.
// The GL keeps the code it generated (in its shader cache), and the real draw of the
// same program in the same state later finds it there.
#pragma once

#include <array>
#include <cstdint>

namespace render {

// The state of one draw that decides its machine code.
struct DrawState {
  std::uint32_t program = 0;
  int attachments = 1;                  // RGBA32F colour attachments drawn into
  int inputCount = 0;                   // inputs on units 0 to inputCount - 1
  std::array<int, 8> inputTargets{};    // the render target each unit's texture belongs to
  bool additiveBlend = false;           // blending ONE, ONE with a scissor box, as the blob sum draws
};

// On the calling thread's context: draws `state.program` once into one pixel of a
// stand-in destination with stand-ins of its inputs, for a screen of `width` x
// `height` (which decides the screen-sized inputs' sides). Sets the program's sampler
// uniforms uImages[i] to unit i, as the real draw does, and no other uniform; leaves
// the context's bindings, viewport, blending and scissoring as they were. Returns
// once the draw is complete.
void rehearseDraw(const DrawState& state, std::int32_t width, std::int32_t height);

// Whether pass `pass` can be rehearsed: it draws into a render target (the screen's
// format is the window system's, which a stand-in cannot promise to match).
bool passCanBeRehearsed(int pass);

// The state in which pass `pass` draws its program (built already).
DrawState passDrawState(int pass);

}  // namespace render
