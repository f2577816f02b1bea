// Reads the timeline source (content/timeline.txt): sections with their pass lists and
// the keyframes of every animated uniform, checked against the uniform names of the
// text table manifest.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace timeline_compiler {

struct Key {
  float inTangent = 0, time = 0, value = 0, outTangent = 0;
};

struct Track {
  std::string name;
  int textId = 0;
  std::vector<std::vector<Key>> components;  // one curve per component, x first
  int line = 0;
};

struct SectionSource {
  float startBeat = 0, endBeat = 0;
  int passList = 0;
  std::vector<Track> tracks;
  int line = 0;
};

struct TimelineSource {
  std::vector<SectionSource> sections;
};

// Uniform names of the text table manifest ("ID name IDENTIFIER" lines) by identifier.
// Returns false with a message on unreadable input.
bool readUniformNames(const std::string& manifestText, const std::string& manifestPath,
                      std::map<std::string, int>& names, std::string& error);

// Parses and checks the timeline source; errors are "path:line: message" lines.
// `expectedSections` and `expectedTracks` are the totals the tables must have (0: any).
bool parseTimeline(const std::string& text, const std::string& path, const std::map<std::string, int>& uniformNames,
                   int expectedSections, int expectedTracks, TimelineSource& out, std::vector<std::string>& errors);

}  // namespace timeline_compiler
