// Builds the program table on two threads at once: the calling thread, and a worker
// thread on a context that shares the programs. The worker takes programs in the given
// order; the calling thread takes those it needs out of turn, and the others in turn
// while it waits, so that both threads stay busy until all are built. The worker can
// also rehearse the draws of the programs it builds (render/pass_rehearsal.h), so that
// the calling thread's first draw of them finds their machine code made.
#pragma once

#include <array>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "platform/shared_gl_context.h"
#include "render/programs.h"

namespace render {

enum class BuildState { Waiting, Building, Built };

// The program a thread takes next from `order` (which lists every program once, the
// first to take first), or -1 when it should wait. A thread that needs nothing in
// particular (the worker: `needed` empty) takes the first waiting program. A thread that
// needs programs takes the first of them still waiting; while every one it still needs
// is being built elsewhere, it takes the first waiting program of any kind instead of
// sitting idle (all are built before start-up ends, and idle time is a core unused).
// -1 also when everything it needs is built.
int nextProgramToBuild(std::span<const int> order, std::span<const BuildState> states, std::span<const int> needed);

class ProgramBuilder {
 public:
  // `order` lists every program once, the first to take first. Without a worker context
  // the calling thread builds them all. `rehearse`, when given, runs on the worker for
  // each program it built successfully, before the program counts as built (so the
  // calling thread never draws a program the worker still draws).
  ProgramBuilder(std::vector<int> order, const SceneInstrumentation& instrumentation,
                 std::unique_ptr<platform::SharedGlContext> worker, std::function<void(int)> rehearse = {});
  ~ProgramBuilder();
  ProgramBuilder(const ProgramBuilder&) = delete;
  ProgramBuilder& operator=(const ProgramBuilder&) = delete;

  // Returns once every program in `needed` is built, building those of them that no
  // thread has taken yet on the calling thread, and others while the worker has the
  // needed ones in hand (see nextProgramToBuild). `afterEach` runs on the calling thread
  // once for each program built by either thread, as it learns of it.
  void buildNeeded(std::span<const int> needed, const std::function<void()>& afterEach);

  // Builds what is left on both threads and waits for the worker; one result per
  // program, in program order.
  std::vector<ProgramBuildResult> finish(const std::function<void()>& afterEach);

 private:
  int takeNext(std::span<const int> needed);  // -1: wait (or done); holds mutex_
  void build(int program, bool onWorker);
  void runWorker();
  // Calls afterEach for the programs built since the last call, without the lock.
  void reportBuilt(std::unique_lock<std::mutex>& lock, const std::function<void()>& afterEach);

  const std::vector<int> order_;
  const SceneInstrumentation instrumentation_;
  std::unique_ptr<platform::SharedGlContext> workerContext_;
  const std::function<void(int)> rehearse_;

  std::mutex mutex_;
  std::condition_variable built_;
  std::array<BuildState, kProgramCount> states_{};
  std::array<ProgramBuildResult, kProgramCount> results_{};
  int builtCount_ = 0;
  int reportedCount_ = 0;
  std::thread worker_;
};

}  // namespace render
