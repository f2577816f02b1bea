/*
 * Shares per-program build states, results and a built count between the calling thread and the
 * worker under one mutex, with a condition variable signalled at each finished build. Compiling
 * runs outside the lock, so both threads build at once; only taking a program (Waiting to
 * Building) and recording it (Building to Built) hold the mutex. The calling thread drives the
 * work through buildNeeded, and finish calls that for the whole order before joining the worker.
 */
#include "render/program_builder.h"

#include "platform/gl.h"

#include <algorithm>
#include <utility>

namespace render {

// Example: order {3, 1, 2} with needed {2}. If program 2 is Building elsewhere and program 1 is
// Waiting, no needed program is waiting, so 1 is returned. If program 1 is Building too, the
// result is -1 and the caller waits.
int nextProgramToBuild(std::span<const int> order, std::span<const BuildState> states, std::span<const int> needed) {
  auto state = [&states](int program) { return states[static_cast<std::size_t>(program)]; };
  auto isNeeded = [&needed](int program) { return std::find(needed.begin(), needed.end(), program) != needed.end(); };
  if (!needed.empty()) {
    if (std::all_of(needed.begin(), needed.end(), [&](int program) { return state(program) == BuildState::Built; })) {
      return -1;
    }
    for (int program : order) {
      if (state(program) == BuildState::Waiting && isNeeded(program)) return program;
    }
  }
  for (int program : order) {
    if (state(program) == BuildState::Waiting) return program;
  }
  return -1;
}

ProgramBuilder::ProgramBuilder(std::vector<int> order, const SceneInstrumentation& instrumentation,
                               std::unique_ptr<platform::SharedGlContext> worker, std::function<void(int)> rehearse)
    : order_(std::move(order)),
      instrumentation_(instrumentation),
      workerContext_(std::move(worker)),
      rehearse_(std::move(rehearse)) {
  states_.fill(BuildState::Waiting);
  // The thread starts at the end of the constructor body, after every member it reads has been
  // initialised.
  if (workerContext_) worker_ = std::thread([this] { runWorker(); });
}

ProgramBuilder::~ProgramBuilder() {
  if (!worker_.joinable()) return;
  {
    // Nothing more for the worker to take: it ends after the program in its hands.
    std::lock_guard lock(mutex_);
    // Marking the leftover programs Built makes the worker's next takeNext return -1, so join
    // waits for at most the one build in progress.
    for (BuildState& state : states_) {
      if (state == BuildState::Waiting) state = BuildState::Built;
    }
  }
  worker_.join();
}

int ProgramBuilder::takeNext(std::span<const int> needed) {
  const int program = nextProgramToBuild(order_, states_, needed);
  // Marking it Building keeps the other thread from taking the same program.
  if (program >= 0) states_[static_cast<std::size_t>(program)] = BuildState::Building;
  return program;
}

void ProgramBuilder::build(int program, bool onWorker) {
  ProgramBuildResult result = buildTableProgram(program, instrumentation_);
  if (onWorker) {
    // Rehearsal runs only for programs that linked, and always before the state turns Built.
    if (rehearse_ && result.linked) rehearse_(program);
    // Complete before the other context uses it.
    glFinish();
  }
  std::lock_guard lock(mutex_);
  results_[static_cast<std::size_t>(program)] = std::move(result);
  states_[static_cast<std::size_t>(program)] = BuildState::Built;
  ++builtCount_;
  built_.notify_all();
}

void ProgramBuilder::runWorker() {
  if (!workerContext_->makeCurrent()) return;  // the calling thread then builds everything
  for (;;) {
    int program = -1;
    {
      std::lock_guard lock(mutex_);
      // An empty `needed` means any waiting program in order.
      program = takeNext({});
    }
    if (program < 0) break;
    build(program, true);
  }
  workerContext_->release();
}

void ProgramBuilder::reportBuilt(std::unique_lock<std::mutex>& lock, const std::function<void()>& afterEach) {
  // reportedCount_ is updated before unlocking, so builds that finish while afterEach runs are
  // reported on the next call, once each. Example: with 5 built and 3 reported, afterEach runs
  // twice.
  const int newlyBuilt = builtCount_ - reportedCount_;
  reportedCount_ = builtCount_;
  if (!afterEach || newlyBuilt == 0) return;
  lock.unlock();
  for (int i = 0; i < newlyBuilt; ++i) afterEach();
  lock.lock();
}

void ProgramBuilder::buildNeeded(std::span<const int> needed, const std::function<void()>& afterEach) {
  std::unique_lock lock(mutex_);
  bool flushed = false;
  for (;;) {
    reportBuilt(lock, afterEach);
    // An empty `needed` is all Built at once, so the call returns right after reporting; that
    // keeps takeNext below from seeing an empty list.
    const bool ready = std::all_of(needed.begin(), needed.end(), [this](int program) {
      return states_[static_cast<std::size_t>(program)] == BuildState::Built;
    });
    if (ready) return;
    if (!flushed) {
      // The draws this context has queued go to the rasterizer now, which then works
      // while this thread builds or waits (a software GL starts them only on a flush).
      lock.unlock();
      glFlush();
      lock.lock();
      flushed = true;
      continue;
    }
    // Not empty (that would mean "any" to takeNext): `needed` lists at least one program not built.
    const int program = takeNext(needed);
    if (program < 0) {
      // Woken by build's notify_all; the loop rechecks everything, which also covers spurious
      // wakeups.
      built_.wait(lock);
      continue;
    }
    lock.unlock();
    build(program, false);
    lock.lock();
  }
}

std::vector<ProgramBuildResult> ProgramBuilder::finish(const std::function<void()>& afterEach) {
  // Needs every program. Once none is Waiting, the worker's takeNext returns -1 and it releases
  // its context, so the join ends.
  buildNeeded(order_, afterEach);
  if (worker_.joinable()) worker_.join();
  // Copies the results in program index order.
  return {results_.begin(), results_.end()};
}

}  // namespace render
