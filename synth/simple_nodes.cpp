// Node types with no state beyond a few values: arithmetic, mixing, panning,
// the channel gate, controllers and constants.
#include "synth/node.h"
#include "synth/node_types.h"
#include "synth/schedule.h"
#include "synth/stereo_math.h"
#include "synth/synth_state.h"

namespace synth {

namespace {

struct ChannelGateState {
  StereoValue active;  // lane mask
  StereoValue level;
  // The gate's own tick stamp: its level runs on every call, so lastTick is
  // left unstamped for callers to see it must always be called.
  uint32_t evaluatedTick;
  // The channel's evaluation, unrolled at set-up (the shared graph never
  // changes); null when it is walked.
  EvaluationSchedule* inputSchedule;
};

// The lastTick of a sleeping gate: a stamp beyond any tick, so the input
// loops of its consumers skip a call that would return at once. Waking the
// gate makes it callable again.
constexpr uint32_t kGateAsleep = 0xFFFFFFFFu;

struct PanState {
  StereoValue gains;
};

void evaluateGateInputs(SynthNode& node, const ChannelGateState& gate) {
  if (gate.inputSchedule != nullptr) {
    runSchedule(*gate.inputSchedule);
  } else {
    evaluateInputsInOrder(node);
  }
}

}  // namespace

void computeMultiply(SynthNode& node) {
  node.output = input(node, 0) * input(node, 1);
}

void evalChannelGate(SynthNode& node) {
  auto& gate = nodeState<ChannelGateState>(node);
  // A sleeping channel costs nothing and holds its last output.
  if (!anyLane(gate.active)) {
    node.lastTick = kGateAsleep;
    return;
  }
  if (gate.evaluatedTick != synthState.tick) {
    gate.evaluatedTick = synthState.tick;
    evaluateGateInputs(node, gate);
    node.output = input(node, 0) * input(node, 1);
  }
  const StereoValue a = abs(node.output);
  gate.level = (gate.level - a) * both(kGateDecay) + a;
  gate.active = lessThan(both(kSilenceFloor), gate.level);
}

void wakeChannelGate(SynthNode& node) {
  auto& gate = nodeState<ChannelGateState>(node);
  gate.active = allOnesMask();
  gate.level = both(0.125);
  node.lastTick = 0;
}

void setChannelGateSchedule(SynthNode& node, EvaluationSchedule* schedule) {
  nodeState<ChannelGateState>(node).inputSchedule = schedule;
}

bool isChannelGateActive(const SynthNode& node) { return anyLane(nodeState<ChannelGateState>(node).active); }

void computeSum(SynthNode& node) {
  StereoValue sum = zeroValue();
  for (uint32_t i = node.inputCount; i-- > 0;) sum += input(node, int(i));
  node.output = sum;
}

void computePan(SynthNode& node) {
  auto& pan = nodeState<PanState>(node);
  if (isControlTick()) {
    const StereoValue p = clamp(input(node, 1), 0.0, 1.0);
    pan.gains = sqrt(lanes(1.0 - right(p), left(p)));
  }
  node.output = pan.gains * input(node, 0);
}

void computeDivide(SynthNode& node) {
  const StereoValue divisor = input(node, 1);
  node.output = select(equal(divisor, zeroValue()), zeroValue(), input(node, 0) / divisor);
}

void computeAdd(SynthNode& node) {
  node.output = input(node, 0) + input(node, 1);
}

void computeClip(SynthNode& node) {
  const StereoValue limit = abs(input(node, 1));
  node.output = max(-limit, min(limit, input(node, 0)));
}

void computeCrossfade(SynthNode& node) {
  const StereoValue a = input(node, 0);
  node.output = (input(node, 1) - a) * input(node, 2) + a;
}

void computeStatusToUnit(SynthNode& node) {
  node.output = maskToUnit(notEqual(node.inputs[0]->status, zeroValue()));
}

void evalController(SynthNode& node) {
  // Reads the scale as it stands; the controller table changes between steps only.
  const uint32_t entry = paramWord(node) % (kChannelCount * kControllersPerChannel);
  node.output = synthState.controllers[entry] * input(node, 0);
}

void evalConstant(SynthNode&) {}

}  // namespace synth
