// The patch data the synthesizer builds its graph from, as the patch compiler
// writes it: an array of little-endian 16-bit words holding the node
// definitions, then the mono and stereo float32 constants, then the embedded
// sample records. Every header bit, fixed position and parameter flag of the
// format is defined here and nowhere else.
#pragma once

#include <cstdint>
#include <string_view>

#include "synth/song_format.h"

namespace synth {

// ---------------------------------------------------------------------------
// Node definitions: a header word, one word per input (the word index of the
// input's node or constant) and the type's parameter words.

inline constexpr int kMaxNodeInputs = 16;
inline constexpr int kNodeTypeCount = 72;

inline constexpr uint16_t kNodeTypeMask = 0x7F;     // bits 0-6
inline constexpr int kInputCountShift = 8;          // bits 8-14
inline constexpr uint16_t kInputCountMask = 0x7F;
inline constexpr uint16_t kSharedNodeFlag = 0x8000;  // one instance for the whole song

inline constexpr uint16_t nodeHeader(uint32_t type, uint32_t inputCount, bool shared) {
  return uint16_t(type | inputCount << kInputCountShift | (shared ? kSharedNodeFlag : 0));
}
inline constexpr uint32_t headerType(uint16_t header) { return header & kNodeTypeMask; }
inline constexpr uint32_t headerInputCount(uint16_t header) { return (header >> kInputCountShift) & kInputCountMask; }
inline constexpr bool headerIsShared(uint16_t header) { return (header & kSharedNodeFlag) != 0; }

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
  kVoiceParamFirst = 65,  // the current voice's fields, times the scale input
  kVoiceBentFrequency = 65,
  kVoicePitch = 66,
  kVoiceVelocity = 67,
  kVoiceTrigger = 68,
  kVoiceGate = 69,
  kVoiceSpare = 70,
  kVoiceParamLast = 70,
};

// The types a patch may name, with their inputs and parameter words.
struct NodeTypeInfo {
  std::string_view name;
  NodeType type;
  int minInputs;
  int maxInputs;
  int paramWords;
};

inline constexpr NodeTypeInfo kNodeTypeTable[] = {
    {"Multiply", kMultiply, 2, 2, 0},
    {"ChannelGate", kChannelGate, 2, 2, 0},
    {"Sum", kSum, 1, kMaxNodeInputs, 0},
    {"Instrument", kInstrument, 4, 4, 2},
    {"VoiceOutput", kVoiceOutput, 3, 3, 0},
    {"Envelope", kEnvelope, 5, 5, 1},
    {"Lfo", kLfo, 4, 4, 1},
    {"Oscillator", kOscillator, 6, 6, 1},
    {"Biquad", kBiquad, 4, 4, 1},
    {"Pan", kPan, 2, 2, 0},
    {"Divide", kDivide, 2, 2, 0},
    {"Add", kAdd, 2, 2, 0},
    {"Clip", kClip, 2, 2, 0},
    {"Crossfade", kCrossfade, 3, 3, 0},
    {"StatusToUnit", kStatusToUnit, 1, 1, 0},
    {"Controller", kController, 1, 1, 1},
    {"Saturator", kSaturator, 3, 3, 1},
    {"Delay", kDelay, 2, 2, 1},
    {"FeedbackDelay", kFeedbackDelay, 5, 5, 1},
    {"DcBlocker", kDcBlocker, 2, 2, 0},
    {"RandomValue", kRandomValue, 1, 1, 0},
    {"Reverb", kReverb, 6, 6, 0},
    {"Dynamics", kDynamics, 6, 6, 0},
    {"Sampler", kSampler, 7, 7, 1},
    {"StateVariableFilter", kStateVariableFilter, 3, 3, 1},
    {"TapeStop", kTapeStop, 6, 6, 1},
    {"BankWave", kBankWave, 0, 0, 1},
    {"BowedString", kBowedString, 5, 5, 0},
    {"SampleWavetable", kSampleWavetable, 5, 5, 1},
    {"VoiceFrequency", kVoiceBentFrequency, 1, 1, 0},
    {"VoicePitch", kVoicePitch, 1, 1, 0},
    {"VoiceVelocity", kVoiceVelocity, 1, 1, 0},
    {"VoiceTrigger", kVoiceTrigger, 1, 1, 0},
    {"VoiceGate", kVoiceGate, 1, 1, 0},
    {"VoiceSpare", kVoiceSpare, 1, 1, 0},
};

// ---------------------------------------------------------------------------
// Fixed positions the sequencer relies on: the root at word 0, the
// ChannelGate of channel c at word 3 (c + 1) taking exactly 3 words, and from
// word 51 one shared Sum per channel whose inputs are its Instruments.

inline constexpr uint32_t kRootWord = 0;
inline constexpr uint32_t kFirstGateWord = 3;
inline constexpr uint32_t kGateWords = 3;
inline constexpr uint32_t gateWord(uint32_t channel) { return kFirstGateWord + kGateWords * channel; }
inline constexpr uint32_t kFirstInstrumentListWord = 51;

