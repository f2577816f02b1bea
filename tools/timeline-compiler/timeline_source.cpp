/*
 * Parses the timeline text into sections and tracks, checking names against the uniform names read
 * from the manifest and totals against the expected counts. parseTimeline feeds every line to one
 * Parser, which keeps its running counts and the track still being gathered across lines. A
 * 'section' line closes any open track and appends a section; any other line adds a track or a
 * further component to the last section. Suffixed lines of one name (.x, .y, ...) gather into a
 * single Track until another name, a section or the file end closes it. Messages collect as
 * "path:line: error:" strings, and the whole-file totals are checked after the last line.
 */
#include "timeline_source.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <sstream>

#include "timeline/limits.h"

namespace timeline_compiler {
namespace {

// Pass list numbers are read from 0 to kPassListCount - 1, so 0 through 6.
constexpr int kPassListCount = 7;
// Keeps the float pool (32-bit offsets) and the generated table to a size a C++
// compiler takes in: 4 Mi keys are 16 Mi floats.
constexpr long long kMaxKeysInAll = 1 << 22;
// Past this many errors the rest of a broken source says little more.
constexpr std::size_t kMaxErrors = 20;

// The unsigned char cast keeps isspace defined for bytes above 127; a string of only spaces trims
// to empty.
std::string trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// A float that single precision holds exactly as written or by rounding, finite and
// within the key magnitude; otherwise nothing, with `problem` naming the text.
std::optional<float> readFloat(const std::string& text, std::string& problem) {
  // Surrounding spaces are dropped first so " 1.5 " parses, while the end-pointer test below
  // rejects trailing text such as "1.5x".
  const std::string t = trim(text);
  char* end = nullptr;
  errno = 0;
  // strtof is skipped on empty text, since an empty field must fail rather than count as 0.
  const float value = t.empty() ? 0.0f : std::strtof(t.c_str(), &end);
  if (t.empty() || end != t.c_str() + t.size()) {
    problem = "'" + t + "' is not a number";
  } else if (errno == ERANGE) {
    problem = "'" + t + "' does not fit a float";
  } else if (!std::isfinite(value)) {
    problem = "'" + t + "' is not a finite number";
  } else if (std::fabs(value) > timeline::kMaxKeyMagnitude) {
    problem = "'" + t + "' is beyond the largest magnitude a timeline number may have (1e30)";
  } else {
    return value;
  }
  return std::nullopt;
}

// A whole number from `low` to `high`; otherwise nothing, with `problem` naming the text.
std::optional<int> readInt(const std::string& text, int low, int high, const std::string& what, std::string& problem) {
  const std::string t = trim(text);
  long long value = 0;
  const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (t.empty() || ec != std::errc() || ptr != t.data() + t.size() || value < low || value > high) {
    problem = what + " '" + t + "' is not a whole number from " + std::to_string(low) + " to " + std::to_string(high);
    return std::nullopt;
  }
  return static_cast<int>(value);
}

class Parser {
 public:
  Parser(const std::string& path, const std::map<std::string, int>& names, int expectedSections, int expectedTracks,
         std::vector<std::string>& errors)
      : path_(path), names_(names), expectedSections_(expectedSections), expectedTracks_(expectedTracks),
        errors_(errors) {}

  void parseLine(const std::string& rawLine, int lineNo, TimelineSource& out) {
    line_ = lineNo;
    // Everything from the first '#' to the line end is dropped, so no field can contain '#'.
    const std::string text = trim(rawLine.substr(0, rawLine.find('#')));
    if (text.empty()) return;
    std::istringstream words(text);
    std::string first;
    words >> first;
    if (first == "section") {
      finishTrack(out);
      parseSectionHeader(words, out);
      return;
    }
    if (out.sections.empty()) {
      error("a track line before the first 'section' line");
      return;
    }
    std::string rest;
    std::getline(words, rest);
    // The label is the first word; the rest of the line, trimmed, holds the keys or 'none'.
    parseTrackLine(first, trim(rest), out.sections.back());
  }

