// Builds the program table on two threads at once: the calling thread, and a worker
// thread on a context that shares the programs. Programs are taken in the order the
// start-up needs them, so the first frames' programs are ready first and the rest are
// built while the calling thread draws the warm-up. The worker can also rehearse the
// draws of the programs it builds (render/pass_rehearsal.h), so that the calling
// thread's first draw of them finds their machine code made.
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

class ProgramBuilder {
 public:
  // `order` lists every program once, the first needed first. Without a worker context
  // the calling thread builds them all. `rehearse`, when given, runs on the worker for
  // each program it built successfully, before the program counts as built (so the
  // calling thread never draws a program the worker still draws).
  ProgramBuilder(std::vector<int> order, const SceneInstrumentation& instrumentation,
                 std::unique_ptr<platform::SharedGlContext> worker, std::function<void(int)> rehearse = {});
  ~ProgramBuilder();
  ProgramBuilder(const ProgramBuilder&) = delete;
  ProgramBuilder& operator=(const ProgramBuilder&) = delete;

  // Returns once every program in `needed` is built, building those of them that no
  // thread has taken yet on the calling thread. `afterEach` runs on the calling thread
  // once for each program built by either thread, as it learns of it.
  void buildNeeded(std::span<const int> needed, const std::function<void()>& afterEach);

  // Builds what is left on both threads and waits for the worker; one result per
  // program, in program order.
  std::vector<ProgramBuildResult> finish(const std::function<void()>& afterEach);

 private:
  enum class State { Waiting, Building, Built };

  int takeNext(std::span<const int> among);  // -1 when none is left; holds mutex_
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
  std::array<State, kProgramCount> states_{};
  std::array<ProgramBuildResult, kProgramCount> results_{};
  int builtCount_ = 0;
  int reportedCount_ = 0;
  std::thread worker_;
};

}  // namespace render
