/*
 * Builds, at compile time, a table that gives each of the 55 fragment programs an ordered run of
 * text-table fragments in one flat pool, then compiles those runs through the GL at run time.
 * Stand-alone programs list their fragments directly. Each scene set yields six programs whose
 * fragment order follows fixed role rules (sceneRow, reflectionRow, finishingRow). makeRows
 * gathers one row per program, makeProgramTable flattens the rows into the pool plus {count,
 * first} records, and programTexts reads a run back. buildTableProgram and buildPrograms compile
 * from those runs and store GL names in programNames, which programName reads and
 * replaceProgramName swaps.
 */
#include "render/programs.h"

#include "platform/gl.h"

#include <chrono>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "render/lens_dirt.h"

namespace render {
namespace {

// One stand-alone program: its index, up to four fragment ids, and how many of them are used;
// entries past count are never read.
struct StandAloneProgram {
  int program;
  std::array<TextId, 4> texts;
  int count;
};

constexpr TextId kHeader = text::LibCommonHeader, kSdf = text::LibSdf, kNoise = text::LibNoise;

// Programs that are not part of a scene set.
constexpr std::array<StandAloneProgram, 13> kStandAlone = {{
    {program::kTilingNoise, {kHeader, kSdf, kNoise, text::GenTilingNoise}, 4},
    {program::kLensDirt, {kHeader, kSdf, kNoise, text::GenLensDirt}, 4},
    {program::kSky, {kHeader, kSdf, kNoise, text::GenSky}, 4},
    {program::kFontAtlas, {text::GenFontAtlas}, 1},
    {program::kTileMaskNoise, {kHeader, kSdf, kNoise, text::GenTileMaskNoise}, 4},
    {program::kLitCells, {kHeader, kSdf, kNoise, text::GenLitCells}, 4},
    {program::kGroundDetail, {kHeader, kSdf, kNoise, text::GenGroundDetail}, 4},
    {program::kBlur, {text::PostBlur}, 1},
    {program::kEdgeAntialiasing, {text::PostEdgeAntialiasing}, 1},
    {program::kDofFirst, {text::PostDofCommon, text::PostDofFirst}, 2},
    {program::kDofSecond, {text::PostDofCommon, text::PostDofSecond}, 2},
    {program::kDownsample, {text::PostDownsample}, 1},
    {program::kBloomComposite, {text::PostBloomComposite}, 1},
}};

// One scene set: its six program indexes and the fragments the role rules splice in. config lands
// at a different position depending on the role, and overlay becomes the overlay program's main
// fragment.
struct SceneSet {
  SceneSetPrograms programs;
  TextId config;
  std::array<TextId, 4> scene;  // field, bump, materials, fog
  TextId lighting;
  TextId overlay;
};

// kEmptySlot fills the fog slot of sets without fog, so every scene row keeps the same 13 entries
// that the pool size counts on.
constexpr TextId kDefaultBump = text::SceneDefaultBump, kEmptySlot = text::SceneEmptySlot;

constexpr std::array<SceneSet, 7> kSceneSets = {{
    {program::kSetA, text::SceneAConfig, {text::SceneAField, kDefaultBump, text::SceneAMaterials, kEmptySlot},
     text::SceneALighting, text::SceneOverlayCopy},
    {program::kSetB, text::SceneBConfig, {text::SceneBField, text::SceneBBump, text::SceneBMaterials, text::SceneBFog},
     text::SceneBLighting, text::SceneBOverlay},
    {program::kSetC, text::SceneCConfig, {text::SceneCField, kDefaultBump, text::SceneCMaterials, kEmptySlot},
     text::SceneRoadLighting, text::SceneOverlayCopy},
    {program::kSetD, text::SceneDConfig, {text::SceneCField, kDefaultBump, text::SceneDMaterials, kEmptySlot},
     text::SceneRoadLighting, text::SceneOverlayCopy},
    {program::kSetE, text::SceneEConfig, {text::SceneEField, kDefaultBump, text::SceneDMaterials, kEmptySlot},
     text::SceneRoadLighting, text::SceneOverlayCopy},
    {program::kSetF, text::SceneFConfig, {text::SceneFField, kDefaultBump, text::SceneFMaterials, text::SceneFFog},
     text::SceneFLighting, text::SceneOverlayCopy},
    {program::kSetG, text::SceneGConfig, {text::SceneGField, text::SceneGBump, text::SceneGMaterials, text::SceneGFog},
     text::SceneGLighting, text::SceneGOverlay},
}};

// A fixed-capacity fragment list usable in constant evaluation. add appends at count, and
// sceneRow's 13 entries fill the capacity exactly, so a longer row would index past texts and fail
// constant evaluation.
struct Row {
  std::array<TextId, 13> texts{};
  int count = 0;
  constexpr void add(TextId id) { texts[static_cast<std::size_t>(count++)] = id; }
  constexpr void add(std::initializer_list<TextId> ids) {
    for (TextId id : ids) add(id);
  }
};

// The two ray-marching programs: everything up to the main function, then the pass's own.
constexpr Row sceneRow(const SceneSet& set, TextId mainFunction) {
  Row row;
  // Five shared entries, four scene slots and four closing entries make 13 in all.
  row.add({kHeader, set.config, kSdf, kNoise, text::SceneShadingCore});
  for (TextId id : set.scene) row.add(id);
  row.add({text::SceneLightsShadow, set.lighting, text::SceneTraceShade, mainFunction});
  return row;
}

// The configuration follows the header so its macros reach every later fragment.
constexpr Row reflectionRow(const SceneSet& set, TextId mainFunction) {
  Row row;
  row.add({kHeader, set.config, mainFunction});
  return row;
}

// Overlay and grading take the configuration after the libraries.
constexpr Row finishingRow(const SceneSet& set, TextId mainFunction) {
  Row row;
  row.add({kHeader, kSdf, kNoise, set.config, mainFunction});
  return row;
}

// Fills one row per program index. Stand-alone entries append their first count fragments, and
// scene sets assign their six role rows. The 13 stand-alone programs and the 7 × 6 set programs
// together cover indexes 0 to 54 once each.
constexpr std::array<Row, kProgramCount> makeRows() {
  std::array<Row, kProgramCount> rows{};
  auto at = [&rows](int program) -> Row& { return rows[static_cast<std::size_t>(program)]; };
  for (const auto& program : kStandAlone) {
    for (int i = 0; i < program.count; ++i) at(program.program).add(program.texts[static_cast<std::size_t>(i)]);
  }
  for (const auto& set : kSceneSets) {
    at(set.programs.main) = sceneRow(set, text::SceneMain);
    at(set.programs.reflection) = sceneRow(set, text::SceneReflection);
    at(set.programs.reflectionUpsample) = reflectionRow(set, text::SceneReflectionUpsample);
    at(set.programs.reflectionAdd) = reflectionRow(set, text::SceneReflectionAdd);
    at(set.programs.overlay) = finishingRow(set, set.overlay);
    at(set.programs.grading) = finishingRow(set, text::PostGradingLetterbox);
  }
  return rows;
}

// Lays the rows out back to back in index order, with next as the running pool position, so record
// p's first is the sum of the earlier counts. Example: program 0 has 4 fragments and gets first 0,
// so program 1 gets first 4.
constexpr ProgramTable makeProgramTable() {
  ProgramTable table;
  const auto rows = makeRows();
  int next = 0;
  for (int p = 0; p < kProgramCount; ++p) {
    const Row& row = rows[static_cast<std::size_t>(p)];
    table.records[static_cast<std::size_t>(p)] = {row.count, next};
    for (int i = 0; i < row.count; ++i) table.pool[static_cast<std::size_t>(next++)] = row.texts[static_cast<std::size_t>(i)];
  }
  return table;
}

// Valid because records are filled in index order, so the last record ends the used pool. The
// stand-alone rows add 33 entries and each set adds 2×13 + 2×3 + 2×5 = 42, so the total is 33 +
// 7×42 = 327.
constexpr int poolUsed(const ProgramTable& table) {
  const auto& last = table.records.back();
  return last.first + last.count;
}

// GL program names by program index; each stays 0 until buildTableProgram or replaceProgramName
// stores one.
std::array<std::uint32_t, kProgramCount> programNames{};

std::string programLog(GLuint program) {
  GLint length = 0;
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
  // A length of 0 or 1 holds at most the terminating NUL, so there is no text to return.
  if (length <= 1) return {};
  std::string log(static_cast<std::size_t>(length), '\0');
  // The reported length counts the terminating NUL; the loop below drops it along with any
  // trailing newlines.
  glGetProgramInfoLog(program, length, nullptr, log.data());
  while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
  return log;
}

// Reads the link status and log of a created program. Name 0 means creation failed, so linked
// stays false and a fixed message replaces the log. compileSeconds spans from start to now, so it
// includes whatever the caller did after start.
ProgramBuildResult inspectBuild(GLuint name, std::chrono::steady_clock::time_point start) {
  ProgramBuildResult result;
  GLint linked = 0;
  if (name != 0) glGetProgramiv(name, GL_LINK_STATUS, &linked);
  result.linked = linked != 0;
  result.log = name != 0 ? programLog(name) : "the GL returned no program";
  result.compileSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

}  // namespace

// Evaluated at compile time so the static_assert below can check the pool fill; kProgramTable is
// the const copy that the header exports.
constexpr ProgramTable kProgramTableValue = makeProgramTable();
static_assert(poolUsed(kProgramTableValue) == kProgramPoolSize, "the program rows fill the pool exactly");
const ProgramTable kProgramTable = kProgramTableValue;

// No bounds check: program must be in 0 to kProgramCount - 1.
std::span<const TextId> programTexts(int program) {
  const auto& record = kProgramTable.records[static_cast<std::size_t>(program)];
  return {kProgramTable.pool.data() + record.first, static_cast<std::size_t>(record.count)};
}

// Joins the fragments with no separator, the same text that the uninstrumented build passes to the
// GL as separate strings.
std::string assembleProgramSource(int program) {
  std::string source;
  for (TextId id : programTexts(program)) source += textOf(id);
  return source;
}

// Sums strlen over the fragments, which equals assembleProgramSource(program).size() without
// building the string.
std::size_t programSourceLength(int program) {
  std::size_t length = 0;
  for (TextId id : programTexts(program)) length += std::strlen(textOf(id));
  return length;
}

ProgramBuildResult compileFragmentProgram(const char* source, std::uint32_t& name) {
  const auto start = std::chrono::steady_clock::now();
  // name is written even when creation fails, in which case it is 0.
  name = glCreateShaderProgramv(GL_FRAGMENT_SHADER, 1, &source);
  return inspectBuild(name, start);
}

// Matches only the main and reflection indexes of the seven scene sets, 14 programs in all.
bool isMarchingProgram(int program) {
  for (const auto& set : {program::kSetA, program::kSetB, program::kSetC, program::kSetD, program::kSetE,
                          program::kSetF, program::kSetG}) {
    if (program == set.main || program == set.reflection) return true;
  }
  return false;
}

ProgramBuildResult buildTableProgram(int program, const SceneInstrumentation& instrumentation) {
  // Instrumentation applies only when at least one string is non-empty and the program
  // ray-marches. If one string of the pair is empty, it is still passed but adds nothing to the
  // source.
  const bool instrumented =
      (!instrumentation.afterHeader.empty() || !instrumentation.atEnd.empty()) && isMarchingProgram(program);
  std::vector<const char*> strings;
  const auto texts = programTexts(program);
  // Marching rows start with kHeader (see sceneRow), so the splice after index 0 lands directly
  // after the header.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    strings.push_back(textOf(texts[i]));
    // The header carries the #version line, which must stay first.
    if (i == 0 && instrumented) strings.push_back(instrumentation.afterHeader.c_str());
  }
  if (instrumented) strings.push_back(instrumentation.atEnd.c_str());
  const auto start = std::chrono::steady_clock::now();
  // The GL compiles the strings as one source, in array order.
  GLuint name = glCreateShaderProgramv(GL_FRAGMENT_SHADER, static_cast<GLsizei>(strings.size()), strings.data());
  // The name is stored before the link check, so a program that failed to link is still put in
  // place and returned by programName.
  programNames[static_cast<std::size_t>(program)] = name;
  // The generator's stages count as part of building it (no step of the bar of their own).
  if (program == program::kLensDirt) buildLensDirtStages();
  // start was taken before both the GL call and the lens-dirt stages, so compileSeconds covers
  // both.
  ProgramBuildResult result = inspectBuild(name, start);
  result.program = program;
  return result;
}

std::vector<ProgramBuildResult> buildPrograms(const std::function<void()>& afterEach,
                                              const SceneInstrumentation& instrumentation) {
  std::vector<ProgramBuildResult> results;
  results.reserve(kProgramCount);
  // Builds in index order. afterEach runs after every program, linked or not, and an empty
  // function is skipped.
  for (int p = 0; p < kProgramCount; ++p) {
    results.push_back(buildTableProgram(p, instrumentation));
    if (afterEach) afterEach();
  }
  return results;
}

std::uint32_t programName(int program) { return programNames[static_cast<std::size_t>(program)]; }

// std::exchange stores the new name and returns the old one, which the caller deletes.
std::uint32_t replaceProgramName(int program, std::uint32_t name) {
  return std::exchange(programNames[static_cast<std::size_t>(program)], name);
}

}  // namespace render
