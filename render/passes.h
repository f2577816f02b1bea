// The pass table: every full-screen pass of the show (program, destination, inputs,
// constant uniforms) and the seven pass lists the sections run.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "render/pass_constants.h"
#include "render/targets.h"
#include "render/text_table.h"

namespace render {

struct ConstUniform {
  TextId name;
  std::int32_t offset;  // into kPassConstants
  std::int32_t count;   // components
};


struct PassDesc {
  std::int32_t program;
  std::int32_t destination;  // framebuffer slot: 0 screen, t + 1 target t
  std::int32_t inputCount;
  std::array<std::int32_t, 8> inputs;  // texture numbers, bound to units / uImages[i] in order
  std::int32_t uniformCount;
  std::array<ConstUniform, 3> uniforms;
};

inline constexpr int kPassCount = 87;
inline constexpr int kPassListCount = 7;

extern const std::array<PassDesc, kPassCount> kPassTable;

// Seven lists, each stored as its entry count followed by the pass indexes.
extern const std::array<std::int32_t, kPassListCount * kPassListStride> kPassLists;

// In the warm-up, a pass into a per-frame target draws into this corner of it only:
// the first frame overwrites every per-frame target before any pass reads it, so all the
// warm-up's draw of the chain has to do is make the GL prepare each program for the
// state its pass draws in. (At full size the scene's ray march alone cost a second of
// processor time at 1280x720, paid again by the first frame.)
inline constexpr Size kWarmUpChainViewport{1, 1};

// Sets up pass `pass` (program, framebuffer, viewport, standard and constant uniforms,
// inputs) and returns true when it must be drawn under the run rule. `uResolution` is
// the pass's size; the viewport too, but in the warm-up's chain (kWarmUpChainViewport).
bool runPass(int pass, float seconds, float beats, std::int32_t screenWidth, std::int32_t screenHeight, bool warmUp);

// Whether a pass runs at all in a warm-up or a normal frame.
bool passRuns(int pass, bool warmUp);

// Whether the scene set of pass list `list` reflects (its configuration defines
// REFL_FACTOR; only set A's does).
bool listReflects(int list);

// Whether `pass` only blurs the reflection, which in a list whose set does not reflect
// is an all-zero image that blurs into zeros: such a list may leave it out and keep
// every pixel (the up-sampling pass before it has already written the zeros the
// reflection add reads).
bool blursOnlyTheReflection(int pass);

void setUniformVector(int count, std::int32_t location, const float* values);

// Optional observer of the drawn passes (the capture tool times them).
struct PassObserver {
  virtual ~PassObserver() = default;
  virtual void beforeDraw(int pass) = 0;
  virtual void afterDraw(int pass) = 0;
  // A headless host replaying earlier frames only to restore the uniforms they leave
  // in the programs asks the driver to set everything up but draw nothing.
  virtual bool suppressDraw() const { return false; }
};
void setPassObserver(PassObserver* observer);
PassObserver* passObserver();

// Start-up draws the warm-up while programs are still being built: while a waiter is
// set, runPass hands it the program of each pass that runs before binding it, and the
// waiter returns once that program is built. Empty: every program is built.
void setProgramWaiter(std::function<void(int program)> waiter);

}  // namespace render
