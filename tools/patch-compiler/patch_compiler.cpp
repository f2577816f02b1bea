#include "patch_compiler.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "tools/common/note_name.h"

namespace patchc {

namespace {

using toolcommon::noteNumber;

using synth::kMaxNodeInputs;
using synth::kChannelCount;
using synth::kSampleListEnd;

// ---------------------------------------------------------------------------
// Lexer

enum class Tok { Ident, Number, Punct, End };

struct Token {
  Tok kind = Tok::End;
  std::string text;
  double value = 0;
  int line = 0;
};

bool isIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isIdentChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '#';
}

class Lexer {
 public:
  Lexer(std::string_view text, std::vector<std::string>& errors, std::string_view file)
      : text_(text), errors_(errors), file_(file) {}

  std::vector<Token> run() {
    std::vector<Token> tokens;
    while (true) {
      skipSpaceAndComments();
      if (pos_ >= text_.size()) break;
      char c = text_[pos_];
      if (isIdentStart(c)) {
        size_t start = pos_;
        while (pos_ < text_.size() && isIdentChar(text_[pos_])) {
          // "a..b" inside a flag value is a range, not part of a name.
          if (text_[pos_] == '.' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '.') break;
          ++pos_;
        }
        tokens.push_back({Tok::Ident, std::string(text_.substr(start, pos_ - start)), 0, line_});
      } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' ||
                 (c == '.' && pos_ + 1 < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_ + 1])))) {
        tokens.push_back(number());
      } else if (c == '.' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '.') {
        tokens.push_back({Tok::Punct, "..", 0, line_});
        pos_ += 2;
      } else if (std::strchr("(),={}[]", c)) {
        tokens.push_back({Tok::Punct, std::string(1, c), 0, line_});
        ++pos_;
      } else {
        error(std::string("unexpected character '") + c + "'");
        ++pos_;
      }
    }
    tokens.push_back({Tok::End, "", 0, line_});
    return tokens;
  }

 private:
  void error(const std::string& message) {
    errors_.push_back(std::string(file_) + ":" + std::to_string(line_) + ": error: " + message);
  }

  void skipSpaceAndComments() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        ++pos_;
      } else if (c == '#') {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else {
        break;
      }
    }
  }

  // Reads one literal: decimal, 0x hex, or a fraction "a/b" of two literals.
  std::optional<double> literal() {
    size_t start = pos_;
    if (text_[pos_] == '-' || text_[pos_] == '+') ++pos_;
    if (text_.substr(pos_, 2) == "0x" || text_.substr(pos_, 2) == "0X") {
      pos_ += 2;
      size_t digits = pos_;
      while (pos_ < text_.size() && std::isxdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
      if (digits == pos_) return std::nullopt;
      std::uint64_t bits = 0;
      const auto [end, problem] = std::from_chars(text_.data() + digits, text_.data() + pos_, bits, 16);
      if (problem != std::errc{} || end != text_.data() + pos_) {
        literalProblem_ = "does not fit in 64 bits";
        return std::nullopt;
      }
      const double v = static_cast<double>(bits);
      return text_[start] == '-' ? -v : v;
    }
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      bool exponentSign = (c == '-' || c == '+') && pos_ > start &&
                          (text_[pos_ - 1] == 'e' || text_[pos_ - 1] == 'E');
      if (std::isdigit(static_cast<unsigned char>(c)) || c == 'e' || c == 'E' || exponentSign) {
        ++pos_;
      } else if (c == '.' && !(pos_ + 1 < text_.size() && text_[pos_ + 1] == '.')) {
        ++pos_;
      } else {
        break;
      }
    }
    std::string s(text_.substr(start, pos_ - start));
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (s.empty() || end != s.c_str() + s.size()) return std::nullopt;
    return v;
  }

  Token number() {
    size_t start = pos_;
    literalProblem_.clear();
    auto v = literal();
    if (v && pos_ < text_.size() && text_[pos_] == '/') {
      ++pos_;
      auto d = pos_ < text_.size() ? literal() : std::nullopt;
      if (!d || *d == 0) {
        error("bad fraction '" + std::string(text_.substr(start, pos_ - start)) + "'");
        return {Tok::Number, "0", 0, line_};
      }
      *v /= *d;
    }
    const std::string spelled(text_.substr(start, std::max<size_t>(1, pos_ - start)));
    if (!v) {
      if (literalProblem_.empty()) error("bad number '" + spelled + "'");
      else error("number '" + spelled + "' " + literalProblem_);
      if (pos_ == start) ++pos_;
      return {Tok::Number, "0", 0, line_};
    }
    // Every value ends up in a 32-bit float field: inf, NaN and overflow would be
    // written silently otherwise.
    if (!std::isfinite(*v) || std::fabs(*v) > std::numeric_limits<float>::max()) {
      error("number '" + spelled + "' is not a finite 32-bit float");
      return {Tok::Number, "0", 0, line_};
    }
    return {Tok::Number, std::string(text_.substr(start, pos_ - start)), *v, line_};
  }

  std::string_view text_;
  std::vector<std::string>& errors_;
  std::string_view file_;
  size_t pos_ = 0;
  int line_ = 1;
  std::string literalProblem_;  // why the last literal was refused, when it was well formed
};

