// The operation tables of the node types.
#include "synth/node_types.h"

namespace synth {

namespace {

// Types the patch never uses: evaluating them leaves their output at zero.
void evalNothing(SynthNode&) {}

// A type of the common form: its evaluate operation is built from its compute
// operation.
struct CommonFormType {
  uint32_t type;
  NodeOperation evaluate;
  ComputeForm form;
};

// This wraps Compute in an evaluate operation that visits inputs from first to last before
// computing. The form also keeps the bare compute and a stamp-only variant.
template <NodeOperation Compute>
constexpr CommonFormType inputsInOrder(uint32_t type) {
  return {type, evaluateThenCompute<Compute>, {Compute, stampThenCompute<Compute>, false}};
}

template <NodeOperation Compute>
constexpr CommonFormType inputsInReverse(uint32_t type) {
  // This is the same, but inputs are visited last first. The form's flag is true to record that
  // order.
  return {type, evaluateInReverseThenCompute<Compute>, {Compute, stampThenCompute<Compute>, true}};
}

// An alias entry reuses its partner's compute. If a type were listed twice, the later entry would
// win, because the tables assign in order.
constexpr CommonFormType kCommonFormTypes[] = {
    inputsInOrder<computeMultiply>(kMultiply),
    inputsInOrder<computeMultiply>(kMultiplyAlias),
    inputsInReverse<computeSum>(kSum),
    inputsInReverse<computeSum>(kSumAlias),
    inputsInOrder<computeVoiceOutput>(kVoiceOutput),
    inputsInOrder<computeEnvelope>(kEnvelope),
    inputsInOrder<computeLfo>(kLfo),
    inputsInOrder<computeOscillator>(kOscillator),
    inputsInOrder<computeBiquad>(kBiquad),
    inputsInOrder<computePan>(kPan),
    inputsInOrder<computeDivide>(kDivide),
    inputsInOrder<computeAdd>(kAdd),
    inputsInOrder<computeClip>(kClip),
    inputsInOrder<computeCrossfade>(kCrossfade),
    inputsInOrder<computeStatusToUnit>(kStatusToUnit),
    inputsInOrder<computeSaturator>(kSaturator),
    inputsInOrder<computeDelay>(kDelay),
    inputsInOrder<computeFeedbackDelay>(kFeedbackDelay),
    inputsInOrder<computeDcBlocker>(kDcBlocker),
    inputsInOrder<computeReverb>(kReverb),
    inputsInOrder<computeDynamics>(kDynamics),
    inputsInOrder<computeSampler>(kSampler),
    inputsInOrder<computeStateVariableFilter>(kStateVariableFilter),
    inputsInOrder<computeTapeStop>(kTapeStop),
    inputsInOrder<computeBowedString>(kBowedString),
    inputsInOrder<computeSampleWavetable>(kSampleWavetable),
};

constexpr std::array<NodeOperation, kNodeTypeCount> makeEvaluateTable() {
  std::array<NodeOperation, kNodeTypeCount> table{};
  // Every type defaults to evalNothing. The special types are assigned after the common forms, so
  // they override any common entry for the same type.
  table.fill(evalNothing);
  for (const CommonFormType& entry : kCommonFormTypes) table[entry.type] = entry.evaluate;
  table[kChannelGate] = evalChannelGate;
  table[kInstrument] = evalInstrument;
  table[kController] = evalController;
  table[kRandomValue] = evalRandomValue;
  table[kBankWave] = evalBankWave;
  table[kConstant] = evalConstant;
  // Every type from kVoiceParamFirst to kVoiceParamLast shares one operation, which tells them
  // apart by type.
  for (uint32_t type = kVoiceParamFirst; type <= kVoiceParamLast; ++type) table[type] = evalVoiceParam;
  return table;
}

constexpr std::array<ComputeForm, kNodeTypeCount> makeComputeTable() {
  // Types outside the common list keep value-initialised compute forms.
  std::array<ComputeForm, kNodeTypeCount> table{};
  for (const CommonFormType& entry : kCommonFormTypes) table[entry.type] = entry.form;
  return table;
}

constexpr std::array<NodeOperation, kNodeTypeCount> makeInitTable() {
  // Only six types get an init. Every other entry is null, and createNode skips the call for
  // those.
  std::array<NodeOperation, kNodeTypeCount> table{};
  table[kInstrument] = initInstrument;
  table[kDelay] = initDelay;
  table[kFeedbackDelay] = initFeedbackDelay;
  table[kReverb] = initReverb;
  table[kTapeStop] = initTapeStop;
  table[kBowedString] = initBowedString;
  return table;
}

}  // namespace

// createNode indexes these tables by type. Out-of-range types use the last evaluate entry.
const std::array<NodeOperation, kNodeTypeCount> kEvaluateOperations = makeEvaluateTable();
const std::array<NodeOperation, kNodeTypeCount> kInitOperations = makeInitTable();
const std::array<ComputeForm, kNodeTypeCount> kComputeForms = makeComputeTable();

}  // namespace synth
