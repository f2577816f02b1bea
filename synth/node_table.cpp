// The two operation tables of the node types.
#include "synth/node_types.h"

namespace {

// Types the patch never uses: evaluating them leaves their output at zero.
void evalNothing(SynthNode&) {}

constexpr std::array<NodeOperation, kNodeTypeCount> makeEvaluateTable() {
  std::array<NodeOperation, kNodeTypeCount> table{};
  table.fill(evalNothing);
  table[kMultiply] = evalMultiply;
  table[kMultiplyAlias] = evalMultiply;
  table[kChannelGate] = evalChannelGate;
  table[kSum] = evalSum;
  table[kSumAlias] = evalSum;
  table[kInstrument] = evalInstrument;
  table[kVoiceOutput] = evalVoiceOutput;
  table[kEnvelope] = evalEnvelope;
  table[kLfo] = evalLfo;
  table[kOscillator] = evalOscillator;
  table[kBiquad] = evalBiquad;
  table[kPan] = evalPan;
  table[kDivide] = evalDivide;
  table[kAdd] = evalAdd;
  table[kClip] = evalClip;
  table[kCrossfade] = evalCrossfade;
  table[kStatusToUnit] = evalStatusToUnit;
  table[kController] = evalController;
  table[kSaturator] = evalSaturator;
  table[kDelay] = evalDelay;
  table[kFeedbackDelay] = evalFeedbackDelay;
  table[kDcBlocker] = evalDcBlocker;
  table[kRandomValue] = evalRandomValue;
  table[kReverb] = evalReverb;
  table[kDynamics] = evalDynamics;
  table[kSampler] = evalSampler;
  table[kStateVariableFilter] = evalStateVariableFilter;
  table[kTapeStop] = evalTapeStop;
  table[kBankWave] = evalBankWave;
  table[kBowedString] = evalBowedString;
  table[kSampleWavetable] = evalSampleWavetable;
  table[kConstant] = evalConstant;
  for (uint32_t type = kVoiceParamFirst; type <= kVoiceParamLast; ++type) table[type] = evalVoiceParam;
  return table;
}

constexpr std::array<NodeOperation, kNodeTypeCount> makeInitTable() {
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

const std::array<NodeOperation, kNodeTypeCount> kEvaluateOperations = makeEvaluateTable();
const std::array<NodeOperation, kNodeTypeCount> kInitOperations = makeInitTable();
