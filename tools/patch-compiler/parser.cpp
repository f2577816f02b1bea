/*
 * A recursive-descent parser that turns the token list into a ParsedPatch. run reads one
 * definition after another, each of the form shared, voice or const, then NAME and '='. A node
 * definition is TYPE(args){flags}. Nested nodes in the argument list are parsed recursively and
 * appended to the same node vector after their parent, and they inherit the parent's sharing.
 * Input names stay as text for later resolution, and only top-level definitions enter byName.
 * After any statement that raised an error, the parser skips to the next KEYWORD NAME = sequence,
 * so one mistake brings few follow-on errors.
 */
#include "parser.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <string>
#include <utility>

#include "node_table.h"

namespace patchc {

namespace {

bool startsDefinition(const Token& t) {
  return t.kind == Tok::Ident && (t.text == "shared" || t.text == "voice" || t.text == "const");
}

std::string describe(const Token& t) { return t.kind == Tok::End ? "end of file" : t.text; }

class Parser {
 public:
  Parser(std::vector<Token> tokens, Diagnostics& diagnostics)
      : tokens_(std::move(tokens)), diagnostics_(diagnostics) {}

  ParsedPatch run() {
    while (peek().kind != Tok::End) {
      // Errors are detected by comparing counts, so any helper that reports an error triggers the
      // resynchronisation.
      const size_t before = diagnostics_.errorCount();
      statement();
      if (diagnostics_.errorCount() != before) skipToNextStatement();
    }
    return std::move(patch_);
  }

 private:
  // ---- token access

  const Token& peek(int ahead = 0) const {
    // Clamped, so lookahead past the end returns the last token.
    const size_t i = std::min(at_ + ahead, tokens_.size() - 1);
    return tokens_[i];
  }
  const Token& next() {
    const Token& t = tokens_[at_];
    // Never moves past the last token, so repeated calls at the end keep returning it.
    if (at_ + 1 < tokens_.size()) ++at_;
    return t;
  }
  bool isPunct(const char* p, int ahead = 0) const {
    return peek(ahead).kind == Tok::Punct && peek(ahead).text == p;
  }
  void error(int line, const std::string& message) { diagnostics_.error(line, message); }
  bool expect(const char* p) {
    if (isPunct(p)) {
      next();
      return true;
    }
    error(peek().line, std::string("expected '") + p + "' but found '" + describe(peek()) + "'");
    return false;
  }

  void skipToNextStatement() {
    while (peek().kind != Tok::End) {
      // A keyword followed two tokens later by '=' is taken as a real definition start.
      if (startsDefinition(peek()) && peek(2).kind == Tok::Punct && peek(2).text == "=") return;
      next();
    }
  }

  // ---- statements

  void statement() {
    const Token& head = next();
    if (!startsDefinition(head)) {
      error(head.line, "expected 'shared', 'voice' or 'const' to start a definition, found '" + describe(head) + "'");
      return;
    }
    const Token& name = next();
    if (name.kind != Tok::Ident) {
      error(name.line, "expected a name after '" + head.text + "'");
      return;
    }
    // Names are checked against both nodes and constants, so one namespace covers both.
    if (patch_.byName.count(name.text) || patch_.constants.count(name.text)) {
      error(name.line, "'" + name.text + "' is defined twice");
      return;
    }
    if (!expect("=")) return;
    if (head.text == "const") {
      constantDefinition(name);
      return;
    }
    // The name is bound only after the whole node expression succeeds.
    const int index = nodeExpression(head.text == "shared", name.text, -1);
    if (index >= 0) patch_.byName[name.text] = index;
  }

  void constantDefinition(const Token& name) {
    Arg value;
    // A failed argument has already reported its error, so the extra message is given only for
    // names and nested nodes.
    if (!argument(value, false, -1) || value.kind == ArgKind::Name || value.kind == ArgKind::Inline) {
      if (value.kind == ArgKind::Name || value.kind == ArgKind::Inline)
        error(name.line, "a const must be a number or [left, right]");
      return;
    }
    patch_.constants[name.text] = {value, name.line};
  }

  // ---- nodes

  // TYPE '(' args ')' ['{' flags '}']; returns the node index or -1.
  int nodeExpression(bool shared, const std::string& name, int parent) {
    // Nested nodes recurse through argument(); a bound keeps a runaway source from
    // overflowing the stack.
    if (depth_ >= kMaxNesting) {
      // Nesting is capped so that deeply nested input cannot exhaust the stack through the
      // recursion between argument and nodeExpression.
      error(peek().line, "nodes nested deeper than " + std::to_string(kMaxNesting));
      return -1;
    }
    ++depth_;
    const int index = nodeExpressionBody(shared, name, parent);
    --depth_;
    return index;
  }

  int nodeExpressionBody(bool shared, const std::string& name, int parent) {
    // The node is added before its arguments, so its index is lower than those of the nodes nested
    // in it.
    const int index = startNode(shared, name, parent);
    if (index < 0) return -1;
    std::vector<Arg> args;
    if (!expect("(") || !argumentList(shared, name, index, args) || !expect(")")) return -1;
    std::vector<Flag> flags;
    // The flag list is optional and is parsed only when '{' follows.
    if (isPunct("{") && !flagList(flags)) return -1;
    patch_.nodes[index].args = std::move(args);
    patch_.nodes[index].flags = std::move(flags);
    return index;
  }

