/*
 * Turns the song text into packed song data in stages that share one error list. SongParser reads
 * logical lines into header values, patterns of lanes and arrangement entries. compileSong checks
 * the header and the bar ranges, places each repetition of every entry as note and controller
 * events on a step clock, checks the synthesizer's limits, groups the events into per-channel
 * streams and encodes them. Each stage runs only when earlier stages added no error. decodeSong
 * reads encoded data back into a Song, and generateSource wraps the bytes in a C++ array
 * definition.
 */
#include "song_compiler.h"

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

namespace songc {

namespace {

using toolcommon::noteNumber;

// Past this many errors the rest of a broken source says little more.
constexpr size_t kMaxErrors = 20;

// ---------------------------------------------------------------------------
// Source lines

struct Line {
  // The physical line where a logical line starts; words from continued lines are added under this
  // number.
  int number = 0;
  std::vector<std::string> tokens;
};

// Splits into logical lines: '#' at the start of a word begins a comment, a
// trailing '\' joins the next physical line.
std::vector<Line> splitLines(std::string_view text) {
  std::vector<Line> lines;
  int number = 0;
  bool continuing = false;
  size_t pos = 0;
  // Using '<=' also visits the text after the last newline, so a final line without '\n' is still
  // read.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(pos, end - pos);
    ++number;
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < raw.size()) {
      while (i < raw.size() && std::isspace(static_cast<unsigned char>(raw[i]))) ++i;
      // '#' starts a comment only at the start of a word; a '#' inside a word stays part of it.
      if (i >= raw.size() || raw[i] == '#') break;
      size_t start = i;
      while (i < raw.size() && !std::isspace(static_cast<unsigned char>(raw[i]))) ++i;
      tokens.emplace_back(raw.substr(start, i - start));
    }
    // Only a '\' standing alone as the last word continues the line; a '\' attached to a word
    // stays in that word.
    bool continues = !tokens.empty() && tokens.back() == "\\";
    if (continues) tokens.pop_back();
    // The words of a continued line join the previous logical line, which keeps its first line
    // number. A blank physical line adds nothing and ends the continuation.
    if (continuing && !lines.empty()) {
      lines.back().tokens.insert(lines.back().tokens.end(), tokens.begin(), tokens.end());
    } else if (!tokens.empty()) {
      // Lines with no words are dropped, so every Line has at least one token.
      lines.push_back({number, std::move(tokens)});
    }
    continuing = continues;
    pos = end + 1;
  }
  return lines;
}

