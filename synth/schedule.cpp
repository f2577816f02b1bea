// Unrolling the evaluation walk of a subgraph into a flat schedule.
#include "synth/schedule.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <vector>

#include "synth/allocator.h"
#include "synth/node_types.h"
#include "synth/synth_state.h"

namespace synth {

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
//
// Shared nodes can be the same: a shared node with exactly one consumer, and
// no voice template reaching it, is evaluated only through that consumer.
class ScheduleBuilder {
 public:
  // Nodes the rule calls private are stamped and computed in place, without
  // an enter step. A direct schedule reaches everything else through calls.
  using PrivacyRule = std::function<bool(const SynthNode&)>;
  enum class Form { general, direct };
  explicit ScheduleBuilder(PrivacyRule isPrivate = {}, Form form = Form::general)
      : isPrivate_(std::move(isPrivate)), direct_(form == Form::direct) {}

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
      steps_.push_back({&node, direct_ ? node.evaluate : nullptr, StepKind::call, 0});
      return;
    }
    if (isPrivate_ && isPrivate_(node)) {
      addPrivateNode(node, *form);
      return;
    }
    if (direct_) {
      steps_.push_back({&node, node.evaluate, StepKind::call, 0});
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

  void addPrivateNode(SynthNode& node, const ComputeForm& form) {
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
    schedule->direct = direct_;
    std::memcpy(schedule->steps(), steps_.data(), steps_.size() * sizeof(EvaluationStep));
    return schedule;
  }

 private:
  std::vector<EvaluationStep> steps_;
  std::vector<const SynthNode*> open_;  // nodes whose region is being unrolled
  std::vector<const SynthNode*> reached_;  // private nodes already scheduled
  PrivacyRule isPrivate_;
  bool direct_;
  bool walksIntoTheVoice_ = false;
};

}  // namespace

EvaluationSchedule* buildSchedule(SynthNode& root) {
  if (!synthState.useSchedules) return nullptr;
  if (isVoiceNode(root)) {
    ScheduleBuilder builder(isVoiceNode, ScheduleBuilder::Form::direct);
    builder.addNode(root);
    if (!builder.walksIntoTheVoice()) return builder.finish();
  }
  ScheduleBuilder builder;
  builder.addNode(root);
  return builder.finish();
}

namespace {

// Marks the shared nodes that the voice template at `word` reaches.
void markVoiceReached(const SynthState& s, uint32_t word, std::vector<bool>& visitedVoiceWords,
                      std::vector<bool>& voiceReached) {
  if (word >= s.firstConstantWord) return;  // constants and beyond
  const uint16_t header = s.patch[word];
  if (headerIsShared(header)) {
    voiceReached[word] = true;
    return;
  }
  if (visitedVoiceWords[word]) return;
  visitedVoiceWords[word] = true;
  const uint32_t inputCount = std::min<uint32_t>(headerInputCount(header), kMaxNodeInputs);
  for (uint32_t j = 0; j < inputCount && word + 1 + j < s.patchWordCount; ++j)
    markVoiceReached(s, s.patch[word + 1 + j], visitedVoiceWords, voiceReached);
}

// Per patch word: the shared node built there has one consumer (the render
// loop counting as the root's) and no voice template reaches it.
std::vector<bool> findPrivateSharedWords(const SynthState& s) {
  const uint32_t words = s.firstConstantWord;
  std::vector<uint32_t> consumers(words, 0);
  std::vector<bool> voiceReached(words, false);
  std::vector<bool> visitedVoiceWords(words, false);
  consumers[0] = 1;  // the root, evaluated by the render loop
  for (uint32_t word = 0; word < words; ++word) {
    const SynthNode* node = s.nodeTable[word];
    if (node == nullptr || node->wordIndex != word) continue;
    for (uint32_t j = 0; j < node->inputCount; ++j) {
      const SynthNode* in = node->inputs[j];
      if (in != nullptr && in->wordIndex < words && s.nodeTable[in->wordIndex] == in) ++consumers[in->wordIndex];
    }
    if (node->type == kInstrument && word + 1 < s.patchWordCount)
      markVoiceReached(s, s.patch[word + 1], visitedVoiceWords, voiceReached);
  }
  std::vector<bool> isPrivate(words, false);
  for (uint32_t word = 0; word < words; ++word) isPrivate[word] = consumers[word] == 1 && !voiceReached[word];
  return isPrivate;
}

}  // namespace

void prepareSharedSchedules(SynthNode& root) {
  SynthState& s = synthState;
  if (!s.useSchedules) return;
  const std::vector<bool> privateWords = findPrivateSharedWords(s);
  const ScheduleBuilder::PrivacyRule isPrivate = [&](const SynthNode& node) {
    return node.shared != 0 && node.wordIndex < privateWords.size() && privateWords[node.wordIndex] &&
           s.nodeTable[node.wordIndex] == &node;
  };
  ScheduleBuilder rootBuilder(isPrivate);
  rootBuilder.addNode(root);
  s.rootSchedule = rootBuilder.finish();
  for (uint32_t word = 0; word < s.firstConstantWord; ++word) {
    SynthNode* gate = s.nodeTable[word];
    if (gate == nullptr || gate->wordIndex != word || gate->type != kChannelGate) continue;
    ScheduleBuilder gateBuilder(isPrivate);
    gateBuilder.addInputsOf(*gate, false);
    setChannelGateSchedule(*gate, gateBuilder.finish());
  }
}

void releaseSchedule(EvaluationSchedule* schedule) { releaseDeferred(schedule); }

}  // namespace synth
