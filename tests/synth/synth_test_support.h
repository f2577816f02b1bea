// Small builders for test patches and songs, in the synth's data formats, so
// tests can state a graph or a score in a few readable lines.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "synth/node.h"
#include "synth/node_types.h"
#include "synth/synth.h"
#include "synth/synth_state.h"

namespace synth {

namespace synthtest {

// A reference to a node or a constant of a patch under construction.
struct Ref {
  enum class Kind { node, mono, stereo } kind;
  uint32_t id;
};

inline std::vector<uint16_t> param32(uint32_t value) {
  return {uint16_t(value & 0xFFFF), uint16_t(value >> 16)};
}

// Lays out node definitions in the order they were added (the first one is
// word 0), then the mono and the stereo constants, then the 0xDEAD end word.
class PatchBuilder {
 public:
  Ref shared(uint32_t type, std::vector<Ref> inputs = {}, std::vector<uint16_t> params = {}) {
    return addNode(type, std::move(inputs), std::move(params), true);
  }
  Ref voice(uint32_t type, std::vector<Ref> inputs = {}, std::vector<uint16_t> params = {}) {
    return addNode(type, std::move(inputs), std::move(params), false);
  }
  Ref mono(float value) {
    monos_.push_back(value);
    return {Ref::Kind::mono, uint32_t(monos_.size() - 1)};
  }
  Ref stereo(float leftValue, float rightValue) {
    stereos_.push_back({leftValue, rightValue});
    return {Ref::Kind::stereo, uint32_t(stereos_.size() - 1)};
  }
  // For forward references: a node's inputs may be given after it was added.
  void setInputs(Ref node, std::vector<Ref> inputs) { nodes_[node.id].inputs = std::move(inputs); }

  uint32_t wordOf(Ref ref) const {
    switch (ref.kind) {
      case Ref::Kind::node: {
        uint32_t word = 0;
        for (uint32_t i = 0; i < ref.id; ++i) word += nodes_[i].wordCount();
        return word;
      }
      case Ref::Kind::mono: return firstConstantWord() + 2 * ref.id;
      case Ref::Kind::stereo: return firstStereoConstantWord() + 4 * ref.id;
    }
    return 0;
  }
  uint32_t firstConstantWord() const {
    uint32_t words = 0;
    for (const NodeDef& node : nodes_) words += node.wordCount();
    return words;
  }
  uint32_t firstStereoConstantWord() const { return firstConstantWord() + 2 * uint32_t(monos_.size()); }
  uint32_t endOfConstants() const { return firstStereoConstantWord() + 4 * uint32_t(stereos_.size()); }

  std::vector<uint16_t> words() const {
    std::vector<uint16_t> out;
    for (const NodeDef& node : nodes_) {
      out.push_back(nodeHeader(node.type, uint32_t(node.inputs.size()), node.shared));
      for (const Ref& in : node.inputs) out.push_back(uint16_t(wordOf(in)));
      out.insert(out.end(), node.params.begin(), node.params.end());
    }
    for (float value : monos_) appendFloat(out, value);
    for (const auto& [l, r] : stereos_) {
      appendFloat(out, l);
      appendFloat(out, r);
    }
    out.push_back(kSampleListEnd);
    return out;
  }

 private:
  struct NodeDef {
    uint32_t type;
    std::vector<Ref> inputs;
    std::vector<uint16_t> params;
    bool shared;
    uint32_t wordCount() const { return 1 + uint32_t(inputs.size() + params.size()); }
  };

  Ref addNode(uint32_t type, std::vector<Ref> inputs, std::vector<uint16_t> params, bool isShared) {
    nodes_.push_back({type, std::move(inputs), std::move(params), isShared});
    return {Ref::Kind::node, uint32_t(nodes_.size() - 1)};
  }
  static void appendFloat(std::vector<uint16_t>& out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    out.push_back(uint16_t(bits & 0xFFFF));
    out.push_back(uint16_t(bits >> 16));
  }

