// The patch as written: its definitions with their inputs and flags, before
// names are resolved and words laid out.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "node_table.h"

namespace patchc {

enum class ArgKind { Name, Mono, Stereo, Inline };

// One input as written: a name, a mono or stereo constant, or a nested node.
struct Arg {
  ArgKind kind = ArgKind::Mono;
  std::string name;      // Name
  float left = 0, right = 0;
  int node = -1;         // Inline: index into nodes
  int line = 0;
};

// One entry of a node's {parameters}: a bare name, NAME=VALUE, NAME=LOW..HIGH
// or a bare number (named "param").
struct Flag {
  std::string name;
  bool hasValue = false;
  std::string valueText;  // identifier value
  double value = 0, value2 = 0;
  bool isRange = false;
  bool isIdentValue = false;
  int line = 0;
};

struct Node {
  std::string name;
  const NodeTypeInfo* type = nullptr;
  bool shared = false;
  std::vector<Arg> args;
  std::vector<int> inputs;  // resolved: node index, or -1 for a constant
  std::vector<Flag> flags;
  uint32_t params = 0;
  int line = 0;
  int parent = -1;          // the node it is nested in, or -1 for a definition
  uint32_t word = 0;
  bool reachable = false;
};

struct NamedConstant {
  Arg value;
  int line = 0;
};

struct ParsedPatch {
  std::vector<Node> nodes;  // definitions and nested nodes in source order
  std::map<std::string, int> byName;
  std::map<std::string, NamedConstant> constants;
};

}  // namespace patchc
