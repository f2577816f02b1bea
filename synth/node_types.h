// Evaluate, compute and init operations of every node type, and the
// operation tables indexed by node type.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "synth/node.h"
#include "synth/patch_format.h"
#include "synth/synth_state.h"

namespace synth {

// Owned buffer sizes allocated by the init operations.
inline constexpr size_t kInstrumentBufferBytes = 314880;
inline constexpr size_t kReverbBufferBytes = 314880;
inline constexpr size_t kBowedStringBufferBytes = 314880;
inline constexpr size_t kDelayBufferBytes = 2822400;      // 4 s of stereo frames
inline constexpr size_t kTapeStopBufferBytes = 5644800;   // 8 s of stereo frames

// simple_nodes.cpp
void computeMultiply(SynthNode& node);
void evalChannelGate(SynthNode& node);
void computeSum(SynthNode& node);
void computePan(SynthNode& node);
void computeDivide(SynthNode& node);
void computeAdd(SynthNode& node);
void computeClip(SynthNode& node);
void computeCrossfade(SynthNode& node);
void computeStatusToUnit(SynthNode& node);
void evalController(SynthNode& node);
void evalConstant(SynthNode& node);

// instrument.cpp
void evalInstrument(SynthNode& node);
void initInstrument(SynthNode& node);
void computeVoiceOutput(SynthNode& node);
void evalVoiceParam(SynthNode& node);

// A look at one sounding voice of an Instrument, for tests and reports.
struct VoiceSnapshot {
  uint32_t slot;
  int32_t note;  // -1 once released
  uint32_t age;
  double gate;
  double velocity;     // velocity/128
  double currentNote;  // the gliding note of a legato voice
  double frequency;    // cycles per sample
};
// The Instrument's sounding voices in active-list order.
std::vector<VoiceSnapshot> activeVoices(const SynthNode& instrument);

// dynamics.cpp
void computeEnvelope(SynthNode& node);
void computeDynamics(SynthNode& node);
void computeSaturator(SynthNode& node);

// oscillators.cpp
void computeLfo(SynthNode& node);
void computeOscillator(SynthNode& node);
void evalRandomValue(SynthNode& node);

// filters.cpp
void computeBiquad(SynthNode& node);
void computeStateVariableFilter(SynthNode& node);
void computeDcBlocker(SynthNode& node);

// delays.cpp
void computeDelay(SynthNode& node);
void initDelay(SynthNode& node);
void computeFeedbackDelay(SynthNode& node);
void initFeedbackDelay(SynthNode& node);
void computeReverb(SynthNode& node);
void initReverb(SynthNode& node);
void computeTapeStop(SynthNode& node);
void initTapeStop(SynthNode& node);

// sample_players.cpp
void computeSampler(SynthNode& node);
void evalBankWave(SynthNode& node);
void computeBowedString(SynthNode& node);
void initBowedString(SynthNode& node);
void computeSampleWavetable(SynthNode& node);

// Most types evaluate in one form: tick check and stamp, every input (input 0
// first, or the last first for a Sum), then their own computation, which is
// the type's compute operation. A flat evaluation schedule calls the compute
// operation directly. Types of any other form have no compute operation and
// are always called through their evaluate operation.
struct ComputeForm {
  NodeOperation compute;  // null: not of the common form
  NodeOperation stampAndCompute;  // the stamp, then the computation
  bool inputsInReverse;
};

template <NodeOperation Compute>
void stampThenCompute(SynthNode& node) {
  node.lastTick = synthState.tick;
  Compute(node);
}

template <NodeOperation Compute>
void evaluateThenCompute(SynthNode& node) {
  if (!beginEvaluation(node)) return;
  Compute(node);
}

template <NodeOperation Compute>
void evaluateInReverseThenCompute(SynthNode& node) {
  if (!stampTick(node)) return;
  evaluateInputsInReverse(node);
  Compute(node);
}

// node_table.cpp: indexed by node type; unused types evaluate to nothing and
// have no init operation.
extern const std::array<NodeOperation, kNodeTypeCount> kEvaluateOperations;
extern const std::array<NodeOperation, kNodeTypeCount> kInitOperations;
extern const std::array<ComputeForm, kNodeTypeCount> kComputeForms;

}  // namespace synth
