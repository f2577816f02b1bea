// The node record of the synthesizer graph and the helpers every node type's
// evaluate operation uses.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "synth/patch_format.h"
#include "synth/synth_state.h"

namespace synth {

struct SynthNode;
using NodeOperation = void (*)(SynthNode&);

inline constexpr size_t kNodeStateBytes = 1024;

// The fields are ordered by how often evaluation reads them: a node of up to
// two inputs finds its output, tick stamp, parameters and input references in
// its first cache line, and the per-type state comes last.
struct alignas(16) SynthNode {
  StereoValue output;
  NodeOperation evaluate;
  uint32_t lastTick;
  // Bit j set when input j is a node that may need evaluating (not a
  // constant, not absent), plus kEvaluatedInputsReady; 0 until the node's
  // first evaluation fills it from the inputs.
  uint32_t evaluatedInputs;
  const uint16_t* params;     // first parameter word in the patch
  uint32_t inputCount;        // a Constant stores 1 (mono) or 2 (stereo)
  uint32_t type;
  SynthNode* inputs[kMaxNodeInputs];
  StereoValue status;
  NodeOperation init;
  void* ownedBuffer;          // from allocAligned, released with the node
  uint32_t shared;            // 1 for shared nodes and constants; set on release
  uint32_t wordIndex;
  // Per-type state, zero at creation; each node unit overlays its own struct.
  alignas(16) std::byte state[kNodeStateBytes];
};
static_assert(offsetof(SynthNode, inputs) + 2 * sizeof(SynthNode*) <= 64,
              "the first two inputs share the first cache line");

template <class T>
T& nodeState(SynthNode& node) {
  static_assert(sizeof(T) <= kNodeStateBytes, "per-type state does not fit the node");
  static_assert(alignof(T) <= 16, "per-type state needs more than 16-byte alignment");
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>,
                "per-type state must be plain data that starts as zero bytes");
  return *reinterpret_cast<T*>(node.state);
}
template <class T>
const T& nodeState(const SynthNode& node) {
  return nodeState<T>(const_cast<SynthNode&>(node));
}

// A voice of an Instrument; voice-dependent node types read the current one.
struct Voice {
  int32_t note;          // -1 once released
  SynthNode* subgraph;   // null: free slot
  uint32_t age;
  StereoValue frequency;       // cycles per sample
  StereoValue noteOver128;
  StereoValue bentFrequency;   // frequency x the Instrument's bend factor
  StereoValue pitch;           // note/128 + the Instrument's pitch offset
  StereoValue velocity;        // velocity/128
  StereoValue trigger;         // 1.0 until the first sample has been evaluated
  StereoValue gate;            // 1.0 while held
  StereoValue spare;
  StereoValue glideStartNote;
  StereoValue glideTargetNote;
  StereoValue currentNote;
  StereoValue glideSampleCount;
};

// ---------------------------------------------------------------------------
// Evaluation protocol

inline void evaluateNode(SynthNode& node) { node.evaluate(node); }

// Control-rate values are recomputed when the tick is 1 modulo the control
// period, which is the first sample of every step.
static_assert((kControlPeriod & (kControlPeriod - 1)) == 0, "the control period is a power of two");
inline bool isControlTick() { return (synthState.tick & (kControlPeriod - 1)) == 1u; }

inline constexpr uint32_t kEvaluatedInputsReady = 1u << 16;
// Fills evaluatedInputs from the node's inputs (graph.cpp).
uint32_t prepareEvaluatedInputs(SynthNode& node);

// The inputs that evaluation visits, one bit per input.
inline uint32_t evaluatedInputMask(SynthNode& node) {
  uint32_t mask = node.evaluatedInputs;
  if (mask == 0) mask = prepareEvaluatedInputs(node);
  return mask & (kEvaluatedInputsReady - 1);
}

// Whether an input must be called: not when it is stamped with this tick
// (already computed). Stamps never run ahead of the tick counter, so a stamp
// above it marks a node whose call would return at once (a sleeping channel
// gate). Types that must run on every call (no tick check) never stamp
// lastTick, so they are always called.
inline bool needsCall(const SynthNode& in) { return in.lastTick < synthState.tick; }

// Evaluates the inputs in order, input 0 first, calling those that need it.
// Constants never change and have no bit in evaluatedInputs.
inline void evaluateInputsInOrder(SynthNode& node) {
  for (uint32_t mask = evaluatedInputMask(node); mask != 0; mask &= mask - 1) {
    SynthNode& in = *node.inputs[std::countr_zero(mask)];
    if (needsCall(in)) in.evaluate(in);
  }
}

// The same, last input first.
inline void evaluateInputsInReverse(SynthNode& node) {
  for (uint32_t mask = evaluatedInputMask(node); mask != 0;) {
    const int index = 31 - std::countl_zero(mask);
    mask &= ~(1u << index);
    SynthNode& in = *node.inputs[index];
    if (needsCall(in)) in.evaluate(in);
  }
}

// Tick check, stamp and evaluation of all inputs (input 0 first). Returns
// false when the node was already evaluated in this sample.
inline bool beginEvaluation(SynthNode& node) {
  if (node.lastTick == synthState.tick) return false;
  node.lastTick = synthState.tick;
  evaluateInputsInOrder(node);
  return true;
}

// Tick check and stamp only, for types that evaluate their inputs themselves.
inline bool stampTick(SynthNode& node) {
  if (node.lastTick == synthState.tick) return false;
  node.lastTick = synthState.tick;
  return true;
}

inline const StereoValue& input(const SynthNode& node, int index) { return node.inputs[index]->output; }

// The parameter words read as one little-endian 32-bit value.
inline uint32_t paramWord32(const SynthNode& node) {
  return uint32_t(node.params[0]) | (uint32_t(node.params[1]) << 16);
}
// The low 16 bits, all that most types use.
inline uint32_t paramWord(const SynthNode& node) { return node.params[0]; }

// ---------------------------------------------------------------------------
// Graph building (graph.cpp)

enum class BuildMode { shared, voice };

SynthNode* createNode(uint32_t type, uint32_t inputCount, uint32_t wordIndex, uint32_t shared);
SynthNode* buildNode(uint32_t wordIndex, BuildMode mode);
void releaseNode(SynthNode* node);
// A tempo-synced note length in frames, per lane, from x in [0, 1].
StereoValue beatLength(StereoValue x);

// ---------------------------------------------------------------------------
// Sequencer entry points into the graph (sequencer.cpp, instrument.cpp)

// Wakes a channel gate: active in both lanes, level 0.125.
void wakeChannelGate(SynthNode& gate);
// The flat schedule by which a shared gate evaluates its channel.
void setChannelGateSchedule(SynthNode& gate, EvaluationSchedule* schedule);
// True while the gate evaluates its channel in either lane.
bool isChannelGateActive(const SynthNode& gate);
// Queues a note-on or note-off in an Instrument node.
void queueInstrumentNote(SynthNode& instrument, uint32_t note, uint32_t velocity, bool on);

}  // namespace synth
