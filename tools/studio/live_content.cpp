/*
 * Keeps the studio's shaders and timeline in step with the source tree while the show runs.
 * LivePrograms reads the manifest's fragment list and rereads each file, filling the font template
 * where its marker appears. It then rebuilds only the GL programs whose texts changed or which
 * failed last time, and maps compiler errors back to files and lines. LiveTimeline parses and
 * builds the timeline tables, keeps an unmodified copy, and installs either that copy or one whose
 * camera tracks are replaced by constants. cameraOfSection reads the camera from the installed
 * tables, and cameraKeyLines prints it as timeline key text.
 */
#include "live_content.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <charconv>
#include <regex>
#include <set>
#include <sstream>

#include "tools/font-compiler/font.h"
#include "render/programs.h"
#include "timeline/frame_driver.h"
#include "timeline_source.h"
#include "tools/common/read_file.h"

namespace studio {
namespace {

std::string readText(const std::filesystem::path& path, bool& ok) {
  std::string text;
  ok = toolcommon::readFile(path, text);
  // Carriage returns are removed so that line counts and comparisons with the built-in texts do
  // not depend on line endings.
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

// The font atlas fragment is a template whose marker line the glyph arrays replace.
bool fillFontTemplate(const SourceTree& tree, const std::string& shaderTemplate, std::string& out, std::string& error) {
  bool okGlyphs = false, okLayout = false;
  const std::string glyphText = readText(tree.fontGlyphs(), okGlyphs);
  const std::string layoutText = readText(tree.fontLayout(), okLayout);
  if (!okGlyphs || !okLayout) {
    // Names whichever file failed to read; if both failed, the glyph file.
    error = (okGlyphs ? tree.fontLayout() : tree.fontGlyphs()).string() + ": cannot read";
    return false;
  }
  font::GlyphSet glyphs;
  font::CellGrid cells;
  if (!font::parseGlyphs(glyphText, tree.fontGlyphs().string(), glyphs, error)) return false;
  if (!font::parseLayout(layoutText, tree.fontLayout().string(), glyphs, cells, error)) return false;
  return font::fillTemplate(shaderTemplate, font::formatArrays(font::compileAtlas(glyphs, cells)), out, error);
}

std::string floatText(float v) {
  char buffer[32];
  // to_chars gives the shortest text that reads back as the same float, so 0.1f prints as "0.1".
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
  return std::string(buffer, end);
}

}  // namespace

bool readFragmentList(const SourceTree& tree, std::vector<FragmentSource>& fragments, std::string& error) {
  bool ok = false;
  const std::string manifest = readText(tree.manifest(), ok);
  if (!ok) {
    error = tree.manifest().string() + ": cannot read";
    return false;
  }
  std::istringstream lines(manifest);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    // Loader lines are skipped here, along with blank and comment lines.
    if (line.empty() || line[0] == '#' || line.rfind("loader ", 0) == 0) continue;
    std::istringstream fields(line);
    int id = -1;
    std::string kind, value;
    // Each line needs an id, a kind and a value, with the id below kTextCount; "name" lines pass
    // this check, but only "fragment" lines are kept.
    if (!(fields >> id >> kind >> value) || id < 0 || id >= render::kTextCount) {
      error = tree.manifest().string() + ":" + std::to_string(number) + ": expected 'ID fragment FILE' or 'ID name IDENTIFIER'";
      return false;
    }
    if (kind == "fragment") fragments.push_back({id, (std::filesystem::path("shaders") / value).string()});
  }
  return true;
}

LivePrograms::LivePrograms() {
  // Starting from the built-in texts means the first reload marks only fragments that differ from
  // them as changed.
  for (int id = 0; id < render::kTextCount; ++id) texts_[static_cast<std::size_t>(id)] = render::textOf(id);
}

std::vector<int> LivePrograms::reload(const SourceTree& tree) {
  // Source errors are rebuilt on each call, while errors_ carries program failures from one call
  // to the next.
  sourceErrors_.clear();
  std::vector<FragmentSource> fragments;
  std::string error;
  if (!readFragmentList(tree, fragments, error)) {
    sourceErrors_.push_back(error);
    return {};
  }
  std::set<render::TextId> changed;
  for (const FragmentSource& f : fragments) {
    bool ok = false;
    std::string text = readText(tree.root / f.file, ok);
    if (!ok) {
      sourceErrors_.push_back(f.file + ": cannot read");
      // The fragment keeps its previous text, so programs using it build with that.
      continue;
    }
    if (text.find(font::kArraysMarker) != std::string::npos) {
      std::string filled;
      if (!fillFontTemplate(tree, text, filled, error)) {
        sourceErrors_.push_back(error);
        continue;
      }
      text = std::move(filled);
    }
    // Recorded even when the text is unchanged, so that locate can name the file.
    files_[static_cast<std::size_t>(f.id)] = f.file;
    if (text != texts_[static_cast<std::size_t>(f.id)]) {
      texts_[static_cast<std::size_t>(f.id)] = std::move(text);
      changed.insert(f.id);
    }
  }

  std::vector<int> rebuilt;
  for (int p = 0; p < render::kProgramCount; ++p) {
    const auto ids = render::programTexts(p);
    const bool touched = std::any_of(ids.begin(), ids.end(), [&](render::TextId id) { return changed.count(id) > 0; });
    // A program that failed before is tried again whatever changed: its fault may lie in
    // a fragment that was fixed by restoring the text it last built with.
    if (!touched && !errors_.count(p)) continue;
    std::vector<std::pair<int, render::TextId>> lineStarts;
    const std::string source = assemble(p, lineStarts);
    std::uint32_t name = 0;
    const render::ProgramBuildResult result = render::compileFragmentProgram(source.c_str(), name);
    if (!result.linked) {
      // The program in use stays in place; only the new program that failed is deleted.
      if (name != 0) glDeleteProgram(name);
      std::istringstream log(result.log);
      std::vector<std::string> lines;
      for (std::string l; std::getline(log, l);)
        if (l.find("error") != std::string::npos) lines.push_back(locate(l, lineStarts));
      // When no line matched, the whole log is kept so that the failure still shows.
      if (lines.empty()) lines.push_back("program " + std::to_string(p) + ": " + result.log);
      errors_[p] = lines;
      continue;
    }
    errors_.erase(p);
    // The new program takes the slot before the old one is deleted.
    const std::uint32_t old = render::replaceProgramName(p, name);
    if (old != 0) glDeleteProgram(old);
    rebuilt.push_back(p);
  }
  return rebuilt;
}

std::string LivePrograms::assemble(int program, std::vector<std::pair<int, render::TextId>>& lineStarts) const {
  std::string source;
  int line = 1;
  for (render::TextId id : render::programTexts(program)) {
    // Each pair holds the 1-based line where a text begins in the joined source: texts with 10 and
    // 25 newlines give starts 1, 11 and 36.
    lineStarts.emplace_back(line, id);
    const std::string& text = texts_[static_cast<std::size_t>(id)];
    source += text;
    line += static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }
  return source;
}

// Mesa writes "0:LINE(COLUMN): error: ..."; the line counts through the joined source.
std::string LivePrograms::locate(const std::string& log,
                                 const std::vector<std::pair<int, render::TextId>>& lineStarts) const {
  static const std::regex kPosition(R"(^\s*\d+:(\d+)\(\d+\):\s*(.*)$)");
  std::smatch m;
  if (!std::regex_match(log, m, kPosition)) return log;
  const int line = std::stoi(m[1].str());
  auto it = std::upper_bound(lineStarts.begin(), lineStarts.end(), std::make_pair(line, render::kTextCount));
  if (it == lineStarts.begin()) return log;
  --it;
  const std::string& file = files_[static_cast<std::size_t>(it->second)];
  // Texts never read from a file are named by their id.
  return (file.empty() ? "text " + std::to_string(it->second) : file) + ":" + std::to_string(line - it->first + 1) +
         ": " + m[2].str();
}

std::vector<std::string> LivePrograms::errors() const {
  std::vector<std::string> all = sourceErrors_;
  // The same faulty fragment shows up in every program that uses it, so repeated lines are listed
  // once, after the source errors.
  std::set<std::string> seen(all.begin(), all.end());
  for (const auto& [program, lines] : errors_)
    for (const std::string& l : lines)
      if (seen.insert(l).second) all.push_back(l);
  return all;
}

bool LiveTimeline::reload(const SourceTree& tree, std::vector<std::string>& errors) {
  bool okText = false, okManifest = false;
  const std::string text = readText(tree.timeline(), okText);
  const std::string manifest = readText(tree.manifest(), okManifest);
  // Both files are needed, since the uniform names come from the manifest.
  if (!okText || !okManifest) {
    errors.push_back((okText ? tree.manifest() : tree.timeline()).string() + ": cannot read");
    return false;
  }
  std::map<std::string, int> names;
  std::string error;
  if (!timeline_compiler::readUniformNames(manifest, tree.manifest().string(), names, error)) {
    errors.push_back(error);
    return false;
  }
  timeline_compiler::TimelineSource source;
  if (!timeline_compiler::parseTimeline(text, tree.timeline().string(), names, timeline::kSectionCount, 0, source,
                                        errors)) {
    // On any failure, base_ and the installed tables stay as they were.
    return false;
  }
  timeline_compiler::BuiltTables tables = timeline_compiler::buildTables(source);
  base_ = std::move(tables);
  install(base_);
  return true;
}

void LiveTimeline::install(const timeline_compiler::BuiltTables& tables) {
  // The tables are copied into live_ so that the spans in view_ point at storage this object owns;
  // useTimelineTables receives that view.
  live_ = tables;
  view_ = timeline::TimelineTables{
      std::span<const timeline::Section, timeline::kSectionCount>(live_.sections.data(), timeline::kSectionCount),
      live_.tracks, live_.pool};
  timeline::useTimelineTables(&*view_);
}

void LiveTimeline::holdCamera(int section, const Camera& camera) {
  if (!loaded() || section < 0) return;
  // Starting from base_ each time means a new hold replaces the previous one instead of piling
  // constants into the pool.
  timeline_compiler::BuiltTables tables = base_;
  const timeline::Section& s = tables.sections[static_cast<std::size_t>(section)];
  auto constant = [&](float value) {
    const auto offset = static_cast<std::int32_t>(tables.pool.size());
    tables.pool.insert(tables.pool.end(), {0.0f, 0.0f, value, 0.0f});
    // Each constant is a new four-float entry at the end of the pool; the reference holds its
    // offset and length.
    return timeline::CurveRef{offset, 4};
  };
  for (int j = 0; j < s.trackCount; ++j) {
    timeline::ParamTrack& track = tables.tracks[static_cast<std::size_t>(s.firstTrack + j)];
    const std::string_view name = render::textOf(track.name);
    if (name == "uOrigin" || name == "uAngles") {
      const auto& v = name == "uOrigin" ? camera.origin : camera.angles;
      for (std::size_t c = 0; c < 3; ++c) track.curves[c] = constant(v[c]);
    } else if (name == "uFovBias") {
      track.curves[0] = constant(camera.fovBias);
    }
  }
  install(tables);
}

void LiveTimeline::clearCamera() {
  // Without loaded tables there is nothing to go back to.
  if (loaded()) install(base_);
}

LiveTimeline::Camera cameraOfSection(int section, float localBeat) {
  LiveTimeline::Camera camera;
  if (section < 0) return camera;
  // Reads whichever tables are installed, so a held camera reads back as held.
  const timeline::Section& s = timeline::sections()[static_cast<std::size_t>(section)];
  for (int j = 0; j < s.trackCount; ++j) {
    const timeline::ParamTrack& track = timeline::paramTracks()[static_cast<std::size_t>(s.firstTrack + j)];
    const std::string_view name = render::textOf(track.name);
    auto value = [&](std::size_t c) { return timeline::evalCurve(track.curves[c], localBeat); };
    if (name == "uOrigin") camera.origin = {value(0), value(1), value(2)};
    if (name == "uAngles") camera.angles = {value(0), value(1), value(2)};
    if (name == "uFovBias") camera.fovBias = value(0);
  }
  return camera;
}

std::string cameraKeyLines(int section, float localBeat, const LiveTimeline::Camera& camera) {
  std::ostringstream out;
  const std::string t = floatText(localBeat);
  auto key = [&](const std::string& track, float value) {
    // Track names are padded to 23 columns, with at least one space after longer names.
    out << track << std::string(track.size() < 23 ? 23 - track.size() : 1, ' ') << "(0, " << t << ", "
        << floatText(value) << ", 0)\n";
  };
  out << "# section " << section << ", local beat " << t << "\n";
  const char* axes[] = {".x", ".y", ".z"};
  for (std::size_t c = 0; c < 3; ++c) key(std::string("uOrigin") + axes[c], camera.origin[c]);
  for (std::size_t c = 0; c < 3; ++c) key(std::string("uAngles") + axes[c], camera.angles[c]);
  key("uFovBias", camera.fovBias);
  return out.str();
}

}  // namespace studio
