// A small bench for node-type tests: builds zero-filled nodes directly (no
// patch), feeds them from constant nodes whose values the test can change
// between samples, and steps them sample by sample under the render loop's
// floating-point environment.
#pragma once

#include <cmath>
#include <array>
#include <complex>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <numbers>
#include <vector>

#include "synth/allocator.h"
#include "synth/node.h"
#include "synth/node_types.h"
#include "synth/synth.h"
#include "synth/synth_state.h"

namespace synth {

namespace synthtest {

inline void holdOutput(SynthNode&) {}

class NodeBench {
 public:
  NodeBench() {
    synthState.tick = 0;
    synthState.noiseSeeds[0] = 1;
    synthState.noiseSeeds[1] = 31337;
    synthState.tempo = both(124.0);
    savedVoice_ = synthState.currentVoice;
    synthState.currentVoice = &voice_;
    setNote(69);
  }
  ~NodeBench() {
    for (auto& node : nodes_)
      if (node->ownedBuffer) releaseDeferred(node->ownedBuffer);
    drainReleases();
    synthState.currentVoice = savedVoice_;
  }
  NodeBench(const NodeBench&) = delete;
  NodeBench& operator=(const NodeBench&) = delete;

  // A source node: its output is whatever the test sets.
  SynthNode& constant(StereoValue value) {
    SynthNode& node = allocate(holdOutput, 0);
    node.output = value;
    node.shared = 1;
    return node;
  }
  SynthNode& constant(double value) { return constant(both(value)); }

  // A node of the given type reading the given inputs; its parameter word is
  // `param` (low 16 bits first). The init operation, if any, runs as at creation.
  SynthNode& make(uint32_t type, std::initializer_list<SynthNode*> inputs, uint32_t param = 0) {
    SynthNode& node = allocate(kEvaluateOperations[type], param);
    node.type = type;
    node.inputCount = uint32_t(inputs.size());
    int i = 0;
    for (SynthNode* in : inputs) node.inputs[i++] = in;
    node.init = kInitOperations[type];
    if (node.init) node.init(node);
    return node;
  }

  // One sample: advance the tick, evaluate, return the output.
  StereoValue step(SynthNode& node) {
    ++synthState.tick;
    RenderFloatEnvironment environment;
    evaluateNode(node);
    return node.output;
  }

  // Runs `samples` samples; before each, `feed(n)` may change the sources.
  std::vector<StereoValue> run(SynthNode& node, int samples, const std::function<void(int)>& feed = {}) {
    std::vector<StereoValue> out;
    out.reserve(size_t(samples));
    for (int n = 0; n < samples; ++n) {
      if (feed) feed(n);
      out.push_back(step(node));
    }
    return out;
  }

  Voice& voice() { return voice_; }
  // Sets the current voice's frequencies as the Instrument would for a note.
  void setNote(double note) {
    const double frequency = 440.0 * std::exp2((note - 69.0) / 12.0) / 44100.0;
    voice_.frequency = both(frequency);
    voice_.bentFrequency = both(frequency);
    voice_.noteOver128 = both(note / 128.0);
    voice_.pitch = both(note / 128.0);
  }

 private:
  SynthNode& allocate(NodeOperation evaluate, uint32_t param) {
    nodes_.push_back(std::make_unique<SynthNode>());
    SynthNode& node = *nodes_.back();
    params_.push_back({uint16_t(param & 0xFFFF), uint16_t(param >> 16)});
    node.params = params_.back().data();
    node.evaluate = evaluate;
    return node;
  }

  Voice voice_{};
  Voice* savedVoice_ = nullptr;
  std::vector<std::unique_ptr<SynthNode>> nodes_;
  std::deque<std::array<uint16_t, 2>> params_;
};

// Steady-state gain of a node at normalised angular frequency omega: drives
// a unit sine through `source`, lets it settle, then measures the output's
// component at omega in each lane.
struct LaneGains {
  double left;
  double right;
};

inline LaneGains measureGain(NodeBench& bench, SynthNode& node, SynthNode& source, double omega,
                             int settle = 8192, int measure = 16384) {
  std::complex<double> sumLeft = 0, sumRight = 0;
  for (int n = 0; n < settle + measure; ++n) {
    source.output = both(std::sin(omega * n));
    const StereoValue y = bench.step(node);
    if (n < settle) continue;
    const std::complex<double> phasor = std::polar(1.0, -omega * n);
    sumLeft += left(y) * phasor;
    sumRight += right(y) * phasor;
  }
  return {2.0 * std::abs(sumLeft) / measure, 2.0 * std::abs(sumRight) / measure};
}

// Angular frequency of a whole number of cycles in the measuring window,
// closest to `hertz`, so that the measurement has no leakage.
inline double binOmega(double hertz, int measure = 16384) {
  const double cycles = std::round(hertz / 44100.0 * measure);
  return 2.0 * std::numbers::pi * cycles / measure;
}

}  // namespace synthtest

}  // namespace synth