// A whole number (an optional sign, '-' only where T is signed) that fits T.
template <typename T>
std::optional<T> parseWholeAs(std::string_view s) {
  T v = 0;
  // from_chars does not accept a leading '+', so it is removed here; '-' fails when T is unsigned,
  // so parseWhole refuses negative numbers.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be a number that fits T: '12a', a lone '+' and out-of-range values all
  // fail.
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

std::optional<int> parseInt(std::string_view s) { return parseWholeAs<int>(s); }
std::optional<uint64_t> parseWhole(std::string_view s) { return parseWholeAs<uint64_t>(s); }

std::optional<double> parseNumber(std::string_view s) {
  // strtod needs a null-terminated string. It also accepts forms such as 'inf' and 'nan', which
  // callers refuse with isfinite; any character left unread fails the parse.
  std::string copy(s);
  char* end = nullptr;
  double v = std::strtod(copy.c_str(), &end);
  if (copy.empty() || end != copy.c_str() + copy.size()) return std::nullopt;
  return v;
}

// ---------------------------------------------------------------------------
// Patterns

enum class CellKind { Rest, Hold, Ramp, Notes, Value };

struct Cell {
  CellKind kind = CellKind::Rest;
  std::vector<int> notes;  // Notes
  int velocity = 0;        // Notes
  int value = 0;           // Value
};

struct Lane {
  int line = 0;
  int controller = -1;  // -1: a note lane
  std::vector<Cell> cells;
};

struct Pattern {
  std::string name;
  int line = 0;
  int channel = 0;
  // Defaults for options missing from the pattern line: 16 cells per bar, 1 bar, velocity 100, and
  // no lane note (-1), so x cells need note= or a lane label.
  int grid = 16;
  int bars = 1;
  int velocity = 100;
  int defaultNote = -1;
  double swing = 0;
  bool legato = false;
  bool laneRefused = false;  // a lane had an error of its own
  std::vector<Lane> lanes;
};

struct Entry {
  int line = 0;
  std::string pattern;
  int fromBar = 0;  // absolute, 0-based
  int toBar = 0;    // exclusive
  bool once = false;
  int transpose = 0;
};

// What the source says, once read: the header values, the patterns and the
// arrangement (one entry per arrangement line, in bars of the whole song).
struct SongSource {
  std::set<std::string> headerGiven;  // header fields written at all (a bad value has its own message)
  double tempo = 0;
  uint32_t frames = 0;
  uint32_t samplesPerTick = 0;
  std::vector<Pattern> patterns;
  // Maps a pattern name to its index in patterns; only accepted patterns are entered.
  std::map<std::string, size_t> patternIndex;
  std::vector<Entry> entries;
};

// The "file:line: error: message" list that every stage of the compiler adds to.
class ErrorList {
 public:
  // The file name view and the error vector are held by reference, so both must outlive the list.
  ErrorList(std::string_view file, std::vector<std::string>& errors) : file_(file), errors_(errors) {}
  void add(int line, const std::string& message) {
    errors_.push_back(std::string(file_) + ":" + std::to_string(line) + ": error: " + message);
  }
  // Callers compare the count before and after a step to see whether that step added errors.
  size_t count() const { return errors_.size(); }
  bool any() const { return !errors_.empty(); }

 private:
  std::string_view file_;
  std::vector<std::string>& errors_;
};

class SongParser {
 public:
  explicit SongParser(ErrorList& errors) : errors_(errors) {}

  SongSource parse(std::string_view text) {
    // Skip: the lines under a pattern or section header that was refused, which would
    // only repeat its error.
    enum class Mode { Top, Pattern, Section, Skip } mode = Mode::Top;
    for (const Line& line : splitLines(text)) {
      // Checked before each line: once kMaxErrors is reached, one more message is added and the
      // remaining lines and the pattern-end checks are skipped.
      if (errors_.count() >= kMaxErrors) {
        error(line.number, "too many errors, stopping here");
        return std::move(source_);
      }
      // splitLines keeps no empty lines, so tokens[0] always exists.
      const std::string& head = line.tokens[0];
      if (head == "tempo" || head == "frames" || head == "step") {
        header(line);
        // A header or channel line ends any open pattern or section, so lane lines after it are
        // reported as outside one.
        mode = Mode::Top;
      } else if (head == "channel") {
        channel(line);
        mode = Mode::Top;
      } else if (head == "pattern") {
        // A refused pattern or section switches to Skip, so its lane or entry lines are passed
        // over without further errors until a header, channel, pattern or section line.
        mode = pattern(line) ? Mode::Pattern : Mode::Skip;
      } else if (head == "section") {
        mode = section(line) ? Mode::Section : Mode::Skip;
      } else if (mode == Mode::Skip) {
        continue;
      } else if (mode == Mode::Pattern) {
        lane(line);
      } else if (mode == Mode::Section) {
        entry(line);
      } else {
        error(line.number, "unexpected '" + head + "' outside a pattern or section");
      }
    }
    // Checks that need a pattern's full set of lanes run once every line has been read.
    for (const Pattern& p : source_.patterns) checkPatternEnd(p);
    return std::move(source_);
  }

 private:
  void error(int line, const std::string& message) { errors_.add(line, message); }

  void header(const Line& line) {
    const std::string& field = line.tokens[0];
    // A wrong word count returns before the field is recorded, so checkHeaderGiven also reports it
    // as missing.
    if (line.tokens.size() != 2) {
      error(line.number, "'" + field + "' takes one value");
      return;
    }
    const std::string& text = line.tokens[1];
    // Recorded before the value is checked, so a bad value gets its own message and no second
    // 'missing' one.
    source_.headerGiven.insert(field);
    if (field == "tempo") {
      auto v = parseNumber(text);
      if (!v || !std::isfinite(*v) || *v < kMinTempo || *v > kMaxTempo) {
        error(line.number, "tempo '" + text + "' is not a number of beats per minute from " + std::to_string(int(kMinTempo)) +
                               " to " + std::to_string(int(kMaxTempo)));
        return;
      }
      source_.tempo = *v;
      return;
    }
    // 'frames' and 'step' share the whole-number check and differ only in their upper limit and
    // the field they set.
    const uint32_t high = field == "frames" ? kMaxFrames : kMaxSamplesPerTick;
    auto v = parseWhole(text);
    if (!v || *v < 1 || *v > high) {
      error(line.number, "'" + field + "' value '" + text + "' is not a whole number from 1 to " + std::to_string(high) +
                             (field == "frames" ? " (an hour: the synthesizer renders the song into one buffer)" : ""));
      return;
    }
    (field == "frames" ? source_.frames : source_.samplesPerTick) = static_cast<uint32_t>(*v);
  }

  void channel(const Line& line) {
    // Anything but exactly three words skips the number parse and gets the format message.
    auto n = line.tokens.size() == 3 ? parseInt(line.tokens[1]) : std::nullopt;
    if (!n) {
      error(line.number, "expected 'channel NUMBER NAME'");
      return;
    }
    if (*n < 0 || *n >= kChannels) {
      error(line.number, "channel " + line.tokens[1] + " is out of range (0 to 15)");
      return;
    }
    // Only names must be unique; one channel number may have several names.
    if (channelNames_.count(line.tokens[2])) {
      error(line.number, "channel name '" + line.tokens[2] + "' is used twice");
      return;
    }
    channelNames_[line.tokens[2]] = *n;
  }

  std::optional<int> channelValue(const std::string& text, int line) {
    // Names are tried before numbers, so after 'channel 3 5' the text 5 means channel 3.
    if (auto it = channelNames_.find(text); it != channelNames_.end()) return it->second;
    auto n = parseInt(text);
    if (!n) {
      error(line, "unknown channel '" + text + "'");
      return std::nullopt;
    }
    if (*n < 0 || *n >= kChannels) {
      error(line, "channel " + text + " is out of range (0 to 15)");
      return std::nullopt;
    }
    return n;
  }

  bool pattern(const Line& line) {
    if (line.tokens.size() < 2) {
      error(line.number, "expected 'pattern NAME channel=C [grid=N] [bars=N] ...'");
      return false;
    }
    Pattern p;
    p.name = line.tokens[1];
    p.line = line.number;
    bool sawChannel = false;
    for (size_t i = 2; i < line.tokens.size(); ++i) {
      const std::string& t = line.tokens[i];
      auto eq = t.find('=');
      // Each option is KEY=VALUE; a word without '=' has an empty value, which only 'legato'
      // accepts.
      std::string key = t.substr(0, eq), value = eq == std::string::npos ? "" : t.substr(eq + 1);
      // Checks that the value is a whole number in [lo, hi] and reports the option's range if not.
      auto intValue = [&](int lo, int hi) -> std::optional<int> {
        auto v = parseInt(value);
        if (!v || *v < lo || *v > hi) {
          error(line.number, "'" + key + "' needs a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
          return std::nullopt;
        }
        return v;
      };
      if (key == "channel") {
        auto c = channelValue(value, line.number);
        // The first bad option refuses the whole pattern; channelValue has already reported the
        // reason.
        if (!c) return false;
        p.channel = *c;
        sawChannel = true;
      } else if (key == "grid") {
        if (auto v = intValue(1, 96)) p.grid = *v; else return false;
      } else if (key == "bars") {
        if (auto v = intValue(1, 64)) p.bars = *v; else return false;
      } else if (key == "vel") {
        if (auto v = intValue(1, 127)) p.velocity = *v; else return false;
      } else if (key == "note") {
        auto n = noteNumber(value);
        if (!n || *n < 0 || *n > 127) {
          error(line.number, "'" + value + "' is not a note name");
          return false;
        }
        p.defaultNote = *n;
      } else if (key == "swing") {
        auto v = parseNumber(value);
        if (!v || !std::isfinite(*v) || *v < 0 || *v >= 1) {
          error(line.number, "swing '" + value + "' is not from 0 to below 1 (a fraction of a cell)");
          return false;
        }
        p.swing = *v;
      } else if (key == "legato" && value.empty()) {
        p.legato = true;
      } else {
        error(line.number, "unknown pattern option '" + t + "'");
        return false;
      }
    }
    if (!sawChannel) {
      error(line.number, "pattern '" + p.name + "' needs channel=");
      return false;
    }
    // Checked after the options, so a repeated name with a bad option reports only the option
    // error.
    if (source_.patternIndex.count(p.name)) {
      error(line.number, "pattern '" + p.name + "' is defined twice");
      return false;
    }
    // The index is taken before push_back, so it is the new pattern's position.
    source_.patternIndex[p.name] = source_.patterns.size();
    source_.patterns.push_back(std::move(p));
    return true;
  }

  // Compact drum cells: "x...x..." is eight cells.
  static bool isCompactRun(const std::string& t) {
    // A single character is left to parseCell, so a lone 'x' or '.' is one cell either way; 'x.x.'
    // becomes four cells.
    return t.size() > 1 && t.find_first_not_of("xXo.-") == std::string::npos;
  }

  void lane(const Line& line) {
    const size_t errorsBefore = errors_.count();
    readLane(line);
    // Marks the pattern so checkPatternEnd does not add 'has no lanes' on top of the lane's own
    // error.
    if (errors_.count() > errorsBefore) source_.patterns.back().laneRefused = true;
  }

  void readLane(const Line& line) {
    // Lanes are read only in Pattern mode, which follows an accepted pattern line, so back() is
    // that pattern.
    Pattern& p = source_.patterns.back();
    Lane lane;
    lane.line = line.number;
    int laneNote = p.defaultNote;
    size_t first = 0;
    const std::string& head = line.tokens[0];
    // A first word ending in ':' labels the lane: 'ccN:' makes a controller lane, and any other
    // label is a note that overrides the pattern's note=.
    if (head.size() > 1 && head.back() == ':') {
      std::string label = head.substr(0, head.size() - 1);
      first = 1;
      // rfind at position 0 tests only for a 'cc' prefix.
      if (label.rfind("cc", 0) == 0) {
        auto c = parseInt(label.substr(2));
        if (!c || *c < 0 || *c > 127) {
          error(line.number, "controller '" + label + "' is out of range (cc0 to cc127)");
          return;
        }
        lane.controller = *c;
      } else {
        auto n = noteNumber(label);
        if (!n || *n < 0 || *n > 127) {
          error(line.number, "lane label '" + label + "' is neither a note nor ccN");
          return;
        }
        laneNote = *n;
      }
    }
    std::vector<std::string> cells;
    // One cell count per bar, with a new count started at each '|'.
    std::vector<int> barLengths = {0};
    for (size_t i = first; i < line.tokens.size(); ++i) {
      const std::string& t = line.tokens[i];
      if (t == "|") {
        barLengths.push_back(0);
        continue;
      }
      if (isCompactRun(t)) {
        for (char c : t) cells.emplace_back(1, c);
        barLengths.back() += static_cast<int>(t.size());
      } else {
        cells.push_back(t);
        ++barLengths.back();
      }
    }
    // A trailing '|' leaves an empty last bar, which is dropped; a leading '|' leaves an empty
    // first bar, which fails the check below.
    if (barLengths.back() == 0 && barLengths.size() > 1) barLengths.pop_back();
    // Bar lengths are checked only when the lane uses '|'; otherwise only the total is checked.
    // With grid 4, 'x... | x..' reports that bar 2 has 3 cells.
    if (barLengths.size() > 1) {
      for (size_t b = 0; b < barLengths.size(); ++b) {
        if (barLengths[b] != p.grid) {
          error(line.number, "bar " + std::to_string(b + 1) + " has " + std::to_string(barLengths[b]) +
                                 " cells; pattern '" + p.name + "' has " + std::to_string(p.grid) + " per bar");
          return;
        }
      }
    }
    // Every lane covers the whole pattern: grid 16 with bars 2 needs 32 cells.
    const int expected = p.grid * p.bars;
    if (static_cast<int>(cells.size()) != expected) {
      error(line.number, "lane has " + std::to_string(cells.size()) + " cells; pattern '" + p.name + "' needs " +
                             std::to_string(expected) + " (" + std::to_string(p.bars) + " bars of " +
                             std::to_string(p.grid) + ")");
      return;
    }
    for (const std::string& t : cells) {
      Cell cell;
      // A lane is stored only if every cell parses, so a stored lane always has grid × bars cells.
      if (!parseCell(t, lane.controller >= 0, laneNote, p.velocity, cell, line.number)) return;
      lane.cells.push_back(cell);
    }
    p.lanes.push_back(std::move(lane));
  }

  bool parseCell(const std::string& t, bool controllerLane, int laneNote, int velocity, Cell& cell, int line) {
    // '.' keeps the default Rest; '-' is a hold in both lane kinds.
    if (t == ".") return true;
    if (t == "-") {
      cell.kind = CellKind::Hold;
      return true;
    }
    if (controllerLane) {
      if (t == "~") {
        cell.kind = CellKind::Ramp;
        return true;
      }
      auto v = parseInt(t);
      // Controller values run from 0 to 255, one byte, which is wider than the note range.
      if (!v || *v < 0 || *v > 255) {
        error(line, "controller value '" + t + "' must be a whole number from 0 to 255");
        return false;
      }
      cell.kind = CellKind::Value;
      cell.value = *v;
      return true;
    }
    std::string body = t;
    int vel = velocity;
    // One velocity mark at most: '/N' sets the velocity outright, a trailing '!' adds 27 up to
    // 127, and a trailing '?' halves it, never below 1.
    if (auto slash = body.find('/'); slash != std::string::npos) {
      auto v = parseInt(body.substr(slash + 1));
      if (!v || *v < 1 || *v > 127) {
        error(line, "velocity in '" + t + "' must be from 1 to 127");
        return false;
      }
      vel = *v;
      body = body.substr(0, slash);
    } else if (!body.empty() && body.back() == '!') {
      vel = std::min(127, velocity + 27);
      body.pop_back();
    } else if (!body.empty() && body.back() == '?') {
      vel = std::max(1, velocity / 2);
      body.pop_back();
    }
    if (body == "x" || body == "X" || body == "o") {
      if (laneNote < 0) {
        error(line, "'" + body + "' needs a note: give the pattern note= or the lane a NOTE: label");
        return false;
      }
      // X and o adjust again after any mark: at velocity 100, 'X' gives 127, and 'o?' gives 50 and
      // then 25.
      if (body == "X") vel = std::min(127, vel + 27);
      if (body == "o") vel = std::max(1, vel / 2);
      cell.notes.push_back(laneNote);
    } else {
      size_t start = 0;
      // Chords are split at '+': 'C4+E4' gives two notes in one cell with one velocity.
      while (start <= body.size()) {
        size_t plus = body.find('+', start);
        std::string name = body.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
        auto n = noteNumber(name);
        if (!n) {
          error(line, "'" + t + "' is not a note, chord (C4+E4), '.', '-' or x");
          return false;
        }
        cell.notes.push_back(*n);
        if (plus == std::string::npos) break;
        start = plus + 1;
      }
    }
    // Named notes are not range-checked here; transposed notes are checked against 0 to 127 in
    // checkEventLimits.
    cell.kind = CellKind::Notes;
    cell.velocity = vel;
    return true;
  }

  void checkPatternEnd(const Pattern& p) {
    if (p.lanes.empty() && !p.laneRefused) error(p.line, "pattern '" + p.name + "' has no lanes");
    for (const Lane& lane : p.lanes) {
      if (lane.controller < 0) {
        for (const Cell& c : lane.cells)
          if (c.kind == CellKind::Ramp) error(lane.line, "'~' is for controller lanes");
        continue;
      }
      for (size_t i = 0; i < lane.cells.size(); ++i) {
        if (lane.cells[i].kind != CellKind::Ramp) continue;
        size_t j = i;
        while (j < lane.cells.size() && lane.cells[j].kind == CellKind::Ramp) ++j;
        // A run of '~' needs a Value right before and right after it: '10 ~ ~ 40' passes, while '~
        // 40' and '10 ~ .' fail. The first failure ends the check for that lane.
        if (i == 0 || lane.cells[i - 1].kind != CellKind::Value || j == lane.cells.size() ||
            lane.cells[j].kind != CellKind::Value) {
          error(lane.line, "a ramp '~' must run from a value to a value");
          break;
        }
        // Jumps to the closing Value; the loop's ++i then moves past it.
        i = j;
      }
    }
  }

  bool section(const Line& line) {
    // section NAME FIRST..LAST   (bars, 1-based, inclusive)
    if (line.tokens.size() != 3) {
      // The name word is required but not kept; only the bar range is used.
      error(line.number, "expected 'section NAME FIRST..LAST' (bars, from 1)");
      return false;
    }
    auto range = barRange(line.tokens[2], line.number);
    if (!range) return false;
    // Later entry lines count their bars from the start of this range.
    sectionFrom_ = range->first;
    sectionTo_ = range->second;
    return true;
  }

  std::optional<std::pair<int, int>> barRange(const std::string& text, int line) {
    auto dots = text.find("..");
    auto a = parseInt(text.substr(0, dots));
    // A single number N means the range N..N.
    auto b = dots == std::string::npos ? a : parseInt(text.substr(dots + 2));
    if (!a || !b || *a < 1 || *b < *a || *b > kMaxBars) {
      error(line, "bad bar range '" + text + "' (bars count from 1 to " + std::to_string(kMaxBars) + ", FIRST..LAST)");
      return std::nullopt;
    }
    return std::make_pair(*a, *b);
  }

  void entry(const Line& line) {
    // PATTERN [@FIRST[..LAST]] [once] [+N|-N]   (bars relative to the section)
    Entry e;
    e.line = line.number;
    e.pattern = line.tokens[0];
    // Without '@', an entry covers the whole section, bars 1 to the section's length.
    int from = 1, to = sectionTo_ - sectionFrom_ + 1;
    for (size_t i = 1; i < line.tokens.size(); ++i) {
      const std::string& t = line.tokens[i];
      if (t[0] == '@') {
        auto range = barRange(t.substr(1), line.number);
        if (!range) return;
        from = range->first;
        // '@N' alone moves only the start; the entry still runs to the end of the section.
        if (t.find("..") != std::string::npos) to = range->second;
      } else if (t == "once") {
        e.once = true;
      } else if ((t[0] == '+' || t[0] == '-') && parseInt(t)) {
        e.transpose = *parseInt(t);
        if (e.transpose < -kMaxTranspose || e.transpose > kMaxTranspose) {
          error(line.number, "transposition '" + t + "' is beyond " + std::to_string(kMaxTranspose) + " semitones");
          return;
        }
      } else {
        error(line.number, "unknown arrangement option '" + t + "' (use @BAR, @FIRST..LAST, once, +N, -N)");
        return;
      }
    }
    // barRange has already checked against kMaxBars; this checks against the section's own length.
    if (to > sectionTo_ - sectionFrom_ + 1 || from > to) {
      error(line.number, "bars @" + std::to_string(from) + ".." + std::to_string(to) + " lie outside the section (" +
                             std::to_string(sectionTo_ - sectionFrom_ + 1) + " bars)");
      return;
    }
    // Converts section-relative, 1-based, inclusive bars into song-wide, 0-based, exclusive ones:
    // in section 9..16, '@3..4' gives fromBar 10 and toBar 12.
    e.fromBar = sectionFrom_ - 1 + from - 1;
    e.toBar = sectionFrom_ - 1 + to;
    source_.entries.push_back(e);
  }

  ErrorList& errors_;
  SongSource source_;
  std::map<std::string, int> channelNames_;
  // Bars of the current section, 1-based and inclusive, set by the last accepted section line.
  int sectionFrom_ = 1, sectionTo_ = 1;
};

// ---------------------------------------------------------------------------
// From the arrangement to events

// Beats to steps at the song's tempo (rounded to the nearest step, never accumulated).
struct StepClock {
  double tempo;
  uint32_t samplesPerTick;
  // Each beat is converted and rounded on its own, so rounding errors do not add up over the song.
  uint32_t stepAt(double beat) const { return stepAtBeat(beat, tempo, samplesPerTick); }
  double beatAt(uint32_t step) const { return step / stepsPerBeat(tempo, samplesPerTick); }
};

struct RawEvent {
  int channel;
  int kind;
  int controller;
  uint32_t step;
  int value;
  int velocity;
  uint64_t order;  // creation order: events of one step keep it
  int line;        // arrangement line
};

struct EventList {
  std::vector<RawEvent> all;
  void add(int channel, int kind, int controller, uint32_t step, int value, int velocity, int line) {
    all.push_back({channel, kind, controller, step, value, velocity, nextOrder++, line});
  }

 private:
  // Increases with every add, so each event gets a distinct order.
  uint64_t nextOrder = 0;
};

// One repetition of a pattern in an arrangement entry, from `startBar`; the last one may
// be cut short at the entry's end (endCell).
struct Placement {
  // References into the caller's pattern, entry and clock; a Placement lives only within one pass
  // of placeEntry's loop.
  const Pattern& pattern;
  const Entry& entry;
  const StepClock& clock;
  int startBar;
  // The number of cells this repetition plays: grid × bars, or fewer when the entry ends first.
  int endCell;

  double cellBeats() const { return static_cast<double>(kBeatsPerBar) / pattern.grid; }
  // Odd cells are late by the swing, except the cut-off end.
  double beatOf(int cell) const {
    double beat = startBar * kBeatsPerBar + cell * cellBeats();
    // Odd cells are delayed by swing times one cell: swing 0.5 on grid 16 puts cell 1 at 1.5
    // cells. A cell index equal to endCell, the end of a cut repetition, is not delayed.
    if (cell % 2 == 1 && cell < endCell) beat += pattern.swing * cellBeats();
    return beat;
  }
  uint32_t stepOf(int cell) const { return clock.stepAt(beatOf(cell)); }
};

void checkHeaderGiven(const SongSource& source, ErrorList& errors) {
  if (!source.headerGiven.count("tempo")) errors.add(1, "missing 'tempo BPM'");
  if (!source.headerGiven.count("frames")) errors.add(1, "missing 'frames N' (the song length in frames)");
  if (!source.headerGiven.count("step")) errors.add(1, "missing 'step N' (frames per sequencer step)");
}

// Arrangement lines whose bars start after the song's end are refused before their
// events are made, so a huge bar range costs nothing.
void checkEntriesWithinSong(const std::vector<Entry>& entries, const StepClock& clock, uint32_t frames,
                            ErrorList& errors) {
  for (const Entry& e : entries) {
    // The step where the entry's last bar starts; it is widened to 64 bits before being multiplied
    // by samples per step, so the product cannot wrap.
    const uint32_t lastBarStep = clock.stepAt(static_cast<double>(e.toBar - 1) * kBeatsPerBar);
    if (static_cast<uint64_t>(lastBarStep) * clock.samplesPerTick >= frames) {
      errors.add(e.line, "bar " + std::to_string(e.toBar) + " starts after the end of the song (" +
                             std::to_string(frames) + " frames)");
    }
  }
}

// Values at their cells; between a value and the next across '~' cells, every step
// where the rounded ramp changes gets the new value.
void placeControllerLane(const Placement& at, const Lane& lane, EventList& events) {
  const int channel = at.pattern.channel, line = at.entry.line;
  int rampFrom = -1;
  for (int k = 0; k < at.endCell; ++k) {
    const Cell& c = lane.cells[k];
    if (c.kind != CellKind::Value) continue;
    const uint32_t step = at.stepOf(k);
    // A ramp applies only when '~' cells lie between this value and the previous Value; a value
    // that follows '-' or '.' is sent without one.
    if (rampFrom >= 0 && k > rampFrom + 1 && lane.cells[k - 1].kind == CellKind::Ramp) {
      const int v0 = lane.cells[rampFrom].value, v1 = c.value;
      const uint32_t s0 = at.stepOf(rampFrom);
      int last = v0;
      for (uint32_t s = s0 + 1; s < step; ++s) {
        // Linear interpolation by step: from 0 at step 0 to 4 at step 8, the rounded values are 1,
        // 1, 2, 2, 3, 3, 4, so 1, 2 and 3 are sent at steps 1, 3 and 5.
        const int v = static_cast<int>(std::lround(v0 + (v1 - v0) * double(s - s0) / double(step - s0)));
        // The target value itself is sent at its own cell.
        if (v != last && v != v1) events.add(channel, kKindController, lane.controller, s, v, 0, line);
        last = v;
      }
    }
    events.add(channel, kKindController, lane.controller, step, c.value, 0, line);
    // Each value cell can start the next ramp.
    rampFrom = k;
  }
}

// Notes sound from their cell through any '-' holds; they end at the next note or rest
// (a step later under legato when a note follows), and at least one step after they began.
void placeNoteLane(const Placement& at, const Lane& lane, EventList& events) {
  const Pattern& p = at.pattern;
  const int transpose = at.entry.transpose, line = at.entry.line;
  std::vector<int> sounding;
  uint32_t soundingStep = 0;
  auto endNotes = [&](int k, bool nextIsNote) {
    uint32_t step = at.stepOf(k);
    // Under legato a note overlaps the next one by one step.
    if (p.legato && nextIsNote) ++step;
    // When neighbouring cells round to the same step, this still gives each note at least one step
    // of sound.
    step = std::max(step, soundingStep + 1);
    for (int n : sounding) events.add(p.channel, kKindNoteOff, 0, step, n + transpose, 0, line);
    sounding.clear();
  };
  for (int k = 0; k < at.endCell; ++k) {
    const Cell& c = lane.cells[k];
    // Holds keep the current notes sounding; rests and new notes end them.
    if (c.kind == CellKind::Hold) continue;
    // Old notes are ended before new ones start, so at a shared step their note-offs come first in
    // creation order.
    if (!sounding.empty()) endNotes(k, c.kind == CellKind::Notes);
    if (c.kind == CellKind::Notes) {
      soundingStep = at.stepOf(k);
      for (int n : c.notes) events.add(p.channel, kKindNoteOn, 0, soundingStep, n + transpose, c.velocity, line);
      sounding = c.notes;
    }
  }
  // Notes still sounding at the end stop at endCell's step, where the next repetition or the
  // entry's end falls.
  if (!sounding.empty()) endNotes(at.endCell, false);
}

// The pattern repeated over the entry's bars (once only, with 'once').
void placeEntry(const Entry& entry, const Pattern& pattern, const StepClock& clock, EventList& events) {
  const int cellsPerPattern = pattern.grid * pattern.bars;
  for (int start = entry.fromBar; start < entry.toBar; start += pattern.bars) {
    // Example: a 4-bar pattern in an entry covering bars 0..6 plays from bar 0 with all its cells,
    // then from bar 4 with only 2 bars of cells.
    const Placement at{pattern, entry, clock, start, std::min(cellsPerPattern, (entry.toBar - start) * pattern.grid)};
    for (const Lane& lane : pattern.lanes) {
      if (lane.controller >= 0) placeControllerLane(at, lane, events);
      else placeNoteLane(at, lane, events);
    }
    if (entry.once) break;
  }
}

// ---------------------------------------------------------------------------
// Limits of the song data and the synthesizer, and the streams

// Notes within MIDI, times within the 24-bit step range and the song, and at most
// kMaxQueuedPerStep note-ons and note-offs per channel and step (note switches count as both).
bool checkEventLimits(const std::vector<RawEvent>& events, const StepClock& clock, uint32_t frames,
                      ErrorList& errors) {
  std::map<std::tuple<int, int, uint32_t>, int> perStep;  // (channel, on/off, step) -> count
  for (const RawEvent& ev : events) {
    // Transposition can push notes out of range; controller values are not checked here.
    if (ev.kind != kKindController && (ev.value < 0 || ev.value > 127)) {
      errors.add(ev.line, "note " + std::to_string(ev.value) + " is outside 0 to 127 (check the transposition)");
      // The first bad event ends the check, so only one such error is reported.
      return false;
    }
    if (ev.step > kMaxStep) {
      errors.add(ev.line, "event at step " + std::to_string(ev.step) + " is beyond the 24-bit step range");
      return false;
    }
    // The 64-bit product keeps a large step times a large step size from wrapping.
    if (static_cast<uint64_t>(ev.step) * clock.samplesPerTick >= frames) {
      errors.add(ev.line, "event at step " + std::to_string(ev.step) + " (beat " +
                              std::to_string(clock.beatAt(ev.step)) + ") is after the end of the song");
      return false;
    }
    // Controllers from 112 up are counted as both a note-on and a note-off at their step.
    const bool switchNote = ev.kind == kKindController && ev.controller >= 112;
    if (ev.kind == kKindNoteOn || switchNote) ++perStep[{ev.channel, 1, ev.step}];
    if (ev.kind == kKindNoteOff || switchNote) ++perStep[{ev.channel, 0, ev.step}];
  }
  for (const auto& [key, count] : perStep) {
    if (count > kMaxQueuedPerStep) {
      const auto [channel, on, step] = key;
      // The message gives the line of the last event on that channel and step, of any kind.
      int line = 0;
      for (const RawEvent& ev : events)
        if (ev.channel == channel && ev.step == step) line = ev.line;
      errors.add(line, "channel " + std::to_string(channel) + " has " + std::to_string(count) + " note-" +
                           (on ? "ons" : "offs") + " at step " + std::to_string(step) + "; at most 32 fit in one step");
      return false;
    }
  }
  return true;
}

// Per channel its note-offs, its note-ons (both always present), then a stream for each
// controller it uses; events in time order, those of one step in creation order.
std::vector<Stream> groupIntoStreams(std::vector<RawEvent> events) {
  // Sorted by step, then by creation order; order values are unique, so the result is fully
  // determined.
  std::stable_sort(events.begin(), events.end(), [](const RawEvent& a, const RawEvent& b) {
    return a.step != b.step ? a.step < b.step : a.order < b.order;
  });
  constexpr int kStreamsPerChannel = 2 + 128;  // note-offs, note-ons, one per controller
  std::vector<Stream> byKind(kChannels * kStreamsPerChannel);
  for (int channel = 0; channel < kChannels; ++channel) {
    Stream* first = &byKind[channel * kStreamsPerChannel];
    first[0] = {channel, kKindNoteOff, 0, {}};
    first[1] = {channel, kKindNoteOn, 0, {}};
    for (int controller = 0; controller < 128; ++controller) first[2 + controller] = {channel, kKindController, controller, {}};
  }
  for (const RawEvent& ev : events) {
    // Slot 0 holds note-offs, slot 1 note-ons, and slot 2 + N controller N.
    const int slot = ev.kind == kKindController ? 2 + ev.controller : ev.kind == kKindNoteOn ? 1 : 0;
    // The value is narrowed to one byte: notes are 0 to 127 and controller values 0 to 255 by this
    // point. Only note-ons keep a velocity.
    byKind[ev.channel * kStreamsPerChannel + slot].events.push_back(
        {ev.step, static_cast<uint8_t>(ev.value), static_cast<uint8_t>(ev.kind == kKindNoteOn ? ev.velocity : 0)});
  }
  std::vector<Stream> streams;
  for (Stream& s : byKind)
    if (s.kind != kKindController || !s.events.empty()) streams.push_back(std::move(s));
  return streams;
}

bool checkStreamSizes(const std::vector<Stream>& streams, ErrorList& errors) {
  for (const Stream& s : streams) {
    if (s.events.size() > kMaxEventsPerStream) {
      errors.add(1, "channel " + std::to_string(s.channel) + " has " + std::to_string(s.events.size()) +
                        " events of one kind; a stream holds at most 65535");
      return false;
    }
  }
  return true;
}

void appendU32(std::vector<uint8_t>& out, uint32_t v) {
  // Little-endian: the low byte first.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t readU32(std::span<const uint8_t> bytes, size_t at) {
  // The top byte is cast to uint32_t before the shift by 24, since an int shifted that far could
  // overflow.
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

}  // namespace

double stepsPerBeat(double tempo, uint32_t samplesPerTick) {
  // Samples per beat (60 × kSampleRate / tempo) divided by samples per step: at 120 BPM a beat
  // lasts kSampleRate/2 samples, so with step 100 there are kSampleRate/200 steps per beat.
  return 60.0 * synth::kSampleRate / (tempo * samplesPerTick);
}

uint32_t stepAtBeat(double beat, double tempo, uint32_t samplesPerTick) {
  // Rounds to the nearest step, with halves rounded up: 2.5 steps becomes 3.
  return static_cast<uint32_t>(std::llround(beat * stepsPerBeat(tempo, samplesPerTick)));
}

CompileResult compileSong(std::string_view text, std::string_view fileName) {
  CompileResult result;
  ErrorList errors(fileName, result.errors);
  const SongSource source = SongParser(errors).parse(text);
  checkHeaderGiven(source, errors);
  if (errors.any()) return result;

  Song& song = result.song;
  // The clock below is built from this float tempo, so step times come from the same value the
  // song data stores.
  song.tempo = static_cast<float>(source.tempo);
  song.totalSamples = source.frames;
  song.samplesPerTick = source.samplesPerTick;
  const StepClock clock{song.tempo, song.samplesPerTick};
  checkEntriesWithinSong(source.entries, clock, song.totalSamples, errors);
  if (errors.any()) return result;

  EventList events;
  for (const Entry& entry : source.entries) {
    const auto found = source.patternIndex.find(entry.pattern);
    if (found == source.patternIndex.end()) {
      errors.add(entry.line, "unknown pattern '" + entry.pattern + "'");
      // Keeps going so that every unknown pattern name is reported before the compile stops.
      continue;
    }
    placeEntry(entry, source.patterns[found->second], clock, events);
  }
  // checkEventLimits runs only when every entry's pattern was found.
  if (errors.any() || !checkEventLimits(events.all, clock, song.totalSamples, errors)) return result;

  song.streams = groupIntoStreams(std::move(events.all));
  if (!checkStreamSizes(song.streams, errors)) return result;
  result.data = encodeSong(song);
  result.ok = true;
  return result;
}

void deltaEncode(std::span<uint8_t> bytes) { synth::encodeDeltas(bytes); }

void deltaDecode(std::span<uint8_t> bytes) { synth::decodeDeltas(bytes); }

std::vector<uint8_t> encodeSong(const Song& song) {
  std::vector<uint8_t> streams;
  for (const Stream& s : song.streams) {
    const uint32_t n = static_cast<uint32_t>(s.events.size());
    // The header packs the event count, the controller (0 for note streams), the kind and the
    // channel.
    appendU32(streams, synth::packStreamHeader({n, static_cast<uint32_t>(s.kind == kKindController ? s.controller : 0),
                                                static_cast<uint32_t>(s.kind), static_cast<uint32_t>(s.channel)}));
    // Stored as columns, not rows: all low step bytes, then the middle and high step bytes, then
    // the values, and velocities for note-ons only. A 3-event note-on stream takes 4 + 15 bytes.
    for (int shift : {0, 8, 16})
      for (const Event& e : s.events) streams.push_back(static_cast<uint8_t>(e.step >> shift));
    for (const Event& e : s.events) streams.push_back(e.value);
    if (s.kind == kKindNoteOn)
      for (const Event& e : s.events) streams.push_back(e.velocity);
  }
  const auto header = synth::songHeaderBytes(
      {song.tempo, song.totalSamples, song.samplesPerTick, static_cast<uint32_t>(streams.size())});
  std::vector<uint8_t> out(header.begin(), header.end());
  // Only the stream bytes are delta coded; the header and the end marker are written unchanged.
  deltaEncode(streams);
  out.insert(out.end(), streams.begin(), streams.end());
  appendU32(out, kEndMarker);
  return out;
}

bool decodeSong(std::span<const uint8_t> data, Song& song) {
  constexpr size_t kHeader = synth::kSongHeaderBytes;
  // The data must hold at least a header and the end marker.
  if (data.size() < kHeader + 4) return false;
  const synth::SongHeader header = synth::readSongHeader(data.data());
  song.tempo = header.tempo;
  song.totalSamples = header.totalSamples;
  song.samplesPerTick = header.samplesPerTick;
  const uint32_t coded = header.codedLength;
  // The size must match exactly, with the end marker directly after the coded bytes.
  if (data.size() != kHeader + coded + 4 || readU32(data, kHeader + coded) != kEndMarker) return false;
  std::vector<uint8_t> bytes(data.begin() + kHeader, data.begin() + kHeader + coded);
  // Copied because the input is const and deltaDecode works in place.
  deltaDecode(bytes);
  song.streams.clear();
  size_t at = 0;
  while (at < bytes.size()) {
    if (at + 4 > bytes.size()) return false;
    const synth::StreamHeader fields = synth::unpackStreamHeader(readU32(bytes, at));
    at += 4;
    Stream s;
    const uint32_t n = fields.count;
    s.controller = static_cast<int>(fields.controller);
    s.kind = static_cast<int>(fields.kind);
    s.channel = static_cast<int>(fields.channel);
    // Note-on streams carry a velocity column, giving five bytes per event; other streams have
    // four.
    const size_t rows = s.kind == kKindNoteOn ? 5 : 4;
    // The columns are bounds-checked before the events are read.
    if (at + synth::streamColumnBytes(fields) > bytes.size()) return false;
    s.events.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
      Event& e = s.events[i];
      // A step is rebuilt from three columns, each n bytes apart.
      e.step = bytes[at + i] | bytes[at + n + i] << 8 | bytes[at + 2 * n + i] << 16;
      e.value = bytes[at + 3 * n + i];
      if (rows == 5) e.velocity = bytes[at + 4 * n + i];
    }
    at += rows * n;
    song.streams.push_back(std::move(s));
  }
  return true;
}

std::string generateSource(std::span<const uint8_t> data, std::string_view sourceName) {
  std::ostringstream s;
  s << "// Generated by song-compiler from " << sourceName << "; edit the source, not this file.\n"
    << "#include <cstddef>\n#include <cstdint>\n\n"
    << "extern const unsigned char kSongData[];\n"
    << "extern const std::size_t kSongDataSize;\n\n"
    << "alignas(16) const unsigned char kSongData[" << data.size() << "] = {";
  // Twenty bytes per row, with each row starting on a new, indented line.
  for (size_t i = 0; i < data.size(); ++i) s << (i % 20 == 0 ? "\n   " : "") << " " << static_cast<int>(data[i]) << ",";
  s << "\n};\nconst std::size_t kSongDataSize = " << data.size() << ";\n";
  return s.str();
}

}  // namespace songc
