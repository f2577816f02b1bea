// Evaluate and init operations of every node type, and the two operation
// tables indexed by node type.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "synth/node.h"

enum NodeType : uint32_t {
  kMultiply = 0,
  kChannelGate = 1,
  kSum = 2,
  kInstrument = 3,
  kVoiceOutput = 4,
  kEnvelope = 5,
  kLfo = 6,
  kOscillator = 7,
  kBiquad = 9,
  kPan = 13,
  kMultiplyAlias = 15,
  kDivide = 16,
  kAdd = 17,
  kClip = 19,
  kCrossfade = 20,
  kSumAlias = 21,
  kStatusToUnit = 27,
  kController = 29,
  kSaturator = 30,
  kDelay = 32,
  kFeedbackDelay = 33,
  kDcBlocker = 34,
  kRandomValue = 35,
  kReverb = 36,
  kDynamics = 38,
  kSampler = 42,
  kStateVariableFilter = 43,
  kTapeStop = 49,
  kBankWave = 52,
  kBowedString = 53,
  kSampleWavetable = 56,
  kConstant = 64,
  kVoiceParamFirst = 65,  // bent frequency
  kVoiceParamLast = 70,   // spare
};

// Owned buffer sizes allocated by the init operations.
inline constexpr size_t kInstrumentBufferBytes = 314880;
inline constexpr size_t kReverbBufferBytes = 314880;
inline constexpr size_t kBowedStringBufferBytes = 314880;
inline constexpr size_t kDelayBufferBytes = 2822400;      // 4 s of stereo frames
inline constexpr size_t kTapeStopBufferBytes = 5644800;   // 8 s of stereo frames

// simple_nodes.cpp
void evalMultiply(SynthNode& node);
void evalChannelGate(SynthNode& node);
void evalSum(SynthNode& node);
void evalPan(SynthNode& node);
void evalDivide(SynthNode& node);
void evalAdd(SynthNode& node);
void evalClip(SynthNode& node);
void evalCrossfade(SynthNode& node);
void evalStatusToUnit(SynthNode& node);
void evalController(SynthNode& node);
void evalConstant(SynthNode& node);

// instrument.cpp
void evalInstrument(SynthNode& node);
void initInstrument(SynthNode& node);
void evalVoiceOutput(SynthNode& node);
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
void evalEnvelope(SynthNode& node);
void evalDynamics(SynthNode& node);
void evalSaturator(SynthNode& node);

// oscillators.cpp
void evalLfo(SynthNode& node);
void evalOscillator(SynthNode& node);
void evalRandomValue(SynthNode& node);

// filters.cpp
void evalBiquad(SynthNode& node);
void evalStateVariableFilter(SynthNode& node);
void evalDcBlocker(SynthNode& node);

// delays.cpp
void evalDelay(SynthNode& node);
void initDelay(SynthNode& node);
void evalFeedbackDelay(SynthNode& node);
void initFeedbackDelay(SynthNode& node);
void evalReverb(SynthNode& node);
void initReverb(SynthNode& node);
void evalTapeStop(SynthNode& node);
void initTapeStop(SynthNode& node);

// sample_players.cpp
void evalSampler(SynthNode& node);
void evalBankWave(SynthNode& node);
void evalBowedString(SynthNode& node);
void initBowedString(SynthNode& node);
void evalSampleWavetable(SynthNode& node);

// node_table.cpp: indexed by node type; unused types evaluate to nothing and
// have no init operation.
extern const std::array<NodeOperation, kNodeTypeCount> kEvaluateOperations;
extern const std::array<NodeOperation, kNodeTypeCount> kInitOperations;