// ---------------------------------------------------------------------------
// Constants: a mono constant takes 2 words (one float32, low word first), a
// stereo constant 4 (left, then right).

inline constexpr uint32_t kMonoConstantWords = 2;
inline constexpr uint32_t kStereoConstantWords = 4;

// ---------------------------------------------------------------------------
// Embedded sample records (after the constants): id, rate (u32), average
// bytes per second (u32), byte count c (u32), then c bytes of GSM 6.10 data
// padded to whole words. The word kSampleListEnd in place of an id ends them.

inline constexpr uint16_t kSampleListEnd = 0xDEAD;
inline constexpr uint32_t kSampleRecordHeaderWords = 7;
inline constexpr int kEmbeddedSampleSlots = 256;  // ids 0-255
// A record's rate divides the synthesizer's: it is up-sampled by a whole factor.
inline constexpr bool isSampleRecordRate(uint32_t rate) {
  return rate == 11025 || rate == 22050 || rate == uint32_t(kSampleRate);
}

// BankWave numbers: the ordinal of a wave in the sample bank.
inline constexpr int kBankWaveSlots = 512;

// ---------------------------------------------------------------------------
// Parameter words, per type. Types read their parameter words as one 32-bit
// value; all but the Instrument use only its low 16 bits.

// Oscillator and Lfo: the waveform in the low byte.
enum Waveform : uint32_t {
  kSineBurst = 0,
  kSawtooth = 1,
  kPulse = 2,
  kTriangle = 3,
  kDoublePulse = 6,
  kRandomHarmonic = 7,
};
inline constexpr uint32_t kWaveformMask = 0xFF;
inline constexpr uint32_t kLfoNegative = 0x100;   // unipolar output below zero
inline constexpr uint32_t kLfoBipolar = 0x200;
inline constexpr uint32_t kLfoTempoSync = 0x800;
inline constexpr int kUnisonShift = 8;             // Oscillator: copies - 1, bits 8-10
inline constexpr uint32_t kUnisonMask = 7;
inline constexpr uint32_t kOscillatorKeyTrack = 0x800;
inline constexpr uint32_t kOscillatorRandomPhase = 0x1000;

// Envelope.
inline constexpr uint32_t kEnvelopeExponential = 0x40;
inline constexpr uint32_t kEnvelopeGainInLevelScale = 0x80;

// Biquad and StateVariableFilter: cutoff modes, and a cascade count field n
// in bits 8-11 meaning 2n sections or stages (1 when 0).
inline constexpr uint32_t kCutoffSquared = 0x40;
inline constexpr uint32_t kCutoffKeyTracked = 0x80;
inline constexpr int kCascadeShift = 8;
inline constexpr uint32_t kCascadeMask = 15;
// Biquad: the response in the low four bits.
enum BiquadKind : uint32_t {
  kLowPass = 0,
  kHighPass = 1,
  kBandPass = 2,
  kNotch = 4,
  kLowShelf = 7,
  kHighShelf = 8,
};
inline constexpr uint32_t kBiquadKindMask = 15;
// StateVariableFilter: which outputs are summed.
inline constexpr uint32_t kAddLow = 1;
inline constexpr uint32_t kAddHigh = 2;
inline constexpr uint32_t kAddBand = 4;
inline constexpr uint32_t kSubtractHigh = 8;

// Delay and FeedbackDelay: the unit of the time input in the low four bits.
enum DelayUnit : uint32_t {
  kDelayInBeats = 0,
  kDelayIn1640Samples = 1,
  kDelayIn128Ms = 2,
  kDelayIn2Seconds = 3,
  kDelayInSamples = 4,
};
inline constexpr uint32_t kDelayUnitMask = 15;
inline constexpr uint32_t kPingPong = 0x80;  // FeedbackDelay

// Sampler and SampleWavetable: source 0 plays embedded sample (id in bits
// 4-11), any other source value takes the sample source of input 0.
inline constexpr uint32_t kSourceSelectMask = 0x7;
inline constexpr uint32_t kSourceFromInput = 1;
inline constexpr int kSampleIdShift = 4;
inline constexpr uint32_t kSampleIdMask = 0xFF;
inline constexpr uint32_t kFixedStride = 0x2000;  // SampleWavetable

// Instrument (32 bits): key range lowest note in bits 0-7 and highest in
// 8-15, both inclusive; the voice limit 64 >> code, code in bits 29-30.
inline constexpr int kKeyRangeHighShift = 8;
inline constexpr uint32_t kKeyMask = 0xFF;
inline constexpr int kVoiceLimitShift = 29;
inline constexpr uint32_t kVoiceLimitMask = 3;
inline constexpr uint32_t instrumentParams(uint32_t lowest, uint32_t highest, uint32_t voiceLimitCode) {
  return lowest | highest << kKeyRangeHighShift | voiceLimitCode << kVoiceLimitShift;
}

// Controller: the controller table entry, channel x 128 + controller.
inline constexpr uint32_t controllerEntry(uint32_t channel, uint32_t controller) {
  return channel * kControllersPerChannel + controller;
}

}  // namespace synth