// ---------------------------------------------------------------------------
// Parsed patch

enum class ArgKind { Name, Mono, Stereo, Inline };

struct Arg {
  ArgKind kind = ArgKind::Mono;
  std::string name;      // Name
  float left = 0, right = 0;
  int node = -1;         // Inline: index into nodes
  int line = 0;
};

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
  std::vector<int> inputs;  // resolved: node index, or -1 for a constant (see constantOf)
  std::vector<Flag> flags;
  uint32_t params = 0;
  int line = 0;
  int parent = -1;
  uint32_t word = 0;
  bool reachable = false;
};

struct NamedConstant {
  Arg value;
  int line = 0;
};

class Compiler {
 public:
  Compiler(std::string_view file, std::vector<std::string>& errors, std::vector<std::string>& warnings)
      : file_(file), errors_(errors), warnings_(warnings) {}

  void parse(std::vector<Token> tokens) {
    tokens_ = std::move(tokens);
    while (peek().kind != Tok::End) {
      size_t before = errors_.size();
      statement();
      if (errors_.size() != before) skipToNextStatement();
    }
  }

  std::vector<Node> nodes;
  std::map<std::string, int> byName;
  std::map<std::string, NamedConstant> constants;

 private:
  const Token& peek(int ahead = 0) const {
    size_t i = std::min(at_ + ahead, tokens_.size() - 1);
    return tokens_[i];
  }
  const Token& next() {
    const Token& t = tokens_[at_];
    if (at_ + 1 < tokens_.size()) ++at_;
    return t;
  }
  bool isPunct(const char* p, int ahead = 0) const {
    return peek(ahead).kind == Tok::Punct && peek(ahead).text == p;
  }
  void error(int line, const std::string& message) {
    errors_.push_back(std::string(file_) + ":" + std::to_string(line) + ": error: " + message);
  }
  bool expect(const char* p) {
    if (isPunct(p)) {
      next();
      return true;
    }
    error(peek().line, std::string("expected '") + p + "' but found '" + describe(peek()) + "'");
    return false;
  }
  static std::string describe(const Token& t) { return t.kind == Tok::End ? "end of file" : t.text; }

  void skipToNextStatement() {
    while (peek().kind != Tok::End) {
      const Token& t = peek();
      if (t.kind == Tok::Ident && (t.text == "shared" || t.text == "voice" || t.text == "const") &&
          peek(2).kind == Tok::Punct && peek(2).text == "=")
        return;
      next();
    }
  }

  void statement() {
    const Token& head = next();
    if (head.kind != Tok::Ident || (head.text != "shared" && head.text != "voice" && head.text != "const")) {
      error(head.line, "expected 'shared', 'voice' or 'const' to start a definition, found '" + describe(head) + "'");
      return;
    }
    const Token& name = next();
    if (name.kind != Tok::Ident) {
      error(name.line, "expected a name after '" + head.text + "'");
      return;
    }
    if (byName.count(name.text) || constants.count(name.text)) {
      error(name.line, "'" + name.text + "' is defined twice");
      return;
    }
    if (!expect("=")) return;
    if (head.text == "const") {
      Arg value;
      if (!argument(value, false, -1) || value.kind == ArgKind::Name || value.kind == ArgKind::Inline) {
        if (value.kind == ArgKind::Name || value.kind == ArgKind::Inline)
          error(name.line, "a const must be a number or [left, right]");
        return;
      }
      constants[name.text] = {value, name.line};
      return;
    }
    int index = nodeExpression(head.text == "shared", name.text, -1);
    if (index >= 0) byName[name.text] = index;
  }

  // TYPE '(' args ')' ['{' flags '}']; returns the node index or -1.
  int nodeExpression(bool shared, const std::string& name, int parent) {
    // Nested nodes recurse through argument(); a bound keeps a runaway source from
    // overflowing the stack.
    if (depth_ >= kMaxNesting) {
      error(peek().line, "nodes nested deeper than " + std::to_string(kMaxNesting));
      return -1;
    }
    ++depth_;
    const int index = nodeExpressionBody(shared, name, parent);
    --depth_;
    return index;
  }

