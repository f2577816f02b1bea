// Flat evaluation schedules: the evaluation walk of a subgraph, unrolled once
// into a list of steps that each sample runs from top to bottom.
//
// The walk spends most of its time on calls and on finding which inputs to
// visit, not on the nodes' own work. A schedule does the same work in the same
// order without either: every node of the common form (see ComputeForm)
// becomes an enter step, the steps of its inputs, and a compute step. The
// enter step does what the walk does on reaching the node: if the node already
// has this sample's tick it skips the node's whole region, otherwise it stamps
// the node. Nodes of other forms are called through their evaluate operation
// exactly when the walk would call them. So the same nodes compute in the
// same order as in the walk, whatever was evaluated before the schedule ran.
#pragma once

#include <xmmintrin.h>

#include <cstdint>

#include "synth/node.h"
#include "synth/synth_state.h"

namespace synth {

enum class StepKind : uint32_t {
  enter,    // skip to skipTo if the node has this tick, else stamp it
  compute,  // the node's compute operation
  leaf,     // enter and compute of a node without evaluated inputs
  call,     // the node's evaluate operation, when its stamp asks for a call
  stampAndCompute,  // a node reached only through this step: stamp, compute
};

struct EvaluationStep {
  SynthNode* node;
  NodeOperation compute;  // compute, leaf and stampAndCompute steps; every step of a direct schedule
  StepKind kind;
  uint32_t skipTo;  // enter steps: the index just past the node's compute step
};

struct alignas(16) EvaluationSchedule {
  uint32_t count;
  // Every step's operation is called, in order, unconditionally.
  bool direct;
  EvaluationStep* steps() { return reinterpret_cast<EvaluationStep*>(this + 1); }
  const EvaluationStep* steps() const { return reinterpret_cast<const EvaluationStep*>(this + 1); }
};

// The schedule of evaluating `root`, in a block from allocAligned; null when
// schedules are off or the unrolled walk would be unreasonably long (a graph
// that shares nodes very heavily), in which case callers walk the graph.
EvaluationSchedule* buildSchedule(SynthNode& root);
// The render root's schedule (in synthState) and every channel gate's
// schedule of its channel. Runs once the shared graph is built: it never
// changes afterwards.
void prepareSharedSchedules(SynthNode& root);
// Releases a schedule with the blocks of the current sample; null is allowed.
void releaseSchedule(EvaluationSchedule* schedule);

// How many steps ahead the runner fetches the node a step will touch. The
// nodes of a sample do not fit the first-level cache, and the schedule knows
// which come next. Schedules end in this many empty steps, which are never
// run; prefetching their null node is harmless.
inline constexpr uint32_t kPrefetchSteps = 4;

inline void runSchedule(const EvaluationSchedule& schedule) {
  const uint32_t tick = synthState.tick;
  const EvaluationStep* steps = schedule.steps();
  const uint32_t count = schedule.count;
  if (schedule.direct) {
    for (uint32_t i = 0; i < count; ++i) {
      _mm_prefetch(reinterpret_cast<const char*>(steps[i + kPrefetchSteps].node), _MM_HINT_T0);
      steps[i].compute(*steps[i].node);
    }
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    _mm_prefetch(reinterpret_cast<const char*>(steps[i + kPrefetchSteps].node), _MM_HINT_T0);
    const EvaluationStep& step = steps[i];
    SynthNode& node = *step.node;
    switch (step.kind) {
      case StepKind::enter:
        if (node.lastTick == tick) {
          i = step.skipTo - 1;
        } else {
          node.lastTick = tick;
        }
        break;
      case StepKind::compute:
        step.compute(node);
        break;
      case StepKind::leaf:
        if (node.lastTick != tick) {
          node.lastTick = tick;
          step.compute(node);
        }
        break;
      case StepKind::call:
        if (needsCall(node)) node.evaluate(node);
        break;
      case StepKind::stampAndCompute:
        step.compute(node);
        break;
    }
  }
}

// Evaluates `root` by its schedule, or walks it when it has none.
inline void evaluateBySchedule(const EvaluationSchedule* schedule, SynthNode& root) {
  if (schedule != nullptr) {
    runSchedule(*schedule);
  } else {
    evaluateNode(root);
  }
}

}  // namespace synth
