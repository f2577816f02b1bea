// The studio's live copy of the show's sources: shader fragments, timeline and font,
// read from a source tree and compiled in-process, with the last good state kept
// whenever an edit fails to compile.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "render/text_table.h"
#include "timeline/tables.h"
#include "timeline_tables.h"

namespace studio {

// Where the sources live: ROOT/shaders/texts.txt and its fragments, ROOT/content/.
struct SourceTree {
  std::filesystem::path root;

  std::filesystem::path shaders() const { return root / "shaders"; }
  std::filesystem::path manifest() const { return shaders() / "texts.txt"; }
  std::filesystem::path timeline() const { return root / "content" / "timeline.txt"; }
  std::filesystem::path song() const { return root / "content" / "song.txt"; }
  std::filesystem::path patch() const { return root / "content" / "patch.txt"; }
  std::filesystem::path fontGlyphs() const { return root / "content" / "font" / "glyphs.txt"; }
  std::filesystem::path fontLayout() const { return root / "content" / "font" / "layout.txt"; }
};

// A fragment of the text table and the file it comes from (relative to the root).
struct FragmentSource {
  render::TextId id = 0;
  std::string file;
};

// The fragments named by the manifest; false with "file:line: message" when unreadable.
bool readFragmentList(const SourceTree& tree, std::vector<FragmentSource>& fragments, std::string& error);

// The show's programs rebuilt from the fragments on disk. A program whose new source
// does not compile keeps its last good build; its errors are kept, with the fragment
// file and line they point into, until a later build of it succeeds.
class LivePrograms {
 public:
  LivePrograms();

  // Reads every fragment, rebuilds the programs whose text changed; returns the
  // programs rebuilt successfully (the texture generators among them need a new run).
  std::vector<int> reload(const SourceTree& tree);

  // Current errors, "file:line: message", one per line of the logs.
  std::vector<std::string> errors() const;

 private:
  std::string assemble(int program, std::vector<std::pair<int, render::TextId>>& lineStarts) const;
  std::string locate(const std::string& log, const std::vector<std::pair<int, render::TextId>>& lineStarts) const;

  std::array<std::string, render::kTextCount> texts_;
  std::array<std::string, render::kTextCount> files_;
  std::map<int, std::vector<std::string>> errors_;  // by program
  std::vector<std::string> sourceErrors_;           // unreadable files, font faults
};

// The timeline compiled from its source, swapped into the frame driver.
class LiveTimeline {
 public:
  LiveTimeline() = default;
  LiveTimeline(const LiveTimeline&) = delete;
  LiveTimeline& operator=(const LiveTimeline&) = delete;
  ~LiveTimeline() {
    if (view_) timeline::useTimelineTables(nullptr);
  }

  // Compiles the source; on success the new tables are in use at once. On failure the
  // tables in use stay and `errors` holds "file:line: message" lines.
  bool reload(const SourceTree& tree, std::vector<std::string>& errors);

  // Replaces the camera tracks (uOrigin, uAngles, uFovBias) of one section by
  // constants, for the free camera; nothing puts the compiled tracks back but
  // clearCamera.
  struct Camera {
    std::array<float, 3> origin{};
    std::array<float, 3> angles{};
    float fovBias = 0.4f;
  };
  void holdCamera(int section, const Camera& camera);
  void clearCamera();
  bool loaded() const { return !base_.sections.empty(); }

 private:
  void install(const timeline_compiler::BuiltTables& tables);

  timeline_compiler::BuiltTables base_, live_;
  std::optional<timeline::TimelineTables> view_;
};

// The camera values of a section at a local beat, as the tracks give them.
LiveTimeline::Camera cameraOfSection(int section, float localBeat);

// Key lines of the timeline source holding the camera at a section-local beat.
std::string cameraKeyLines(int section, float localBeat, const LiveTimeline::Camera& camera);

}  // namespace studio