  // Closes the track being collected: its components end at a new name, a section or the file end.
  void finishTrack(TimelineSource& out) {
    // collecting_ is set only just after a track is pushed onto the last section, and a section
    // line calls this before appending, so back() still names the section that holds the open
    // track.
    if (collecting_) closeTrack(out.sections.back().tracks.back());
  }

 private:
  void error(const std::string& message) { errorAt(line_, message); }
  void errorAt(int line, const std::string& message) {
    errors_.push_back(path_ + ":" + std::to_string(line) + ": error: " + message);
  }

  void parseSectionHeader(std::istringstream& words, TimelineSource& out) {
    std::string index, beatsWord, start, end, listWord, list, extra;
    // A missing word leaves its string empty, which fails the shape test; a seventh word also
    // fails through `extra`.
    words >> index >> beatsWord >> start >> end >> listWord >> list;
    SectionSource section;
    section.line = line_;
    const bool shaped = beatsWord == "beats" && listWord == "list" && !list.empty() && !(words >> extra);
    const int expected = static_cast<int>(out.sections.size());
    std::string problem;
    // The checks run in order and report only the first failure, so a bad number hides any later
    // problem on that line.
    if (!shaped) {
      error("expected 'section N beats START END list L'");
    } else if (expectedSections_ > 0 && expected >= expectedSections_) {
      error("section " + index + " is one more than the " + std::to_string(expectedSections_) + " the show has");
    } else if (const auto number = readInt(index, 0, std::numeric_limits<int>::max(), "section number", problem); !number) {
      error(problem);
    } else if (*number != expected) {
      error("section " + index + " out of order, expected " + std::to_string(expected));
    } else if (const auto startBeat = readFloat(start, problem); !startBeat) {
      error("start beat " + problem);
    } else if (const auto endBeat = readFloat(end, problem); !endBeat) {
      error("end beat " + problem);
    } else if (const auto passList = readInt(list, 0, kPassListCount - 1, "pass list", problem); !passList) {
      error(problem);
    } else {
      section.startBeat = *startBeat;
      section.endBeat = *endBeat;
      section.passList = *passList;
      // The first section must start at beat 0, and each later one exactly where the previous one
      // ends; the comparison is exact, so 16 and 16.0 match.
      const float previousEnd = out.sections.empty() ? 0.0f : out.sections.back().endBeat;
      if (section.startBeat != previousEnd) {
        error("section starts at beat " + start + " but the previous one ends at " + std::to_string(previousEnd));
      }
      if (!(section.endBeat > section.startBeat)) error("section must end after it starts");
    }
    // The section is appended even when its header failed, so later track lines still have a
    // section and the expected index keeps counting.
    out.sections.push_back(section);
  }

