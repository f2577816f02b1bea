// The start-up the show, the capture tool and the studio share: the synthesizer on the
// built-in song, then, on a current GL context, the programs, the render targets and
// the warm-up frame that fills the generated textures. And the one conversion from
// playback time to the timeline's beats.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/shared_gl_context.h"
#include "render/programs.h"

namespace engine {

// Beats per second of the built-in song: its tempo / 60, in float as the show takes it.
float builtinBeatsPerSecond();

// The timeline's time at `seconds` of playback.
inline float beatsAt(float seconds, float beatsPerSecond) { return seconds * beatsPerSecond; }

// Starts the synthesizer's render thread on the built-in song with the platform's
// gm.dls. Returns one line to report when no bank was found, else nothing.
std::string startBuiltinSynth();

struct BuiltEngine {
  std::vector<render::ProgramBuildResult> programs;
  double firstProgramsSeconds = 0.0;  // building until the first frames' programs were ready
  double warmUpSeconds = 0.0;
  double otherProgramsSeconds = 0.0;  // finishing the rest after the warm-up
};

// The programs the warm-up and the first frame draw (the first section's pass list and
// the generators), in the order they draw them.
std::vector<int> programsOfTheFirstFrames();

// Every program once: those of the first frames first, in drawing order, then the
// ray-marching programs (the slowest to build), then the rest in table order.
std::vector<int> programBuildOrder();

// On a current GL context for a screen of `width` x `height`: builds every program,
// creates the render targets (then calls `step`) and runs the warm-up frame at time 0
// from a fresh frame state (then `step`). `step` also runs once per program built.
// Given a context sharing the current one's objects, a worker thread builds programs
// on it meanwhile: the warm-up starts once its own programs are built and the rest
// are finished after it, so every program is built when this returns. Programs that
// fail are in the result; start-up goes on without them. Instrumentation (the capture
// tool's heat map) goes into the marching programs only; the show passes none.
BuiltEngine buildEngine(std::int32_t width, std::int32_t height, const std::function<void()>& step,
                        const render::SceneInstrumentation& instrumentation = {},
                        std::unique_ptr<platform::SharedGlContext> worker = nullptr);

}  // namespace engine
