#include "lexer.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

namespace patchc {

namespace {

bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)); }
bool isIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
// Names may contain '.' and '#'. A '#' starts a comment only where a token could begin.
bool isIdentChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '#';
}

class Lexer {
 public:
  Lexer(std::string_view text, Diagnostics& diagnostics) : text_(text), diagnostics_(diagnostics) {}

  std::vector<Token> run() {
    std::vector<Token> tokens;
    while (true) {
      skipSpaceAndComments();
      if (pos_ >= text_.size()) break;
      const char c = text_[pos_];
      // A sign always starts a number, so a lone '-' is reported as a bad number. '.' followed by
      // a digit is a number; ".." is the range.
      if (isIdentStart(c)) {
        tokens.push_back(name());
      } else if (startsNumber(c)) {
        tokens.push_back(number());
      } else if (isRangeDots()) {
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
  void error(const std::string& message) { diagnostics_.error(line_, message); }

  bool nextIs(char c) const { return pos_ + 1 < text_.size() && text_[pos_ + 1] == c; }
  bool isRangeDots() const { return text_[pos_] == '.' && nextIs('.'); }
  bool startsNumber(char c) const {
    return isDigit(c) || c == '-' || c == '+' || (c == '.' && pos_ + 1 < text_.size() && isDigit(text_[pos_ + 1]));
  }

  void skipSpaceAndComments() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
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

  Token name() {
    const size_t start = pos_;
    while (pos_ < text_.size() && isIdentChar(text_[pos_])) {
      // "a..b" inside a flag value is a range, not part of a name.
      if (isRangeDots()) break;
      ++pos_;
    }
    return {Tok::Ident, std::string(text_.substr(start, pos_ - start)), 0, line_};
  }

  // 0x hex digits after an optional sign, read as a whole number.
  std::optional<double> hexLiteral(size_t start) {
    // `start` is at the sign when there is one. The value is read as an unsigned 64-bit number;
    // overflow is recorded as the reason for the error, and large values may lose precision as a
    // double. "-0x10" gives -16.
    pos_ += 2;
    const size_t digits = pos_;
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

  std::optional<double> decimalLiteral(size_t start) {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      const bool exponentSign = (c == '-' || c == '+') && pos_ > start &&
                                (text_[pos_ - 1] == 'e' || text_[pos_ - 1] == 'E');
      // Reads greedily, then requires `strtod` to use the whole span: "1.5e-3" is accepted, while
      // "1.2.3" and "1e" are rejected. A '.' followed by '.' ends the number, so "1..4" stops
      // after 1.
      if (isDigit(c) || c == 'e' || c == 'E' || exponentSign) {
        ++pos_;
      } else if (c == '.' && !nextIs('.')) {
        ++pos_;
      } else {
        break;
      }
    }
    const std::string s(text_.substr(start, pos_ - start));
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (s.empty() || end != s.c_str() + s.size()) return std::nullopt;
    return v;
  }

  // Reads one literal: decimal or 0x hex, with an optional sign.
  std::optional<double> literal() {
    const size_t start = pos_;
    if (text_[pos_] == '-' || text_[pos_] == '+') ++pos_;
    if (text_.substr(pos_, 2) == "0x" || text_.substr(pos_, 2) == "0X") return hexLiteral(start);
    return decimalLiteral(start);
  }

  // A literal, or a fraction "a/b" of two literals.
  Token number() {
    const size_t start = pos_;
    literalProblem_.clear();
    auto v = literal();
    if (v && pos_ < text_.size() && text_[pos_] == '/') {
      ++pos_;
      auto d = pos_ < text_.size() ? literal() : std::nullopt;
      // A denominator that is missing, unreadable or zero gives an error and the number 0. "3/4"
      // gives a token with text "3/4" and value 0.75.
      if (!d || *d == 0) {
        error("bad fraction '" + std::string(text_.substr(start, pos_ - start)) + "'");
        return {Tok::Number, "0", 0, line_};
      }
      *v /= *d;
    }
    // The spelling has at least one character, so the message shows the offending character.
    // Moving past `start` keeps `run` always moving forward.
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
  Diagnostics& diagnostics_;
  size_t pos_ = 0;
  int line_ = 1;
  std::string literalProblem_;  // why the last literal was refused, when it was well formed
};

}  // namespace

std::vector<Token> tokenize(std::string_view text, Diagnostics& diagnostics) { return Lexer(text, diagnostics).run(); }

}  // namespace patchc