  void parseTrackLine(const std::string& label, const std::string& keysText, SectionSource& section) {
    std::string name = label;
    int component = 0;
    bool suffixed = false;
    // "pos.y" gives name "pos" and component 1; an unsuffixed label stays component 0 with
    // suffixed false.
    if (auto dot = label.find('.'); dot != std::string::npos) {
      name = label.substr(0, dot);
      const std::string suffix = label.substr(dot + 1);
      const std::string letters = "xyzw";
      if (suffix.size() != 1 || letters.find(suffix[0]) == std::string::npos ||
          static_cast<int>(letters.find(suffix[0])) >= timeline::kMaxComponents) {
        error("component suffix of " + label + " must be .x, .y, .z or .w");
        return;
      }
      component = static_cast<int>(letters.find(suffix[0]));
      suffixed = true;
    }
    auto known = names_.find(name);
    if (known == names_.end()) {
      error(name + " is not a uniform name of the text table");
      return;
    }

    std::vector<Key> keys;
    // 'none' leaves an empty curve; a bad key list returns before any state changes, so an open
    // track stays open.
    if (keysText != "none" && !parseKeys(keysText, keys)) return;

    // A line continues the open track only when both it and that track's first line were suffixed:
    // "pos.x" then "pos.y" gives one track with two curves, while "pos" then "pos.y" starts anew
    // and fails the x check below.
    const bool continues = collecting_ && section.tracks.back().name == name && collectingSuffixed_ && suffixed;
    if (continues) {
      Track& track = section.tracks.back();
      // Each new component must be the next index: after "pos.x", a "pos.z" line finds one curve
      // where it wants two and is refused.
      if (component != static_cast<int>(track.components.size())) {
        error(label + ": components must follow in the order x, y, z, w");
        return;
      }
      track.components.push_back(std::move(keys));
      return;
    }
    if (component != 0) {
      error(label + ": a track starts with its x component");
      return;
    }
    // The open track is closed before the duplicate search so its component count is recorded even
    // when this line fails.
    if (collecting_) closeTrack(section.tracks.back());
    for (const Track& other : section.tracks) {
      if (other.name == name) {
        error(name + " is listed twice in this section (first at line " + std::to_string(other.line) + ")");
        return;
      }
    }
    if (static_cast<int>(section.tracks.size()) >= timeline::kMaxTracksPerSection) {
      error(name + " would be track " + std::to_string(section.tracks.size() + 1) + " of this section; a section has at most " +
            std::to_string(timeline::kMaxTracksPerSection));
      return;
    }
    // tracksInAll_ counts across every section, so the limit is on the show's total, not per
    // section.
    if (expectedTracks_ > 0 && tracksInAll_ >= expectedTracks_) {
      error(name + " is one track more than the " + std::to_string(expectedTracks_) + " the show has");
      return;
    }
    ++tracksInAll_;
    Track track;
    track.name = name;
    track.textId = known->second;
    track.line = line_;
    track.components.push_back(std::move(keys));
    section.tracks.push_back(std::move(track));
    collecting_ = true;
    collectingSuffixed_ = suffixed;
  }

  // The first track of each name records its component count and line; a later section's track of
  // that name must match, so "pos" with 3 curves in section 0 and 2 in section 1 is reported at
  // section 1's track line.
  void closeTrack(const Track& track) {
    collecting_ = false;
    const int count = static_cast<int>(track.components.size());
    auto [it, inserted] = componentCounts_.emplace(track.name, std::make_pair(count, track.line));
    if (!inserted && it->second.first != count) {
      errorAt(track.line, track.name + " has " + std::to_string(count) + " components here but " +
                              std::to_string(it->second.first) + " at line " + std::to_string(it->second.second));
    }
  }

  // "(in, time, value, out) (in, time, value, out) ..."
  bool parseKeys(const std::string& text, std::vector<Key>& keys) {
    std::size_t at = 0;
    // Keys are read left to right; `at` moves past each ')' until only spaces remain.
    while (true) {
      while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
      if (at == text.size()) break;
      if (text[at] != '(') {
        error("expected '(' to start a key (in-tangent, time, value, out-tangent), or 'none'");
        return false;
      }
      const std::size_t close = text.find(')', at);
      if (close == std::string::npos) {
        error("a key is missing its ')'");
        return false;
      }
      std::vector<float> numbers;
      std::istringstream fields(text.substr(at + 1, close - at - 1));
      // At most five fields are read, so the size test below catches both "(1,2,3)" and
      // "(1,2,3,4,5)" without reading a long list.
      for (std::string field; numbers.size() <= 4 && std::getline(fields, field, ',');) {
        std::string problem;
        const auto v = readFloat(field, problem);
        if (!v) {
          error(problem);
          return false;
        }
        numbers.push_back(*v);
      }
      if (numbers.size() != 4) {
        error("a key has four numbers: in-tangent, time, value, out-tangent");
        return false;
      }
      const Key key{numbers[0], numbers[1], numbers[2], numbers[3]};
      // Equal times pass; only a time below the previous key's time fails.
      if (!keys.empty() && key.time < keys.back().time) {
        error("key times must not decrease");
        return false;
      }
      // keysInAll_ counts across every curve of every track, checked before the key is kept.
      if (++keysInAll_ > kMaxKeysInAll) {
        error("more than " + std::to_string(kMaxKeysInAll) + " keys in all; the float pool holds no more");
        return false;
      }
      keys.push_back(key);
      at = close + 1;
    }
    // A label with nothing after it reaches here with no keys and fails, unlike 'none', which
    // skips this function.
    if (keys.empty()) {
      error("a curve needs at least one key (write 'none' for an empty curve)");
      return false;
    }
    return true;
  }

