/*
 * Lays out the patch words and fills them in, in three calls that must run in order. layOutNodes
 * places the root, the gates and the instrument lists first, then the other reachable nodes, and
 * gives each node a word from a running sum of node sizes. poolConstants then puts the values read
 * by reachable nodes right after the last node, sorted and without duplicates. writePatchWords
 * writes each node with its inputs turned into node words or pool words, then the pool floats and
 * the sample records.
 */
#include "patch_writer.h"

#include <algorithm>
#include <bit>
#include <set>
#include <string>

namespace patchc {

namespace {

// Pool order: by float value, equal values (0 and -0) by their bits.
bool byValue(uint32_t a, uint32_t b) {
  // Floats 0 and -0 compare equal, so their bits break the tie and both stay in the pool; wordOf's
  // lower_bound must search with this same order.
  const float fa = std::bit_cast<float>(a), fb = std::bit_cast<float>(b);
  return fa != fb ? fa < fb : a < b;
}

bool pairByValue(const std::pair<uint32_t, uint32_t>& a, const std::pair<uint32_t, uint32_t>& b) {
  if (a.first != b.first) return byValue(a.first, b.first);
  return byValue(a.second, b.second);
}

// A float takes two words with the low half first, so mono entries step by 2 words and stereo
// pairs by 4.
void appendFloat(std::vector<uint16_t>& out, uint32_t bits) {
  out.push_back(static_cast<uint16_t>(bits));
  out.push_back(static_cast<uint16_t>(bits >> 16));
}

// Header, input words and parameter words of one node.
void appendNode(std::vector<uint16_t>& out, const std::vector<Node>& nodes, int n,
                const ConstantInputs& constantInputs, const ConstantPool& pool) {
  const Node& node = nodes[n];
  out.push_back(synth::nodeHeader(node.type->type, static_cast<uint32_t>(node.inputs.size()), node.shared));
  for (size_t j = 0; j < node.inputs.size(); ++j) {
    const int in = node.inputs[j];
    // An input of zero or more is a node index and gives that node's word; a negative input is a
    // constant, found by (node, input position) and mapped to its pool word.
    out.push_back(static_cast<uint16_t>(in >= 0 ? nodes[in].word : pool.wordOf(constantInputs.at({n, int(j)}))));
  }
  // Parameters go out 16 bits per word, low bits first: with two parameter words, bits 0-15 come
  // before bits 16-31.
  for (int p = 0; p < node.type->paramWords; ++p) out.push_back(static_cast<uint16_t>(node.params >> (16 * p)));
}

}  // namespace

std::vector<int> layOutNodes(std::vector<Node>& nodes, const FixedNodes& fixed, uint32_t& endWord) {
  std::vector<int> order = {fixed.root};
  order.insert(order.end(), fixed.gates.begin(), fixed.gates.end());
  order.insert(order.end(), fixed.lists.begin(), fixed.lists.end());
  // Fixed nodes are placed whether or not they are marked reachable; the set keeps them from being
  // placed a second time.
  const std::set<int> placed(order.begin(), order.end());
  for (int i = 0; i < static_cast<int>(nodes.size()); ++i)
    if (nodes[i].reachable && !placed.count(i)) order.push_back(i);
  uint32_t word = 0;
  for (int n : order) {
    nodes[n].word = word;
    // A node takes its header word, one word per input and its parameter words: 3 inputs and 1
    // parameter word make 5 words.
    word += 1 + static_cast<uint32_t>(nodes[n].inputs.size() + nodes[n].type->paramWords);
  }
  endWord = word;
  return order;
}

void checkFixedWords(const std::vector<Node>& nodes, const FixedNodes& fixed, Diagnostics& diagnostics) {
  for (int c = 0; c < synth::kChannelCount; ++c) {
    // These words depend on the size of every node placed before them, so one changed input count
    // earlier in the order moves them.
    if (nodes[fixed.gates[c]].word != synth::gateWord(c))
      diagnostics.error(nodes[fixed.gates[c]].line, "internal layout error for gate" + std::to_string(c));
  }
  if (nodes[fixed.lists[0]].word != synth::kFirstInstrumentListWord)
    diagnostics.error(nodes[fixed.lists[0]].line, "internal layout error");
}

uint32_t ConstantPool::wordOf(const ConstantUse& c) const {
  if (!c.stereo) {
    auto it = std::lower_bound(mono.begin(), mono.end(), std::bit_cast<uint32_t>(c.left), byValue);
    // The index in the sorted, unique values gives the word: with mono {0.5, 1.0} starting at word
    // 100, 1.0 sits at 102.
    return firstConstantWord + 2 * static_cast<uint32_t>(it - mono.begin());
  }
  const auto key = std::make_pair(std::bit_cast<uint32_t>(c.left), std::bit_cast<uint32_t>(c.right));
  auto it = std::find(stereo.begin(), stereo.end(), key);
  return firstStereoConstantWord + 4 * static_cast<uint32_t>(it - stereo.begin());
}

ConstantPool poolConstants(const std::vector<Node>& nodes, const ConstantInputs& constantInputs, uint32_t firstWord) {
  ConstantPool pool;
  for (const auto& [key, c] : constantInputs) {
    if (!nodes[key.first].reachable) continue;
    if (c.stereo) pool.stereo.emplace_back(std::bit_cast<uint32_t>(c.left), std::bit_cast<uint32_t>(c.right));
    else pool.mono.push_back(std::bit_cast<uint32_t>(c.left));
  }
  std::sort(pool.mono.begin(), pool.mono.end(), byValue);
  // Sorting makes duplicates adjacent, and unique compares bits, so each distinct value is stored
  // once however many inputs read it.
  pool.mono.erase(std::unique(pool.mono.begin(), pool.mono.end()), pool.mono.end());
  std::sort(pool.stereo.begin(), pool.stereo.end(), pairByValue);
  pool.stereo.erase(std::unique(pool.stereo.begin(), pool.stereo.end()), pool.stereo.end());
  pool.firstConstantWord = firstWord;
  pool.firstStereoConstantWord = firstWord + 2 * static_cast<uint32_t>(pool.mono.size());
  pool.endOfConstants = pool.firstStereoConstantWord + 4 * static_cast<uint32_t>(pool.stereo.size());
  return pool;
}

std::vector<uint16_t> writePatchWords(const std::vector<Node>& nodes, const std::vector<int>& order,
                                      const ConstantInputs& constantInputs, const ConstantPool& pool,
                                      std::span<const uint16_t> sampleRecords) {
  std::vector<uint16_t> out;
  for (int n : order) appendNode(out, nodes, n, constantInputs, pool);
  for (uint32_t m : pool.mono) appendFloat(out, m);
  for (auto [l, r] : pool.stereo) {
    appendFloat(out, l);
    appendFloat(out, r);
  }
  if (sampleRecords.empty()) out.push_back(synth::kSampleListEnd);
  else out.insert(out.end(), sampleRecords.begin(), sampleRecords.end());
  return out;
}

}  // namespace patchc
