#include "song_compiler.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>

#include "tools/common/note_name.h"

namespace songc {

namespace {

using toolcommon::noteNumber;

// ---------------------------------------------------------------------------
// Source lines

struct Line {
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
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(pos, end - pos);
    ++number;
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < raw.size()) {
      while (i < raw.size() && std::isspace(static_cast<unsigned char>(raw[i]))) ++i;
      if (i >= raw.size() || raw[i] == '#') break;
      size_t start = i;
      while (i < raw.size() && !std::isspace(static_cast<unsigned char>(raw[i]))) ++i;
      tokens.emplace_back(raw.substr(start, i - start));
    }
    bool continues = !tokens.empty() && tokens.back() == "\\";
    if (continues) tokens.pop_back();
    if (continuing && !lines.empty()) {
      lines.back().tokens.insert(lines.back().tokens.end(), tokens.begin(), tokens.end());
    } else if (!tokens.empty()) {
      lines.push_back({number, std::move(tokens)});
    }
    continuing = continues;
    pos = end + 1;
  }
  return lines;
}

std::optional<int> parseInt(std::string_view s) {
  int v = 0;
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

std::optional<double> parseNumber(std::string_view s) {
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
  int grid = 16;
  int bars = 1;
  int velocity = 100;
  int defaultNote = -1;
  double swing = 0;
  bool legato = false;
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

struct RawEvent {
  int channel;
  int kind;
  int controller;
  uint32_t step;
  int value;
  int velocity;
  uint64_t order;
  int line;  // arrangement line
};

class SongParser {
 public:
  SongParser(std::string_view file, std::vector<std::string>& errors) : file_(file), errors_(errors) {}

  void parse(std::string_view text) {
    enum class Mode { Top, Pattern, Section } mode = Mode::Top;
    for (const Line& line : splitLines(text)) {
      const std::string& head = line.tokens[0];
      if (head == "tempo" || head == "frames" || head == "step") {
        header(line);
        mode = Mode::Top;
      } else if (head == "channel") {
        channel(line);
        mode = Mode::Top;
      } else if (head == "pattern") {
        mode = pattern(line) ? Mode::Pattern : Mode::Top;
      } else if (head == "section") {
        mode = section(line) ? Mode::Section : Mode::Top;
      } else if (mode == Mode::Pattern) {
        lane(line);
      } else if (mode == Mode::Section) {
        entry(line);
      } else {
        error(line.number, "unexpected '" + head + "' outside a pattern or section");
      }
    }
    for (const Pattern& p : patterns_) checkPatternEnd(p);
  }

  void error(int line, const std::string& message) {
    errors_.push_back(std::string(file_) + ":" + std::to_string(line) + ": error: " + message);
  }

  double tempo = 0;
  long long frames = -1;
  long long samplesPerTick = -1;
  int headerLine = 1;
  std::vector<Pattern> patterns_;
  std::map<std::string, size_t> patternIndex_;
  std::vector<Entry> entries_;

 private:
  void header(const Line& line) {
    if (line.tokens.size() != 2) {
      error(line.number, "'" + line.tokens[0] + "' takes one value");
      return;
    }
    auto v = parseNumber(line.tokens[1]);
    if (!v || *v <= 0) {
      error(line.number, "'" + line.tokens[0] + "' needs a positive number");
      return;
    }
    if (line.tokens[0] == "tempo") tempo = *v;
    else if (*v != std::floor(*v) || *v > 0xFFFFFFFFu) error(line.number, "'" + line.tokens[0] + "' needs a whole number");
    else if (line.tokens[0] == "frames") frames = static_cast<long long>(*v);
    else samplesPerTick = static_cast<long long>(*v);
  }

  void channel(const Line& line) {
    auto n = line.tokens.size() == 3 ? parseInt(line.tokens[1]) : std::nullopt;
    if (!n) {
      error(line.number, "expected 'channel NUMBER NAME'");
      return;
    }
    if (*n < 0 || *n >= kChannels) {
      error(line.number, "channel " + line.tokens[1] + " is out of range (0 to 15)");
      return;
    }
    if (channelNames_.count(line.tokens[2])) {
      error(line.number, "channel name '" + line.tokens[2] + "' is used twice");
      return;
    }
    channelNames_[line.tokens[2]] = *n;
  }

  std::optional<int> channelValue(const std::string& text, int line) {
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
      std::string key = t.substr(0, eq), value = eq == std::string::npos ? "" : t.substr(eq + 1);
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
        if (!v || *v < 0 || *v >= 1) {
          error(line.number, "swing goes from 0 to below 1 (a fraction of a cell)");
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
    if (patternIndex_.count(p.name)) {
      error(line.number, "pattern '" + p.name + "' is defined twice");
      return false;
    }
    patternIndex_[p.name] = patterns_.size();
    patterns_.push_back(std::move(p));
    return true;
  }

  // Compact drum cells: "x...x..." is eight cells.
  static bool isCompactRun(const std::string& t) {
    return t.size() > 1 && t.find_first_not_of("xXo.-") == std::string::npos;
  }

  void lane(const Line& line) {
    Pattern& p = patterns_.back();
    Lane lane;
    lane.line = line.number;
    int laneNote = p.defaultNote;
    size_t first = 0;
    const std::string& head = line.tokens[0];
    if (head.size() > 1 && head.back() == ':') {
      std::string label = head.substr(0, head.size() - 1);
      first = 1;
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
    if (barLengths.back() == 0 && barLengths.size() > 1) barLengths.pop_back();
    if (barLengths.size() > 1) {
      for (size_t b = 0; b < barLengths.size(); ++b) {
        if (barLengths[b] != p.grid) {
          error(line.number, "bar " + std::to_string(b + 1) + " has " + std::to_string(barLengths[b]) +
                                 " cells; pattern '" + p.name + "' has " + std::to_string(p.grid) + " per bar");
          return;
        }
      }
    }
    const int expected = p.grid * p.bars;
    if (static_cast<int>(cells.size()) != expected) {
      error(line.number, "lane has " + std::to_string(cells.size()) + " cells; pattern '" + p.name + "' needs " +
                             std::to_string(expected) + " (" + std::to_string(p.bars) + " bars of " +
                             std::to_string(p.grid) + ")");
      return;
    }
    for (const std::string& t : cells) {
      Cell cell;
      if (!parseCell(t, lane.controller >= 0, laneNote, p.velocity, cell, line.number)) return;
      lane.cells.push_back(cell);
    }
    p.lanes.push_back(std::move(lane));
  }

  bool parseCell(const std::string& t, bool controllerLane, int laneNote, int velocity, Cell& cell, int line) {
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
      if (body == "X") vel = std::min(127, vel + 27);
      if (body == "o") vel = std::max(1, vel / 2);
      cell.notes.push_back(laneNote);
    } else {
      size_t start = 0;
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
    cell.kind = CellKind::Notes;
    cell.velocity = vel;
    return true;
  }

  void checkPatternEnd(const Pattern& p) {
    if (p.lanes.empty()) error(p.line, "pattern '" + p.name + "' has no lanes");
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
        if (i == 0 || lane.cells[i - 1].kind != CellKind::Value || j == lane.cells.size() ||
            lane.cells[j].kind != CellKind::Value) {
          error(lane.line, "a ramp '~' must run from a value to a value");
          break;
        }
        i = j;
      }
    }
  }

  bool section(const Line& line) {
    // section NAME FIRST..LAST   (bars, 1-based, inclusive)
    if (line.tokens.size() != 3) {
      error(line.number, "expected 'section NAME FIRST..LAST' (bars, from 1)");
      return false;
    }
    auto range = barRange(line.tokens[2], line.number);
    if (!range) return false;
    sectionFrom_ = range->first;
    sectionTo_ = range->second;
    return true;
  }

  std::optional<std::pair<int, int>> barRange(const std::string& text, int line) {
    auto dots = text.find("..");
    auto a = parseInt(text.substr(0, dots));
    auto b = dots == std::string::npos ? a : parseInt(text.substr(dots + 2));
    if (!a || !b || *a < 1 || *b < *a) {
      error(line, "bad bar range '" + text + "' (bars count from 1, FIRST..LAST)");
      return std::nullopt;
    }
    return std::make_pair(*a, *b);
  }

  void entry(const Line& line) {
    // PATTERN [@FIRST[..LAST]] [once] [+N|-N]   (bars relative to the section)
    Entry e;
    e.line = line.number;
    e.pattern = line.tokens[0];
    int from = 1, to = sectionTo_ - sectionFrom_ + 1;
    for (size_t i = 1; i < line.tokens.size(); ++i) {
      const std::string& t = line.tokens[i];
      if (t[0] == '@') {
        auto range = barRange(t.substr(1), line.number);
        if (!range) return;
        from = range->first;
        if (t.find("..") != std::string::npos) to = range->second;
      } else if (t == "once") {
        e.once = true;
      } else if ((t[0] == '+' || t[0] == '-') && parseInt(t)) {
        e.transpose = *parseInt(t);
      } else {
        error(line.number, "unknown arrangement option '" + t + "' (use @BAR, @FIRST..LAST, once, +N, -N)");
        return;
      }
    }
    if (to > sectionTo_ - sectionFrom_ + 1 || from > to) {
      error(line.number, "bars @" + std::to_string(from) + ".." + std::to_string(to) + " lie outside the section (" +
                             std::to_string(sectionTo_ - sectionFrom_ + 1) + " bars)");
      return;
    }
    e.fromBar = sectionFrom_ - 1 + from - 1;
    e.toBar = sectionFrom_ - 1 + to;
    entries_.push_back(e);
  }

  std::string_view file_;
  std::vector<std::string>& errors_;
  std::map<std::string, int> channelNames_;
  int sectionFrom_ = 1, sectionTo_ = 1;
};

void appendU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t readU32(std::span<const uint8_t> bytes, size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

}  // namespace

double stepsPerBeat(double tempo, uint32_t samplesPerTick) {
  return 60.0 * synth::kSampleRate / (tempo * samplesPerTick);
}

uint32_t stepAtBeat(double beat, double tempo, uint32_t samplesPerTick) {
  return static_cast<uint32_t>(std::llround(beat * stepsPerBeat(tempo, samplesPerTick)));
}

CompileResult compileSong(std::string_view source, std::string_view fileName) {
  CompileResult result;
  SongParser parser(fileName, result.errors);
  parser.parse(source);
  if (parser.tempo <= 0) parser.error(1, "missing 'tempo BPM'");
  if (parser.frames <= 0) parser.error(1, "missing 'frames N' (the song length in frames)");
  if (parser.samplesPerTick <= 0) parser.error(1, "missing 'step N' (frames per sequencer step)");
  if (!result.errors.empty()) return result;

  Song& song = result.song;
  song.tempo = static_cast<float>(parser.tempo);
  song.totalSamples = static_cast<uint32_t>(parser.frames);
  song.samplesPerTick = static_cast<uint32_t>(parser.samplesPerTick);
  const double tempo = song.tempo;
  auto stepAt = [&](double beat) { return stepAtBeat(beat, tempo, song.samplesPerTick); };

  std::vector<RawEvent> events;
  uint64_t order = 0;
  for (const Entry& e : parser.entries_) {
    auto it = parser.patternIndex_.find(e.pattern);
    if (it == parser.patternIndex_.end()) {
      parser.error(e.line, "unknown pattern '" + e.pattern + "'");
      continue;
    }
    const Pattern& p = parser.patterns_[it->second];
    const int cellsPerPattern = p.grid * p.bars;
    const double cellBeats = static_cast<double>(kBeatsPerBar) / p.grid;
    for (int start = e.fromBar; start < e.toBar; start += p.bars) {
      const int endCell = std::min(cellsPerPattern, (e.toBar - start) * p.grid);
      auto cellBeat = [&](int k) {
        double beat = start * kBeatsPerBar + k * cellBeats;
        if (k % 2 == 1 && k < endCell) beat += p.swing * cellBeats;
        return beat;
      };
      for (const Lane& lane : p.lanes) {
        std::vector<int> sounding;
        uint32_t soundingStep = 0;
        auto endNotes = [&](int k, bool nextIsNote) {
          uint32_t step = stepAt(cellBeat(k));
          if (p.legato && nextIsNote) ++step;
          step = std::max(step, soundingStep + 1);
          for (int n : sounding) events.push_back({p.channel, kKindNoteOff, 0, step, n + e.transpose, 0, order++, e.line});
          sounding.clear();
        };
        int rampFrom = -1;
        for (int k = 0; k < endCell; ++k) {
          const Cell& c = lane.cells[k];
          if (lane.controller >= 0) {
            if (c.kind != CellKind::Value) continue;
            uint32_t step = stepAt(cellBeat(k));
            if (rampFrom >= 0 && k > rampFrom + 1 && lane.cells[k - 1].kind == CellKind::Ramp) {
              const int v0 = lane.cells[rampFrom].value, v1 = c.value;
              const uint32_t s0 = stepAt(cellBeat(rampFrom));
              int last = v0;
              for (uint32_t s = s0 + 1; s < step; ++s) {
                int v = static_cast<int>(std::lround(v0 + (v1 - v0) * double(s - s0) / double(step - s0)));
                // The target value itself is sent at its own cell.
                if (v != last && v != v1) events.push_back({p.channel, kKindController, lane.controller, s, v, 0, order++, e.line});
                last = v;
              }
            }
            events.push_back({p.channel, kKindController, lane.controller, step, c.value, 0, order++, e.line});
            rampFrom = k;
            continue;
          }
          if (c.kind == CellKind::Hold) continue;
          if (!sounding.empty()) endNotes(k, c.kind == CellKind::Notes);
          if (c.kind == CellKind::Notes) {
            soundingStep = stepAt(cellBeat(k));
            for (int n : c.notes)
              events.push_back({p.channel, kKindNoteOn, 0, soundingStep, n + e.transpose, c.velocity, order++, e.line});
            sounding = c.notes;
          }
        }
        if (!sounding.empty()) endNotes(endCell, false);
      }
      if (e.once) break;
    }
  }
  if (!result.errors.empty()) return result;

  // Limits.
  std::map<std::tuple<int, int, uint32_t>, int> perStep;  // (channel, on/off, step) -> count
  for (const RawEvent& ev : events) {
    auto where = [&](const std::string& what) { parser.error(ev.line, what); };
    if (ev.kind != kKindController && (ev.value < 0 || ev.value > 127)) {
      where("note " + std::to_string(ev.value) + " is outside 0 to 127 (check the transposition)");
      return result;
    }
    if (ev.step > kMaxStep) {
      where("event at step " + std::to_string(ev.step) + " is beyond the 24-bit step range");
      return result;
    }
    if (static_cast<uint64_t>(ev.step) * song.samplesPerTick >= song.totalSamples) {
      where("event at step " + std::to_string(ev.step) + " (beat " +
            std::to_string(ev.step / stepsPerBeat(tempo, song.samplesPerTick)) + ") is after the end of the song");
      return result;
    }
    bool switchNote = ev.kind == kKindController && ev.controller >= 112;
    if (ev.kind == kKindNoteOn || switchNote) ++perStep[{ev.channel, 1, ev.step}];
    if (ev.kind == kKindNoteOff || switchNote) ++perStep[{ev.channel, 0, ev.step}];
  }
  for (const auto& [key, count] : perStep) {
    if (count > kMaxQueuedPerStep) {
      auto [channel, on, step] = key;
      int line = 0;
      for (const RawEvent& ev : events)
        if (ev.channel == channel && ev.step == step) line = ev.line;
      parser.error(line, "channel " + std::to_string(channel) + " has " + std::to_string(count) + " note-" +
                             (on ? "ons" : "offs") + " at step " + std::to_string(step) + "; at most 32 fit in one step");
      return result;
    }
  }

  // Streams: per channel its note-offs, its note-ons, then its controllers.
  std::stable_sort(events.begin(), events.end(), [](const RawEvent& a, const RawEvent& b) {
    return a.step != b.step ? a.step < b.step : a.order < b.order;
  });
  for (int channel = 0; channel < kChannels; ++channel) {
    for (int kind : {kKindNoteOff, kKindNoteOn}) {
      Stream s{channel, kind, 0, {}};
      for (const RawEvent& ev : events)
        if (ev.channel == channel && ev.kind == kind)
          s.events.push_back({ev.step, static_cast<uint8_t>(ev.value), static_cast<uint8_t>(ev.velocity)});
      song.streams.push_back(std::move(s));
    }
    for (int controller = 0; controller < 128; ++controller) {
      Stream s{channel, kKindController, controller, {}};
      for (const RawEvent& ev : events)
        if (ev.channel == channel && ev.kind == kKindController && ev.controller == controller)
          s.events.push_back({ev.step, static_cast<uint8_t>(ev.value), 0});
      if (!s.events.empty()) song.streams.push_back(std::move(s));
    }
  }
  for (const Stream& s : song.streams) {
    if (s.events.size() > kMaxEventsPerStream) {
      parser.error(1, "channel " + std::to_string(s.channel) + " has " + std::to_string(s.events.size()) +
                          " events of one kind; a stream holds at most 65535");
      return result;
    }
  }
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
    appendU32(streams, synth::packStreamHeader({n, static_cast<uint32_t>(s.kind == kKindController ? s.controller : 0),
                                                static_cast<uint32_t>(s.kind), static_cast<uint32_t>(s.channel)}));
    for (int shift : {0, 8, 16})
      for (const Event& e : s.events) streams.push_back(static_cast<uint8_t>(e.step >> shift));
    for (const Event& e : s.events) streams.push_back(e.value);
    if (s.kind == kKindNoteOn)
      for (const Event& e : s.events) streams.push_back(e.velocity);
  }
  const auto header = synth::songHeaderBytes(
      {song.tempo, song.totalSamples, song.samplesPerTick, static_cast<uint32_t>(streams.size())});
  std::vector<uint8_t> out(header.begin(), header.end());
  deltaEncode(streams);
  out.insert(out.end(), streams.begin(), streams.end());
  appendU32(out, kEndMarker);
  return out;
}

bool decodeSong(std::span<const uint8_t> data, Song& song) {
  constexpr size_t kHeader = synth::kSongHeaderBytes;
  if (data.size() < kHeader + 4) return false;
  const synth::SongHeader header = synth::readSongHeader(data.data());
  song.tempo = header.tempo;
  song.totalSamples = header.totalSamples;
  song.samplesPerTick = header.samplesPerTick;
  const uint32_t coded = header.codedLength;
  if (data.size() != kHeader + coded + 4 || readU32(data, kHeader + coded) != kEndMarker) return false;
  std::vector<uint8_t> bytes(data.begin() + kHeader, data.begin() + kHeader + coded);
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
    const size_t rows = s.kind == kKindNoteOn ? 5 : 4;
    if (at + synth::streamColumnBytes(fields) > bytes.size()) return false;
    s.events.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
      Event& e = s.events[i];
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
  for (size_t i = 0; i < data.size(); ++i) s << (i % 20 == 0 ? "\n   " : "") << " " << static_cast<int>(data[i]) << ",";
  s << "\n};\nconst std::size_t kSongDataSize = " << data.size() << ";\n";
  return s.str();
}

}  // namespace songc
