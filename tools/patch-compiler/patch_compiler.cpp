// The compiler's passes in order: tokens, statements, checks against the node
// table and the fixed positions, layout, constant pool and the patch words.
// Each pass reports to the same diagnostics; a pass that found errors stops
// the compilation before the passes that rely on it.
#include "patch_compiler.h"

#include "diagnostics.h"
#include "lexer.h"
#include "node_checks.h"
#include "parser.h"
#include "patch_writer.h"

namespace patchc {

namespace {

// Node, shared-node and Instrument counts for the generated file's heading.
void countNodes(const std::vector<Node>& nodes, const std::vector<int>& order, CompiledPatch& patch) {
  for (int n : order) {
    ++patch.nodeCount;
    if (nodes[n].shared) ++patch.sharedNodeCount;
    if (nodes[n].type->type == synth::kInstrument) ++patch.instrumentCount;
  }
}

}  // namespace

CompileResult compilePatch(std::string_view source, std::string_view fileName,
                           std::span<const uint16_t> sampleRecords) {
  CompileResult result;
  CompiledPatch& patch = result.patch;
  Diagnostics diagnostics(fileName, result.errors, patch.warnings);

  std::vector<Token> tokens = tokenize(source, diagnostics);
  ParsedPatch parsed = parsePatch(std::move(tokens), diagnostics);
  if (diagnostics.failed()) return result;
  std::vector<Node>& nodes = parsed.nodes;

  checkInputCountsAndParameters(nodes, diagnostics);
  const ConstantInputs constantInputs = resolveInputs(parsed, diagnostics);
  if (diagnostics.failed()) return result;

  checkSharing(nodes, diagnostics);
  const FixedNodes fixed = findFixedNodes(parsed, diagnostics);
  if (diagnostics.failed()) return result;

  markReachable(nodes, fixed, diagnostics);
  if (diagnostics.failed()) return result;

  uint32_t endOfNodes = 0;
  const std::vector<int> order = layOutNodes(nodes, fixed, endOfNodes);
  checkFixedWords(nodes, fixed, diagnostics);

  const ConstantPool pool = poolConstants(nodes, constantInputs, endOfNodes);
  patch.firstConstantWord = pool.firstConstantWord;
  patch.firstStereoConstantWord = pool.firstStereoConstantWord;
  patch.endOfConstants = pool.endOfConstants;
  if (patch.endOfConstants + sampleRecords.size() + 1 > 0xFFFF) {
    diagnostics.error(1, "the patch needs " + std::to_string(patch.endOfConstants) +
                             " words; word indexes must fit in 16 bits");
    return result;
  }

  checkSampleIds(nodes, order, sampleRecords, diagnostics);
  if (diagnostics.failed()) return result;

  patch.words = writePatchWords(nodes, order, constantInputs, pool, sampleRecords);
  countNodes(nodes, order, patch);
  result.ok = true;
  return result;
}

}  // namespace patchc