  // Reads the type name and adds the node; -1 when the type is unknown.
  int startNode(bool shared, const std::string& name, int parent) {
    const Token& typeToken = next();
    if (typeToken.kind != Tok::Ident) {
      error(typeToken.line, "expected a node type, found '" + describe(typeToken) + "'");
      return -1;
    }
    const NodeTypeInfo* type = findNodeType(typeToken.text);
    if (!type) {
      error(typeToken.line, "unknown node type '" + typeToken.text + "'");
      return -1;
    }
    Node node;
    node.name = name;
    node.type = type;
    node.shared = shared;
    // The node's line is the line of its type token.
    node.line = typeToken.line;
    node.parent = parent;
    patch_.nodes.push_back(std::move(node));
    return static_cast<int>(patch_.nodes.size()) - 1;
  }

  // The comma-separated inputs up to (not including) ')'; nested nodes are
  // named after their parent and position ("name.0", "name.1", ...).
  bool argumentList(bool shared, const std::string& name, int index, std::vector<Arg>& args) {
    if (isPunct(")")) return true;
    while (true) {
      Arg a;
      // Named by position. A node nested as the second input of 'pad' is 'pad.1', and one nested
      // inside that is 'pad.1.0'.
      const std::string childName = name + "." + std::to_string(args.size());
      if (!argument(a, shared, index, childName)) return false;
      args.push_back(a);
      if (!isPunct(",")) return true;
      next();
    }
  }

  // '{' flag (',' flag)* '}'
  bool flagList(std::vector<Flag>& flags) {
    // Consumes '{'. An empty {} gives an empty list.
    next();
    while (!isPunct("}")) {
      Flag f;
      if (!flag(f)) return false;
      flags.push_back(f);
      if (isPunct(",")) {
        next();
      } else if (!isPunct("}")) {
        error(peek().line, "expected ',' or '}' in the parameter list, found '" + describe(peek()) + "'");
        return false;
      }
    }
    next();
    return true;
  }

  // ---- inputs

  bool argument(Arg& a, bool shared, int parent, const std::string& childName = {}) {
    const Token& t = peek();
    a.line = t.line;
    if (t.kind == Tok::Number) {
      a.kind = ArgKind::Mono;
      // A plain number is mono, with both halves equal.
      a.left = a.right = static_cast<float>(next().value);
      return true;
    }
    if (isPunct("[")) return stereoConstant(a);
    if (t.kind == Tok::Ident) {
      // An identifier followed by '(' starts a nested node; otherwise it is a reference by name.
      if (isPunct("(", 1)) {
        const int child = nodeExpression(shared, childName, parent);
        if (child < 0) return false;
        a.kind = ArgKind::Inline;
        a.node = child;
        return true;
      }
      a.kind = ArgKind::Name;
      a.name = next().text;
      return true;
    }
    error(t.line, "expected an input (a name, a number, [left, right] or a node), found '" + describe(t) + "'");
    return false;
  }

  // '[' left ',' right ']'; equal halves make a mono constant.
  bool stereoConstant(Arg& a) {
    next();
    const Token& l = next();
    if (l.kind != Tok::Number || !expect(",")) {
      // When the failure came from expect, that call has already reported it.
      if (l.kind != Tok::Number) error(l.line, "a stereo constant is [left, right] with two numbers");
      return false;
    }
    const Token& r = next();
    if (r.kind != Tok::Number) {
      error(r.line, "a stereo constant is [left, right] with two numbers");
      return false;
    }
    if (!expect("]")) return false;
    a.left = static_cast<float>(l.value);
    a.right = static_cast<float>(r.value);
    // Halves are compared as bit patterns. [1, 1] is mono, while [0, -0] stays stereo because the
    // two zeros differ in their sign bit.
    a.kind = std::bit_cast<uint32_t>(a.left) == std::bit_cast<uint32_t>(a.right) ? ArgKind::Mono : ArgKind::Stereo;
    return true;
  }

  // ---- flags

  bool flag(Flag& f) {
    const Token& t = next();
    f.line = t.line;
    if (t.kind == Tok::Number) {
      // A bare number becomes the flag "param", which build ORs into params as a raw word.
      f.name = "param";
      f.hasValue = true;
      f.value = t.value;
      return true;
    }
    if (t.kind != Tok::Ident) {
      error(t.line, "expected a parameter name, found '" + describe(t) + "'");
      return false;
    }
    f.name = t.text;
    if (!isPunct("=")) return true;
    next();
    f.hasValue = true;
    // A range is possible only after '=', and the range end is parsed only when ".." follows the
    // value.
    return flagValue(f) && (!isPunct("..") || flagRangeEnd(f));
  }

  bool flagValue(Flag& f) {
    const Token& v = next();
    if (v.kind == Tok::Ident) {
      f.isIdentValue = true;
      f.valueText = v.text;
    } else if (v.kind == Tok::Number) {
      f.value = v.value;
    } else {
      error(v.line, "expected a value for '" + f.name + "'");
      return false;
    }
    return true;
  }

  // After "..": the high end of LOW..HIGH.
  bool flagRangeEnd(Flag& f) {
    // Skips the ".." token.
    next();
    const Token& hi = next();
    if (hi.kind == Tok::Number) {
      // The two kinds of high end are stored in different places, and keyRange tells them apart by
      // looking for ".." in valueText.
      f.value2 = hi.value;
    } else if (hi.kind == Tok::Ident) {
      f.valueText += ".." + hi.text;
    } else {
      error(hi.line, "expected the end of the range for '" + f.name + "'");
      return false;
    }
    f.isRange = true;
    return true;
  }

  std::vector<Token> tokens_;
  Diagnostics& diagnostics_;
  ParsedPatch patch_;
  size_t at_ = 0;
  static constexpr int kMaxNesting = 256;
  int depth_ = 0;
};

}  // namespace

ParsedPatch parsePatch(std::vector<Token> tokens, Diagnostics& diagnostics) {
  return Parser(std::move(tokens), diagnostics).run();
}

}  // namespace patchc
