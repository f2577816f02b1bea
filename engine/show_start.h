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
  double warmUpSeconds = 0.0;        // the warm-up frame, its waits for programs included
  double warmUpWaitSeconds = 0.0;    // waiting in the warm-up for programs still being built
  double otherProgramsSeconds = 0.0;  // finishing the rest after the warm-up
};

// The programs the warm-up and the first frame draw (the first section's pass list and
// the generators), in the order they draw them.
std::vector<int> programsOfTheFirstFrames();

// Every program once, the longest source first (a program's length stands in for the
// time it takes to build): the two threads take the slowest ones early, so neither is
// left with a long one at the end while the other waits. A thread that needs a program
// for the warm-up takes it out of turn.
std::vector<int> programBuildOrder();

// On a current GL context for a screen of `width` x `height`: builds every program,
// creates the render targets (then calls `step`) and runs the warm-up frame at time 0
// from a fresh frame state (then `step`). `step` also runs once per program built,
// between passes of the warm-up too (it may draw: every pass binds what it uses).
// Given a context sharing the current one's objects, a worker thread builds programs
// on it meanwhile and rehearses the draws of the first frames' programs there; each
// warm-up pass needs only its own program (building others while another thread has
// it in hand), and the rest are finished after the warm-up, so every program is built
// when this returns. Programs that fail are in the
// result; start-up goes on without them. Instrumentation (the capture tool's heat
// map) goes into the marching programs only; the show passes none.
BuiltEngine buildEngine(std::int32_t width, std::int32_t height, const std::function<void()>& step,
                        const render::SceneInstrumentation& instrumentation = {},
                        std::unique_ptr<platform::SharedGlContext> worker = nullptr);

}  // namespace engine