  std::vector<NodeDef> nodes_;
  std::vector<float> monos_;
  std::vector<std::pair<float, float>> stereos_;
};

// The fixed skeleton the sequencer relies on: root at word 0, one channel
// gate per channel at words 3, 6, ..., 48, the 16 instrument lists from word
// 51. Instruments are added to a channel's list with addInstrument.
class ChannelPatch {
 public:
  ChannelPatch() {
    const Ref one = patch.mono(1.0f);
    root = patch.shared(kMultiply);
    for (int c = 0; c < kChannelCount; ++c) gates.push_back(patch.shared(kChannelGate));
    for (int c = 0; c < kChannelCount; ++c) lists.push_back(patch.shared(kSum));
    mix = patch.shared(kSum);
    patch.setInputs(root, {mix, one});
    for (int c = 0; c < kChannelCount; ++c) patch.setInputs(gates[c], {lists[c], one});
    patch.setInputs(mix, gates);
    listInputs.resize(kChannelCount);
  }

  // An Instrument on channel c for notes lowest..highest whose voices are
  // built from the template node; glide and pitch offset are inputs.
  Ref addInstrument(int channel, Ref voiceTemplate, uint32_t lowest = 0, uint32_t highest = 127,
                    uint32_t voiceLimitCode = 0, std::optional<Ref> pitchOffset = {}, std::optional<Ref> glide = {}) {
    const Ref zero = patch.mono(0.0f);
    const uint32_t flags = instrumentParams(lowest, highest, voiceLimitCode);
    const Ref instrument = patch.shared(
        kInstrument, {voiceTemplate, pitchOffset.value_or(zero), glide.value_or(zero), zero}, param32(flags));
    listInputs[channel].push_back(instrument);
    patch.setInputs(lists[channel], listInputs[channel]);
    return instrument;
  }

  PatchBuilder patch;
  Ref root{};
  Ref mix{};
  std::vector<Ref> gates;
  std::vector<Ref> lists;

 private:
  std::vector<std::vector<Ref>> listInputs;
};

// One event of a stream: its step, its value and (note-ons) its velocity.
struct Event {
  uint32_t step;
  uint32_t value;
  uint32_t velocity = 0;
};

// Writes a song: header, delta-coded streams, end marker.
class SongBuilder {
 public:
  explicit SongBuilder(uint32_t totalSamples, uint32_t samplesPerTick = 64, float tempo = 124.0f)
      : tempo_(tempo), totalSamples_(totalSamples), samplesPerTick_(samplesPerTick) {}

  void stream(uint32_t kind, uint32_t channel, std::vector<Event> events, uint32_t controller = 0) {
    const uint32_t n = uint32_t(events.size());
    const uint32_t header = packStreamHeader({n, controller, kind, channel});
    for (int b = 0; b < 4; ++b) plain_.push_back(uint8_t(header >> (8 * b)));
    for (int shift = 0; shift < 24; shift += 8)
      for (const Event& e : events) plain_.push_back(uint8_t(e.step >> shift));
    for (const Event& e : events) plain_.push_back(uint8_t(e.value));
    if (kind == kKindNoteOn)
      for (const Event& e : events) plain_.push_back(uint8_t(e.velocity));
  }

  std::vector<uint8_t> bytes() const {
    const auto header = songHeaderBytes({tempo_, totalSamples_, samplesPerTick_, uint32_t(plain_.size())});
    std::vector<uint8_t> out(header.begin(), header.end());
    std::vector<uint8_t> coded = plain_;
    encodeDeltas(coded);
    out.insert(out.end(), coded.begin(), coded.end());
    for (int b = 0; b < 4; ++b) out.push_back(uint8_t(kEndMarker >> (8 * b)));
    return out;
  }

 private:
  float tempo_;
  uint32_t totalSamples_;
  uint32_t samplesPerTick_;
  std::vector<uint8_t> plain_;
};

// Keeps the patch and song alive while the synth uses them.
struct LoadedSynth {
  std::vector<uint16_t> words;
  std::vector<uint8_t> song;

  LoadedSynth(const PatchBuilder& patch, const SongBuilder& songBuilder)
      : words(patch.words()), song(songBuilder.bytes()) {
    initSynth(SynthSetup{song, words, patch.firstConstantWord(), patch.firstStereoConstantWord(),
                         patch.endOfConstants(), {}});
  }
  ~LoadedSynth() { resetSynth(); }
  LoadedSynth(const LoadedSynth&) = delete;
  LoadedSynth& operator=(const LoadedSynth&) = delete;

  SynthNode& node(const PatchBuilder& patch, Ref ref) const { return *synthState.nodeTable[patch.wordOf(ref)]; }
};

// Output frame i of the song buffer.
inline float leftFrame(size_t i) { return songBuffer()[2 * i]; }
inline float rightFrame(size_t i) { return songBuffer()[2 * i + 1]; }

}  // namespace synthtest

}  // namespace synth