  // The Parser keeps references, so the path, names and error list must outlive it, as they do
  // inside parseTimeline.
  const std::string& path_;
  const std::map<std::string, int>& names_;
  const int expectedSections_;
  const int expectedTracks_;
  std::vector<std::string>& errors_;
  int tracksInAll_ = 0;
  long long keysInAll_ = 0;
  std::map<std::string, std::pair<int, int>> componentCounts_;  // name -> (count, line)
  int line_ = 0;
  // True while the last track of the last section may still take more components.
  bool collecting_ = false;
  bool collectingSuffixed_ = false;
};

}  // namespace

bool readUniformNames(const std::string& manifestText, const std::string& manifestPath,
                      std::map<std::string, int>& names, std::string& error) {
  std::istringstream in(manifestText);
  std::string line;
  for (int lineNo = 1; std::getline(in, line); ++lineNo) {
    // Only a '#' in the first column marks a comment line here, and lines whose second word is not
    // "name" are skipped.
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string idText, kind, value;
    fields >> idText >> kind >> value;
    if (kind != "name") continue;
    std::string problem;
    const auto id = readInt(idText, 0, std::numeric_limits<int>::max(), "text id", problem);
    if (!id) {
      error = manifestPath + ":" + std::to_string(lineNo) + ": error: " + problem;
      return false;
    }
    // A name listed twice keeps the id of its last line.
    names[value] = *id;
  }
  if (names.empty()) {
    error = manifestPath + ": no uniform names found";
    return false;
  }
  return true;
}

bool parseTimeline(const std::string& text, const std::string& path, const std::map<std::string, int>& uniformNames,
                   int expectedSections, int expectedTracks, TimelineSource& out, std::vector<std::string>& errors) {
  Parser parser(path, uniformNames, expectedSections, expectedTracks, errors);
  std::istringstream in(text);
  std::string line;
  // lineNo ends one past the last line read, and the end-of-file messages below use it.
  int lineNo = 1;
  for (; std::getline(in, line); ++lineNo) {
    parser.parseLine(line, lineNo, out);
    // The limit is checked after each line, so at least 20 messages stop the parse with one more
    // saying so.
    if (errors.size() >= kMaxErrors) {
      errors.push_back(path + ":" + std::to_string(lineNo) + ": error: too many errors, stopping here");
      return false;
    }
  }
  // Without this the last track's component count would never be compared with other sections.
  parser.finishTrack(out);

  int trackTotal = 0;
  for (const SectionSource& section : out.sections) {
    // Only sections that were appended are checked, including ones whose headers failed.
    if (section.tracks.empty()) {
      errors.push_back(path + ":" + std::to_string(section.line) + ": error: section has no tracks");
    }
    trackTotal += static_cast<int>(section.tracks.size());
  }
  if (expectedSections > 0 && static_cast<int>(out.sections.size()) != expectedSections) {
    errors.push_back(path + ":" + std::to_string(lineNo) + ": error: " + std::to_string(out.sections.size()) +
                     " sections, the show has " + std::to_string(expectedSections));
  }
  if (expectedTracks > 0 && trackTotal != expectedTracks) {
    errors.push_back(path + ":" + std::to_string(lineNo) + ": error: " + std::to_string(trackTotal) +
                     " tracks in all, the show has " + std::to_string(expectedTracks));
  }
  // Any message already in `errors` on entry also makes this false.
  return errors.empty();
}

}  // namespace timeline_compiler
