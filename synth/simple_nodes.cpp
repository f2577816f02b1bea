// Node types with no state beyond a few values: arithmetic, mixing, panning,
// the channel gate, controllers and constants.
#include "synth/node.h"
#include "synth/node_types.h"

namespace {

struct ChannelGateState {
  StereoValue active;  // lane mask
  StereoValue level;
  // The gate's own tick stamp: its level runs on every call, so lastTick is
  // left unstamped for callers to see it must always be called.
  uint32_t evaluatedTick;
};

// The lastTick of a sleeping gate: a stamp beyond any tick, so the input
// loops of its consumers skip a call that would return at once. Waking the
// gate makes it callable again.
constexpr uint32_t kGateAsleep = 0xFFFFFFFFu;

struct PanState {
  StereoValue gains;
};

}  // namespace

void evalMultiply(SynthNode& node) {
  if (!beginEvaluation(node)) return;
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
    evaluateInputsInOrder(node);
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

bool isChannelGateActive(const SynthNode& node) { return anyLane(nodeState<ChannelGateState>(node).active); }

void evalSum(SynthNode& node) {
  if (!stampTick(node)) return;
  evaluateInputsInReverse(node);
  StereoValue sum = zeroValue();
  for (uint32_t i = node.inputCount; i-- > 0;) sum += input(node, int(i));
  node.output = sum;
}

void evalPan(SynthNode& node) {
  if (!beginEvaluation(node)) return;
  auto& pan = nodeState<PanState>(node);
  if (isControlTick()) {
    const StereoValue p = clamp(input(node, 1), 0.0, 1.0);
    pan.gains = sqrt(lanes(1.0 - right(p), left(p)));
  }
  node.output = pan.gains * input(node, 0);
}

void evalDivide(SynthNode& node) {
  if (!beginEvaluation(node)) return;
  const StereoValue divisor = input(node, 1);
  node.output = select(equal(divisor, zeroValue()), zeroValue(), input(node, 0) / divisor);
}

void evalAdd(SynthNode& node) {
  if (!beginEvaluation(node)) return;
  node.output = input(node, 0) + input(node, 1);
}

void evalClip(SynthNode& node) {
  if (!beginEvaluation(node)) return;
  const StereoValue limit = abs(input(node, 1));
  node.output = max(-limit, min(limit, input(node, 0)));
}

void evalCrossfade(SynthNode& node) {
  if (!beginEvaluation(node)) return;
  const StereoValue a = input(node, 0);
  node.output = (input(node, 1) - a) * input(node, 2) + a;
}

void evalStatusToUnit(SynthNode& node) {
  if (!beginEvaluation(node)) return;
  node.output = maskToUnit(notEqual(node.inputs[0]->status, zeroValue()));
}

void evalController(SynthNode& node) {
  // Reads the scale as it stands; the controller table changes between steps only.
  const uint32_t entry = paramWord(node) % (kChannelCount * kControllersPerChannel);
  node.output = synthState.controllers[entry] * input(node, 0);
}

void evalConstant(SynthNode&) {}
