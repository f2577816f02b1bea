// Building the node graph from the patch words, and releasing voice subgraphs.
#include <algorithm>
#include <cstring>

#include "synth/allocator.h"
#include "synth/node.h"
#include "synth/node_types.h"
#include "synth/synth_state.h"

namespace synth {

namespace {

// A float is stored as two 16-bit patch words, low half first. memcpy reinterprets the joined bits
// without breaking aliasing rules.
float floatAtWord(uint32_t word) {
  const uint16_t* patch = synthState.patch;
  const uint32_t bits = uint32_t(patch[word]) | (uint32_t(patch[word + 1]) << 16);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Stands in for an input that names nothing buildable (a voice node reached
// from shared code); evaluates to silence and is never released.
SynthNode silentInput = [] {
  // Its output stays zero. shared = 1 makes releaseNode return at once, so substituting it into
  // many nodes is never freed.
  SynthNode node{};
  node.evaluate = evalConstant;
  node.shared = 1;
  node.type = kConstant;
  return node;
}();

// Inputs whose absence is part of the design, and that are never evaluated:
// the Instrument's voice template.
bool inputMayBeAbsent(const SynthNode& node, uint32_t inputIndex) {
  return node.type == kInstrument && inputIndex == 0;
}

// The beat fractions selectable by a note-length input, as float32 values.
constexpr float kBeatFractions[33] = {
    1.0f / 32, 1.0f / 24, 3.0f / 64, 1.0f / 16, 1.0f / 12, 3.0f / 32, 1.0f / 8, 1.0f / 6, 3.0f / 16,
    1.0f / 4,  1.0f / 3,  3.0f / 8,  1.0f / 2,  2.0f / 3,  3.0f / 4,  1.0f,     4.0f / 3, 3.0f / 2,
    2.0f,      8.0f / 3,  3.0f,      4.0f,      6.0f,      1.5f,      2.5f,      3.5f,     4.5f,
    5.5f,      6.5f,      7.5f,      3.0f,      5.0f,      7.0f};

// x*32 picks a table entry, clamped to 0..32. For example, x = 0.5 picks index 16, which is 4/3
// beats. At tempo 120 a beat is 0.5 s, so the length is 2/3 s worth of frames.
double beatLengthLane(double x, double tempo) {
  const int index = std::clamp(truncateToInt(x * 32), 0, 32);
  return double(kBeatFractions[index]) * 60 * kSampleRate / tempo;
}

}  // namespace

// A stereo constant (input count 2) reads its right lane from a second float further on. The node
// is entered in nodeTable before returning, which lets later shared lookups reuse it. Types at or
// beyond kNodeTypeCount get the last evaluate entry and no init. init runs before buildNode fills
// inputs and params, so an init operation can rely only on the fields set here.
SynthNode* createNode(uint32_t type, uint32_t inputCount, uint32_t wordIndex, uint32_t shared) {
  auto* node = static_cast<SynthNode*>(allocAligned(sizeof(SynthNode)));
  if (type == kConstant) {
    const double value = floatAtWord(wordIndex);
    node->output = both(value);
    if (inputCount == 2) node->output = lanes(value, floatAtWord(wordIndex + kMonoConstantWords));
  }
  synthState.nodeTable[wordIndex] = node;
  node->shared = shared;
  node->wordIndex = wordIndex;
  node->inputCount = inputCount;
  node->type = type;
  const bool known = type < kNodeTypeCount;
  node->evaluate = known ? kEvaluateOperations[type] : kEvaluateOperations[kNodeTypeCount - 1];
  node->init = known ? kInitOperations[type] : nullptr;
  if (synthState.evaluateWrapper != nullptr) node->evaluate = synthState.evaluateWrapper;
  if (node->init != nullptr) node->init(*node);
  return node;
}

uint32_t prepareEvaluatedInputs(SynthNode& node) {
  // The ready bit keeps the stored mask nonzero even when no input needs evaluating. Without it,
  // evaluatedInputMask would rebuild the mask on every call.
  uint32_t mask = kEvaluatedInputsReady;
  for (uint32_t j = 0; j < node.inputCount; ++j) {
    const SynthNode* in = node.inputs[j];
    if (in != nullptr && in->type != kConstant && !inputMayBeAbsent(node, j)) mask |= 1u << j;
  }
  node.evaluatedInputs = mask;
  return mask;
}

// This builds depth-first from a patch word and returns null beyond the constants. Shared mode
// reuses a node already in nodeTable and refuses non-shared headers. The caller then substitutes
// silentInput, except for an instrument's template slot.
SynthNode* buildNode(uint32_t wordIndex, BuildMode mode) {
  SynthState& s = synthState;
  if (wordIndex >= s.endOfConstants) return nullptr;
  for (;;) {
    if (mode == BuildMode::shared) {
      if (SynthNode* existing = s.nodeTable[wordIndex]) return existing;
      if (!headerIsShared(s.patch[wordIndex])) return nullptr;
    } else {
      // Constants, and words already stamped in this voice build, fall to shared mode. Shared mode
      // finds the node this build just entered in nodeTable, so a voice node referenced twice is
      // built only once per voice.
      if (wordIndex >= s.firstConstantWord || s.buildStamps[wordIndex] == s.voiceBuildCounter) {
        mode = BuildMode::shared;
        continue;
      }
      s.buildStamps[wordIndex] = s.voiceBuildCounter;
      if (headerIsShared(s.patch[wordIndex])) {
        mode = BuildMode::shared;
        continue;
      }
    }
    const uint16_t header = s.patch[wordIndex];
    // The stored input count is capped, but params still skip every input word named in the
    // header.
    const uint32_t inputCount = std::min<uint32_t>(headerInputCount(header), kMaxNodeInputs);
    SynthNode* node = createNode(headerType(header), inputCount, wordIndex, mode == BuildMode::shared ? 1 : 0);
    for (uint32_t j = 0; j < inputCount; ++j) {
      SynthNode* in = buildNode(s.patch[wordIndex + 1 + j], mode);
      if (in == nullptr && !inputMayBeAbsent(*node, j)) in = &silentInput;
      node->inputs[j] = in;
    }
    node->params = s.patch + wordIndex + 1 + headerInputCount(header);
    return node;
  }
}

void releaseNode(SynthNode* node) {
  // Setting shared to 1 before recursing means a node reached by two paths in the subgraph is
  // released only once. The flag also makes later release calls return at once.
  if (node == nullptr || node->shared != 0) return;
  node->shared = 1;
  if (node->ownedBuffer != nullptr) releaseDeferred(node->ownedBuffer);
  for (uint32_t i = 0; i < node->inputCount; ++i) releaseNode(node->inputs[i]);
  releaseDeferred(node);
}

StereoValue beatLength(StereoValue x) {
  const StereoValue tempo = synthState.tempo;
  return lanes(beatLengthLane(left(x), left(tempo)), beatLengthLane(right(x), right(tempo)));
}

}  // namespace synth
