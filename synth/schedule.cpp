// Unrolling the evaluation walk of a subgraph into a flat schedule.
#include "synth/schedule.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "synth/node_types.h"

namespace {

// A subgraph that shares nodes so heavily that its unrolled walk grows past
// this many steps is walked instead.
constexpr size_t kMaxScheduleSteps = 1u << 16;

bool isVoiceNode(const SynthNode& node) { return node.shared == 0; }
bool isVoiceInput(const SynthNode* input) { return input != nullptr && isVoiceNode(*input); }

const ComputeForm* commonForm(const SynthNode& node) {
  if (node.type >= kNodeTypeCount) return nullptr;
  const ComputeForm& form = kComputeForms[node.type];
  return form.compute != nullptr ? &form : nullptr;
}

// Unrolls the walk. A node reached again inside its own region (a feedback
// path) is left out: there the walk finds it stamped and does not call it. A
// node reached again elsewhere gets its region again; at run time its enter
// step skips it, as the walk would.
//
// Voice nodes can be simpler. They are reached only from their voice's root,
// evaluated once per sample, so each is unstamped when the schedule first
// comes to it, unless a called node walks into the voice on its own. When
// nothing does, a voice node needs no enter step (its compute step stamps
// it), and every later path to it is left out. Such a schedule is direct:
// every step is one call, the rest of the graph (shared nodes, and the types
// not of the common form) being reached through its evaluate operation,
// which returns at once when there is nothing to do.
class ScheduleBuilder {
 public:
  explicit ScheduleBuilder(bool voiceNodesArePrivate) : voiceNodesArePrivate_(voiceNodesArePrivate) {}

  bool tooLong() const { return steps_.size() > kMaxScheduleSteps; }
  bool walksIntoTheVoice() const { return walksIntoTheVoice_; }

  void addInputsOf(SynthNode& node, bool inReverse) {
    uint32_t mask = evaluatedInputMask(node);
    while (mask != 0 && !tooLong()) {
      const int index = inReverse ? 31 - std::countl_zero(mask) : std::countr_zero(mask);
      mask &= ~(1u << index);
      addNode(*node.inputs[index]);
    }
  }

  void addNode(SynthNode& node) {
    const ComputeForm* form = commonForm(node);
    if (form == nullptr) {
      if (isVoiceNode(node) && std::any_of(node.inputs, node.inputs + node.inputCount, isVoiceInput))
        walksIntoTheVoice_ = true;
      steps_.push_back({&node, voiceNodesArePrivate_ ? node.evaluate : nullptr, StepKind::call, 0});
      return;
    }
    if (voiceNodesArePrivate_) {
      if (isVoiceNode(node)) {
        addPrivateVoiceNode(node, *form);
      } else {
        steps_.push_back({&node, node.evaluate, StepKind::call, 0});
      }
      return;
    }
    if (std::find(open_.begin(), open_.end(), &node) != open_.end()) return;
    if (evaluatedInputMask(node) == 0) {
      steps_.push_back({&node, form->compute, StepKind::leaf, 0});
      return;
    }
    const size_t enter = steps_.size();
    steps_.push_back({&node, nullptr, StepKind::enter, 0});
    open_.push_back(&node);
    addInputsOf(node, form->inputsInReverse);
    open_.pop_back();
    steps_.push_back({&node, form->compute, StepKind::compute, 0});
    steps_[enter].skipTo = uint32_t(steps_.size());
  }

  void addPrivateVoiceNode(SynthNode& node, const ComputeForm& form) {
    if (std::find(reached_.begin(), reached_.end(), &node) != reached_.end()) return;
    reached_.push_back(&node);
    addInputsOf(node, form.inputsInReverse);
    steps_.push_back({&node, form.stampAndCompute, StepKind::stampAndCompute, 0});
  }

  EvaluationSchedule* finish() const {
    if (tooLong()) return nullptr;
    auto* schedule = static_cast<EvaluationSchedule*>(
        allocAligned(sizeof(EvaluationSchedule) + (steps_.size() + kPrefetchSteps) * sizeof(EvaluationStep)));
    schedule->count = uint32_t(steps_.size());
    schedule->direct = voiceNodesArePrivate_;
    std::memcpy(schedule->steps(), steps_.data(), steps_.size() * sizeof(EvaluationStep));
    return schedule;
  }

 private:
  std::vector<EvaluationStep> steps_;
  std::vector<const SynthNode*> open_;  // nodes whose region is being unrolled
  std::vector<const SynthNode*> reached_;  // private voice nodes already scheduled
  bool voiceNodesArePrivate_;
  bool walksIntoTheVoice_ = false;
};

}  // namespace

EvaluationSchedule* buildSchedule(SynthNode& root) {
  if (!synthState.useSchedules) return nullptr;
  if (isVoiceNode(root)) {
    ScheduleBuilder builder(true);
    builder.addNode(root);
    if (!builder.walksIntoTheVoice()) return builder.finish();
  }
  ScheduleBuilder builder(false);
  builder.addNode(root);
  return builder.finish();
}

EvaluationSchedule* buildInputSchedule(SynthNode& node) {
  if (!synthState.useSchedules) return nullptr;
  ScheduleBuilder builder(false);
  builder.addInputsOf(node, false);
  return builder.finish();
}

void releaseSchedule(EvaluationSchedule* schedule) { releaseDeferred(schedule); }