  int nodeExpressionBody(bool shared, const std::string& name, int parent) {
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
    int index = static_cast<int>(nodes.size());
    nodes.push_back({});
    nodes[index].name = name;
    nodes[index].type = type;
    nodes[index].shared = shared;
    nodes[index].line = typeToken.line;
    nodes[index].parent = parent;
    if (!expect("(")) return -1;
    std::vector<Arg> args;
    if (!isPunct(")")) {
      while (true) {
        Arg a;
        std::string childName = name + "." + std::to_string(args.size());
        if (!argument(a, shared, index, childName)) return -1;
        args.push_back(a);
        if (isPunct(",")) {
          next();
          continue;
        }
        break;
      }
    }
    if (!expect(")")) return -1;
    std::vector<Flag> flags;
    if (isPunct("{")) {
      next();
      while (!isPunct("}")) {
        Flag f;
        if (!flag(f)) return -1;
        flags.push_back(f);
        if (isPunct(",")) next();
        else if (!isPunct("}")) {
          error(peek().line, "expected ',' or '}' in the parameter list, found '" + describe(peek()) + "'");
          return -1;
        }
      }
      next();
    }
    nodes[index].args = std::move(args);
    nodes[index].flags = std::move(flags);
    return index;
  }

  bool argument(Arg& a, bool shared, int parent, const std::string& childName = {}) {
    const Token& t = peek();
    a.line = t.line;
    if (t.kind == Tok::Number) {
      a.kind = ArgKind::Mono;
      a.left = a.right = static_cast<float>(next().value);
      return true;
    }
    if (isPunct("[")) {
      next();
      const Token& l = next();
      if (l.kind != Tok::Number || !expect(",")) {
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
      a.kind = std::bit_cast<uint32_t>(a.left) == std::bit_cast<uint32_t>(a.right) ? ArgKind::Mono : ArgKind::Stereo;
      return true;
    }
    if (t.kind == Tok::Ident) {
      if (isPunct("(", 1)) {
        int child = nodeExpression(shared, childName, parent);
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

  bool flag(Flag& f) {
    const Token& t = next();
    f.line = t.line;
    if (t.kind == Tok::Number) {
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
    if (isPunct("..")) {
      next();
      const Token& hi = next();
      if (hi.kind == Tok::Number) f.value2 = hi.value;
      else if (hi.kind == Tok::Ident) f.valueText += ".." + hi.text;
      else {
        error(hi.line, "expected the end of the range for '" + f.name + "'");
        return false;
      }
      f.isRange = true;
    }
    return true;
  }

  std::string_view file_;
  std::vector<std::string>& errors_;
  std::vector<std::string>& warnings_;
  std::vector<Token> tokens_;
  size_t at_ = 0;
  static constexpr int kMaxNesting = 256;
  int depth_ = 0;
};

// ---------------------------------------------------------------------------
// Parameter words

const std::map<std::string, uint32_t, std::less<>> kWaveforms = {
    {"sine", synth::kSineBurst},  {"saw", synth::kSawtooth},        {"pulse", synth::kPulse},
    {"triangle", synth::kTriangle}, {"dpulse", synth::kDoublePulse}, {"harmonics", synth::kRandomHarmonic}};
const std::map<std::string, uint32_t, std::less<>> kBiquadKinds = {
    {"lowpass", synth::kLowPass}, {"highpass", synth::kHighPass}, {"bandpass", synth::kBandPass},
    {"notch", synth::kNotch},     {"lowshelf", synth::kLowShelf}, {"highshelf", synth::kHighShelf}};
const std::map<std::string, uint32_t, std::less<>> kDelayModes = {
    {"beats", synth::kDelayInBeats},    {"x1640", synth::kDelayIn1640Samples}, {"x128ms", synth::kDelayIn128Ms},
    {"x2s", synth::kDelayIn2Seconds}, {"samples", synth::kDelayInSamples}};

class ParamBuilder {
 public:
  ParamBuilder(Node& node, std::string_view file, std::vector<std::string>& errors)
      : node_(node), file_(file), errors_(errors) {}

  void build() {
    const std::string_view type = node_.type->name;
    for (const Flag& f : node_.flags) {
      if (node_.type->paramWords == 0) {
        error(f, "'" + std::string(type) + "' takes no parameters");
        return;
      }
      if (f.name == "param") {
        if (!wholeValue(f, 0, 0xFFFFFFFFu)) continue;
        node_.params |= static_cast<uint32_t>(f.value);
        continue;
      }
      if (!apply(type, f)) error(f, "unknown parameter '" + f.name + "' for " + std::string(type));
    }
    if (type == "Instrument" && !sawKeys_) error(node_.line, "an Instrument needs keys=LOW..HIGH");
    if (type == "Controller" && !sawController_)
      error(node_.line, "a Controller needs channel=N and controller=N");
  }

 private:
  void error(const Flag& f, const std::string& message) { error(f.line, message); }
  void error(int line, const std::string& message) {
    errors_.push_back(std::string(file_) + ":" + std::to_string(line) + ": error: " + message);
  }
  bool wholeValue(const Flag& f, double lo, double hi) {
    if (!f.hasValue || f.isIdentValue || f.value != std::floor(f.value) || f.value < lo || f.value > hi) {
      std::ostringstream s;
      s << "'" << f.name << "' needs a whole number from " << static_cast<uint64_t>(lo) << " to "
        << static_cast<uint64_t>(hi);
      error(f, s.str());
      return false;
    }
    return true;
  }
  bool noFlagValue(const Flag& f) {
    if (f.hasValue) error(f, "'" + f.name + "' takes no value");
    return !f.hasValue;
  }
  bool named(const std::map<std::string, uint32_t, std::less<>>& table, const Flag& f) {
    auto it = table.find(f.name);
    if (it == table.end()) return false;
    if (noFlagValue(f)) node_.params |= it->second;
    return true;
  }
  // Section or stage count: 1, or an even count 2n stored as n.
  void countField(const Flag& f, int maxCount) {
    if (!wholeValue(f, 1, maxCount)) return;
    int count = static_cast<int>(f.value);
    if (count > 1 && count % 2 != 0) {
      error(f, "'" + f.name + "' must be 1 or an even number");
      return;
    }
    node_.params |= static_cast<uint32_t>(count / 2) << synth::kCascadeShift;
  }
  bool cutoffMode(const Flag& f) {
    if (f.name == "squared") {
      if (noFlagValue(f)) node_.params |= synth::kCutoffSquared;
      return true;
    }
    if (f.name == "keytrack") {
      if (noFlagValue(f)) node_.params |= synth::kCutoffKeyTracked;
      return true;
    }
    return false;
  }
  bool sampleSource(const Flag& f) {
    if (f.name == "sample") {
      if (wholeValue(f, 0, synth::kEmbeddedSampleSlots - 1))
        node_.params |= static_cast<uint32_t>(f.value) << synth::kSampleIdShift;
      return true;
    }
    if (f.name == "frominput") {
      if (noFlagValue(f)) node_.params |= synth::kSourceFromInput;
      return true;
    }
    return false;
  }
  std::optional<int> keyValue(const Flag& f, const std::string& text, double number, bool isText) {
    if (isText) {
      auto n = noteNumber(text);
      if (!n || *n < 0 || *n > 127) {
        error(f, "'" + text + "' is not a note name");
        return std::nullopt;
      }
      return n;
    }
    if (number < 0 || number > 127 || number != std::floor(number)) {
      error(f, "key numbers go from 0 to 127");
      return std::nullopt;
    }
    return static_cast<int>(number);
  }

  bool apply(std::string_view type, const Flag& f) {
    if (type == "Instrument") {
      if (f.name == "keys") {
        sawKeys_ = true;
        if (!f.isRange) {
          error(f, "keys needs a range LOW..HIGH");
          return true;
        }
        std::string lowText = f.valueText, highText;
        bool lowIsText = f.isIdentValue, highIsText = false;
        if (auto dots = f.valueText.find(".."); dots != std::string::npos) {
          lowText = f.valueText.substr(0, dots);
          highText = f.valueText.substr(dots + 2);
          highIsText = true;
          if (lowText.empty()) lowIsText = false;
        }
        auto lo = keyValue(f, lowText, f.value, lowIsText && !lowText.empty());
        auto hi = keyValue(f, highText, f.value2, highIsText);
        if (lo && hi) {
          if (*lo > *hi) error(f, "the key range is empty (lowest above highest)");
          node_.params |= synth::instrumentParams(static_cast<uint32_t>(*lo), static_cast<uint32_t>(*hi), 0);
        }
        return true;
      }
      if (f.name == "voices") {
        static const std::map<int, uint32_t> codes = {{64, 0}, {32, 1}, {16, 2}, {8, 3}};
        auto it = f.hasValue && !f.isIdentValue ? codes.find(static_cast<int>(f.value)) : codes.end();
        if (it == codes.end() || f.value != std::floor(f.value)) error(f, "voices must be 64, 32, 16 or 8");
        else node_.params |= synth::instrumentParams(0, 0, it->second);
        return true;
      }
      return false;
    }
    if (type == "Envelope") {
      if (f.name == "exp") return noFlagValue(f) && (node_.params |= synth::kEnvelopeExponential, true);
      if (f.name == "levelgain") return noFlagValue(f) && (node_.params |= synth::kEnvelopeGainInLevelScale, true);
      return false;
    }
    if (type == "Lfo") {
      if (named(kWaveforms, f)) return true;
      if (f.name == "negative") return noFlagValue(f) && (node_.params |= synth::kLfoNegative, true);
      if (f.name == "bipolar") return noFlagValue(f) && (node_.params |= synth::kLfoBipolar, true);
      if (f.name == "sync") return noFlagValue(f) && (node_.params |= synth::kLfoTempoSync, true);
      return false;
    }
    if (type == "Oscillator") {
      if (named(kWaveforms, f)) return true;
      if (f.name == "unison") {
        if (wholeValue(f, 1, synth::kUnisonMask + 1))
          node_.params |= static_cast<uint32_t>(f.value - 1) << synth::kUnisonShift;
        return true;
      }
      if (f.name == "keytrack") return noFlagValue(f) && (node_.params |= synth::kOscillatorKeyTrack, true);
      if (f.name == "randomphase") return noFlagValue(f) && (node_.params |= synth::kOscillatorRandomPhase, true);
      return false;
    }
    if (type == "Biquad") {
      if (named(kBiquadKinds, f) || cutoffMode(f)) return true;
      if (f.name == "sections") {
        countField(f, 12);
        return true;
      }
      return false;
    }
    if (type == "StateVariableFilter") {
      static const std::map<std::string, uint32_t, std::less<>> outputs = {
          {"low", synth::kAddLow}, {"high", synth::kAddHigh}, {"band", synth::kAddBand},
          {"minushigh", synth::kSubtractHigh}};
      if (named(outputs, f) || cutoffMode(f)) return true;
      if (f.name == "stages") {
        countField(f, 8);
        return true;
      }
      return false;
    }
    if (type == "Controller") {
      if (f.name == "channel") {
        if (wholeValue(f, 0, kChannelCount - 1))
          node_.params |= synth::controllerEntry(static_cast<uint32_t>(f.value), 0);
        sawController_ = true;
        return true;
      }
      if (f.name == "controller") {
        if (wholeValue(f, 0, synth::kControllersPerChannel - 1)) node_.params |= static_cast<uint32_t>(f.value);
        return true;
      }
      return false;
    }
    if (type == "Saturator") return f.name == "soft" && noFlagValue(f);
    if (type == "Delay" || type == "FeedbackDelay") {
      if (named(kDelayModes, f)) return true;
      if (type == "FeedbackDelay" && f.name == "pingpong") return noFlagValue(f) && (node_.params |= synth::kPingPong, true);
      return false;
    }
    if (type == "TapeStop") {
      if (f.name == "mode") {
        if (wholeValue(f, 0, 0xFFFF)) node_.params |= static_cast<uint32_t>(f.value);
        return true;
      }
      return false;
    }
    if (type == "BankWave") {
      if (f.name == "wave") {
        if (wholeValue(f, 0, synth::kBankWaveSlots - 1)) node_.params |= static_cast<uint32_t>(f.value);
        return true;
      }
      return false;
    }
    if (type == "Sampler") return sampleSource(f);
    if (type == "SampleWavetable") {
      if (sampleSource(f)) return true;
      if (f.name == "fixedstride") return noFlagValue(f) && (node_.params |= synth::kFixedStride, true);
      return false;
    }
    return false;
  }

  Node& node_;
  std::string_view file_;
  std::vector<std::string>& errors_;
  bool sawKeys_ = false;
  bool sawController_ = false;
};

std::string locate(std::string_view file, int line) { return std::string(file) + ":" + std::to_string(line); }

}  // namespace

std::span<const NodeTypeInfo> nodeTypes() { return synth::kNodeTypeTable; }

const NodeTypeInfo* findNodeType(std::string_view name) {
  for (const NodeTypeInfo& t : synth::kNodeTypeTable)
    if (t.name == name) return &t;
  return nullptr;
}

bool sampleRecordIds(std::span<const uint16_t> records, std::vector<int>& ids) {
  size_t w = 0;
  while (w < records.size()) {
    if (records[w] == kSampleListEnd) return w + 1 == records.size();
    if (w + 7 > records.size() || records[w] > 255) return false;
    uint32_t bytes = records[w + 5] | static_cast<uint32_t>(records[w + 6]) << 16;
    ids.push_back(records[w]);
    w += 7 + (bytes + 1) / 2;
  }
  return false;
}

CompileResult compilePatch(std::string_view source, std::string_view fileName,
                           std::span<const uint16_t> sampleRecords) {
  CompileResult result;
  std::vector<std::string>& errors = result.errors;
  std::vector<std::string>& warnings = result.patch.warnings;
  auto error = [&](int line, const std::string& message) {
    errors.push_back(locate(fileName, line) + ": error: " + message);
  };

  Lexer lexer(source, errors, fileName);
  Compiler compiler(fileName, errors, warnings);
  compiler.parse(lexer.run());
  if (!errors.empty()) return result;
  std::vector<Node>& nodes = compiler.nodes;

  // Input counts and parameters.
  for (Node& node : nodes) {
    const int k = static_cast<int>(node.args.size());
    if (k > kMaxNodeInputs) {
      error(node.line, "'" + node.name + "' has " + std::to_string(k) + " inputs; a node takes at most " +
                           std::to_string(kMaxNodeInputs));
    } else if (k < node.type->minInputs || k > node.type->maxInputs) {
      std::string expected = node.type->minInputs == node.type->maxInputs
                                 ? std::to_string(node.type->minInputs)
                                 : std::to_string(node.type->minInputs) + " to " + std::to_string(node.type->maxInputs);
      error(node.line, std::string(node.type->name) + " '" + node.name + "' takes " + expected + " inputs, not " +
                           std::to_string(k));
    }
    ParamBuilder(node, fileName, errors).build();
  }

  // Resolve references. Constants get pooled; -1 marks a constant input.
  struct ConstantUse {
    bool stereo;
    float left, right;
  };
  std::map<std::pair<int, int>, ConstantUse> constantInputs;  // (node, input) -> constant
  for (int i = 0; i < static_cast<int>(nodes.size()); ++i) {
    Node& node = nodes[i];
    for (int j = 0; j < static_cast<int>(node.args.size()); ++j) {
      Arg a = node.args[j];
      if (a.kind == ArgKind::Name) {
        if (auto it = compiler.byName.find(a.name); it != compiler.byName.end()) {
          node.inputs.push_back(it->second);
          continue;
        }
        auto c = compiler.constants.find(a.name);
        if (c == compiler.constants.end()) {
          error(a.line, "unknown name '" + a.name + "'");
          node.inputs.push_back(-1);
          continue;
        }
        a = c->second.value;
      }
      if (a.kind == ArgKind::Inline) {
        node.inputs.push_back(a.node);
      } else {
        node.inputs.push_back(-1);
        constantInputs[{i, j}] = {a.kind == ArgKind::Stereo, a.left, a.right};
      }
    }
  }
  if (!errors.empty()) return result;

  // Sharing rules: a shared node only reaches voice nodes through an
  // Instrument's template input, and that input must be a voice node.
  for (Node& node : nodes) {
    for (size_t j = 0; j < node.inputs.size(); ++j) {
      int in = node.inputs[j];
      bool templateInput = node.type->type == synth::kInstrument && j == 0;
      if (templateInput) {
        if (in < 0 || nodes[in].shared)
          error(node.line, "Instrument '" + node.name + "' needs a voice node as its template (input 0)");
        continue;
      }
      if (node.shared && in >= 0 && !nodes[in].shared)
        error(node.line, "shared node '" + node.name + "' takes voice node '" + nodes[in].name +
                             "' as input " + std::to_string(j) + "; only an Instrument's template may be a voice node");
    }
  }

  // Fixed positions.
  auto required = [&](const std::string& name, const char* what) -> int {
    auto it = compiler.byName.find(name);
    if (it == compiler.byName.end()) {
      error(1, std::string("missing '") + name + "' (" + what + ")");
      return -1;
    }
    if (!nodes[it->second].shared) error(nodes[it->second].line, "'" + name + "' must be shared");
    return it->second;
  };
  int root = required("root", "the root node at word 0");
  if (root >= 0 && (nodes[root].inputs.size() != 2 || nodes[root].type->paramWords != 0))
    error(nodes[root].line, "'root' must have 2 inputs and no parameters, so that it fills words 0 to 2");
  std::vector<int> gates, lists;
  for (int c = 0; c < kChannelCount; ++c) {
    int g = required("gate" + std::to_string(c), "the channel's ChannelGate");
    if (g >= 0 && nodes[g].type->type != synth::kChannelGate)
      error(nodes[g].line, "'gate" + std::to_string(c) + "' must be a ChannelGate");
    gates.push_back(g);
    int l = required("instruments" + std::to_string(c), "the channel's instrument list");
    if (l >= 0) {
      if (nodes[l].type->type != synth::kSum)
        error(nodes[l].line, "'instruments" + std::to_string(c) + "' must be a Sum of Instruments");
      for (int in : nodes[l].inputs)
        if (in < 0 || nodes[in].type->type != synth::kInstrument)
          error(nodes[l].line, "every input of 'instruments" + std::to_string(c) + "' must be an Instrument");
    }
    lists.push_back(l);
  }
  if (!errors.empty()) return result;

  // Reachability from the root; unreachable definitions are left out.
  std::vector<int> stack = {root};
  while (!stack.empty()) {
    int n = stack.back();
    stack.pop_back();
    if (nodes[n].reachable) continue;
    nodes[n].reachable = true;
    for (int in : nodes[n].inputs)
      if (in >= 0) stack.push_back(in);
  }
  for (int g : gates)
    if (!nodes[g].reachable)
      error(nodes[g].line, "'" + nodes[g].name + "' is not reached from the root; the channel mix must include it");
  for (int l : lists)
    if (!nodes[l].reachable)
      error(nodes[l].line, "'" + nodes[l].name + "' is not reached from the root");
  for (const Node& node : nodes)
    if (!node.reachable && node.parent < 0)
      warnings.push_back(locate(fileName, node.line) + ": warning: '" + node.name + "' is never used and is left out");
  if (!errors.empty()) return result;

  // Layout: root, gates, instrument lists, then everything else in source order.
  std::vector<int> order = {root};
  order.insert(order.end(), gates.begin(), gates.end());
  order.insert(order.end(), lists.begin(), lists.end());
  std::set<int> placed(order.begin(), order.end());
  for (int i = 0; i < static_cast<int>(nodes.size()); ++i)
    if (nodes[i].reachable && !placed.count(i)) order.push_back(i);
  uint32_t word = 0;
  for (int n : order) {
    nodes[n].word = word;
    word += 1 + static_cast<uint32_t>(nodes[n].inputs.size() + nodes[n].type->paramWords);
  }
  for (int c = 0; c < kChannelCount; ++c) {
    if (nodes[gates[c]].word != synth::gateWord(c))
      error(nodes[gates[c]].line, "internal layout error for gate" + std::to_string(c));
  }
  if (nodes[lists[0]].word != synth::kFirstInstrumentListWord) error(nodes[lists[0]].line, "internal layout error");

  // Constant pool: mono values, then stereo pairs, each sorted and unique.
  std::vector<uint32_t> mono;
  std::vector<std::pair<uint32_t, uint32_t>> stereo;
  auto floatKey = [](float f) { return f; };
  for (auto& [key, c] : constantInputs) {
    if (!nodes[key.first].reachable) continue;
    if (c.stereo) stereo.emplace_back(std::bit_cast<uint32_t>(c.left), std::bit_cast<uint32_t>(c.right));
    else mono.push_back(std::bit_cast<uint32_t>(c.left));
  }
  auto byValue = [&](uint32_t a, uint32_t b) {
    float fa = floatKey(std::bit_cast<float>(a)), fb = floatKey(std::bit_cast<float>(b));
    return fa != fb ? fa < fb : a < b;
  };
  std::sort(mono.begin(), mono.end(), byValue);
  mono.erase(std::unique(mono.begin(), mono.end()), mono.end());
  std::sort(stereo.begin(), stereo.end(), [&](auto a, auto b) {
    if (a.first != b.first) return byValue(a.first, b.first);
    return byValue(a.second, b.second);
  });
  stereo.erase(std::unique(stereo.begin(), stereo.end()), stereo.end());

  CompiledPatch& patch = result.patch;
  patch.firstConstantWord = word;
  patch.firstStereoConstantWord = word + 2 * static_cast<uint32_t>(mono.size());
  patch.endOfConstants = patch.firstStereoConstantWord + 4 * static_cast<uint32_t>(stereo.size());
  if (patch.endOfConstants + sampleRecords.size() + 1 > 0xFFFF) {
    error(1, "the patch needs " + std::to_string(patch.endOfConstants) + " words; word indexes must fit in 16 bits");
    return result;
  }
  auto constantWord = [&](const ConstantUse& c) -> uint32_t {
    if (!c.stereo) {
      auto it = std::lower_bound(mono.begin(), mono.end(), std::bit_cast<uint32_t>(c.left), byValue);
      return patch.firstConstantWord + 2 * static_cast<uint32_t>(it - mono.begin());
    }
    auto key = std::make_pair(std::bit_cast<uint32_t>(c.left), std::bit_cast<uint32_t>(c.right));
    auto it = std::find(stereo.begin(), stereo.end(), key);
    return patch.firstStereoConstantWord + 4 * static_cast<uint32_t>(it - stereo.begin());
  };

  // Sample ids referenced by Samplers and wavetables must be present.
  std::vector<int> ids;
  if (!sampleRecords.empty() && !sampleRecordIds(sampleRecords, ids)) {
    error(1, "the sample record list is malformed (it must end with the word 0xDEAD)");
    return result;
  }
  for (int n : order) {
    const Node& node = nodes[n];
    std::string_view t = node.type->name;
    if ((t == "Sampler" || t == "SampleWavetable") && (node.params & synth::kSourceSelectMask) == 0) {
      int id = static_cast<int>((node.params >> synth::kSampleIdShift) & synth::kSampleIdMask);
      if (std::find(ids.begin(), ids.end(), id) == ids.end())
        (sampleRecords.empty() ? warnings : errors)
            .push_back(locate(fileName, node.line) + (sampleRecords.empty() ? ": warning: " : ": error: ") +
                       "embedded sample " + std::to_string(id) + " is not in the sample records");
    }
  }
  if (!errors.empty()) return result;

  // Emit.
  std::vector<uint16_t>& out = patch.words;
  for (int n : order) {
    const Node& node = nodes[n];
    const uint16_t header = synth::nodeHeader(node.type->type, static_cast<uint32_t>(node.inputs.size()), node.shared);
    out.push_back(header);
    for (size_t j = 0; j < node.inputs.size(); ++j) {
      int in = node.inputs[j];
      out.push_back(static_cast<uint16_t>(in >= 0 ? nodes[in].word : constantWord(constantInputs.at({n, (int)j}))));
    }
    for (int p = 0; p < node.type->paramWords; ++p) out.push_back(static_cast<uint16_t>(node.params >> (16 * p)));
    ++patch.nodeCount;
    if (node.shared) ++patch.sharedNodeCount;
    if (node.type->type == synth::kInstrument) ++patch.instrumentCount;
  }
  auto pushFloat = [&](uint32_t bits) {
    out.push_back(static_cast<uint16_t>(bits));
    out.push_back(static_cast<uint16_t>(bits >> 16));
  };
  for (uint32_t m : mono) pushFloat(m);
  for (auto [l, r] : stereo) {
    pushFloat(l);
    pushFloat(r);
  }
  if (sampleRecords.empty()) out.push_back(kSampleListEnd);
  else out.insert(out.end(), sampleRecords.begin(), sampleRecords.end());
  result.ok = true;
  return result;
}

std::string generateSource(const CompiledPatch& patch, std::string_view sourceName) {
  std::ostringstream s;
  s << "// Generated by patch-compiler from " << sourceName << "; edit the source, not this file.\n"
    << "// " << patch.nodeCount << " nodes (" << patch.sharedNodeCount << " shared), " << patch.instrumentCount
    << " instruments, " << (patch.firstStereoConstantWord - patch.firstConstantWord) / 2 << " mono and "
    << (patch.endOfConstants - patch.firstStereoConstantWord) / 4 << " stereo constants.\n"
    << "#include <cstddef>\n#include <cstdint>\n\n"
    << "extern const uint16_t kPatchData[];\n"
    << "extern const std::size_t kPatchWordCount;\n"
    << "extern const uint32_t kPatchFirstConstantWord;\n"
    << "extern const uint32_t kPatchFirstStereoConstantWord;\n"
    << "extern const uint32_t kPatchEndOfConstants;\n\n"
    << "alignas(16) const uint16_t kPatchData[" << patch.words.size() << "] = {";
  for (size_t i = 0; i < patch.words.size(); ++i) {
    s << (i % 12 == 0 ? "\n   " : "") << " 0x" << std::hex << patch.words[i] << std::dec << ",";
  }
  s << "\n};\n"
    << "const std::size_t kPatchWordCount = " << patch.words.size() << ";\n"
    << "const uint32_t kPatchFirstConstantWord = " << patch.firstConstantWord << ";\n"
    << "const uint32_t kPatchFirstStereoConstantWord = " << patch.firstStereoConstantWord << ";\n"
    << "const uint32_t kPatchEndOfConstants = " << patch.endOfConstants << ";\n";
  return s.str();
}

}  // namespace patchc
