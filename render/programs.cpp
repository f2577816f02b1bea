#include "render/programs.h"

#include <epoxy/gl.h>

#include <chrono>
#include <utility>

namespace render {
namespace {

struct StandAloneProgram {
  int program;
  std::array<TextId, 4> texts;
  int count;
};

// Programs that are not part of a scene set.
constexpr std::array<StandAloneProgram, 13> kStandAlone = {{
    {0, {0, 1, 2, 3}, 4},   // tiling noise
    {1, {0, 1, 2, 4}, 4},   // lens-dirt pattern
    {2, {0, 1, 2, 5}, 4},   // star and nebula sky
    {3, {6}, 1},            // stroke-font atlas
    {4, {0, 1, 2, 7}, 4},   // noise with tile mask
    {5, {0, 1, 2, 8}, 4},   // random lit cells
    {6, {0, 1, 2, 9}, 4},   // ground detail
    {10, {22}, 1},          // separable blur
    {13, {28}, 1},          // edge antialiasing
    {14, {29, 30}, 2},      // depth of field, first pass
    {15, {29, 31}, 2},      // depth of field, second pass
    {16, {32}, 1},          // down-sampling
    {17, {33}, 1},          // bloom and lens-dirt composite
}};

struct SceneSet {
  std::array<int, 6> programs;  // in role order
  TextId config;
  std::array<TextId, 4> scene;
  TextId lighting;
  TextId overlay;
};

constexpr std::array<SceneSet, 7> kSceneSets = {{
    {{7, 8, 9, 11, 12, 18}, 10, {12, 13, 14, 15}, 17, 27},        // A planet and mirror ball
    {{19, 20, 21, 22, 23, 24}, 57, {58, 59, 60, 61}, 62, 63},     // B cannon and terrain
    {{25, 26, 27, 28, 29, 30}, 82, {83, 13, 84, 15}, 85, 27},     // C warped road
    {{31, 32, 33, 34, 35, 36}, 87, {83, 13, 88, 15}, 89, 27},     // D road with cars
    {{37, 38, 39, 40, 41, 42}, 90, {91, 13, 88, 15}, 89, 27},     // E car in box
    {{43, 44, 45, 46, 47, 48}, 95, {96, 13, 97, 98}, 99, 100},    // F sign, satellite and sky
    {{49, 50, 51, 52, 53, 54}, 107, {108, 109, 110, 111}, 112, 113},  // G tower and city
}};

constexpr int kSceneMain = 19, kSceneReflection = 20, kReflectionUpsample = 21, kReflectionAdd = 26,
              kGrading = 35;

struct Row {
  std::array<TextId, 13> texts{};
  int count = 0;
  constexpr void add(TextId id) { texts[static_cast<std::size_t>(count++)] = id; }
};

constexpr Row sceneRow(const SceneSet& set, int role) {
  Row row;
  if (role <= 1) {
    for (TextId id : {TextId{0}, set.config, TextId{1}, TextId{2}, TextId{11}}) row.add(id);
    for (TextId id : set.scene) row.add(id);
    for (TextId id : {TextId{16}, set.lighting, TextId{18}}) row.add(id);
    row.add(role == 0 ? kSceneMain : kSceneReflection);
  } else if (role <= 3) {
    // The configuration follows the header so its macros reach every later fragment.
    for (TextId id : {TextId{0}, set.config, role == 2 ? kReflectionUpsample : kReflectionAdd}) row.add(id);
  } else {
    // Overlay and grading take the configuration after the libraries.
    for (TextId id : {TextId{0}, TextId{1}, TextId{2}, set.config, role == 4 ? set.overlay : kGrading}) row.add(id);
  }
  return row;
}

constexpr std::array<Row, kProgramCount> makeRows() {
  std::array<Row, kProgramCount> rows{};
  for (const auto& program : kStandAlone) {
    for (int i = 0; i < program.count; ++i) rows[static_cast<std::size_t>(program.program)].add(program.texts[static_cast<std::size_t>(i)]);
  }
  for (const auto& set : kSceneSets) {
    for (int role = 0; role < 6; ++role) rows[static_cast<std::size_t>(set.programs[static_cast<std::size_t>(role)])] = sceneRow(set, role);
  }
  return rows;
}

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

constexpr int poolUsed(const ProgramTable& table) {
  const auto& last = table.records.back();
  return last.first + last.count;
}

std::array<std::uint32_t, kProgramCount> programNames{};

std::string programLog(GLuint program) {
  GLint length = 0;
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
  if (length <= 1) return {};
  std::string log(static_cast<std::size_t>(length), '\0');
  glGetProgramInfoLog(program, length, nullptr, log.data());
  while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
  return log;
}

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

constexpr ProgramTable kProgramTableValue = makeProgramTable();
static_assert(poolUsed(kProgramTableValue) == kProgramPoolSize, "the program rows fill the pool exactly");
const ProgramTable kProgramTable = kProgramTableValue;

std::span<const TextId> programTexts(int program) {
  const auto& record = kProgramTable.records[static_cast<std::size_t>(program)];
  return {kProgramTable.pool.data() + record.first, static_cast<std::size_t>(record.count)};
}

std::string assembleProgramSource(int program) {
  std::string source;
  for (TextId id : programTexts(program)) source += textOf(id);
  return source;
}

ProgramBuildResult compileFragmentProgram(const char* source, std::uint32_t& name) {
  const auto start = std::chrono::steady_clock::now();
  name = glCreateShaderProgramv(GL_FRAGMENT_SHADER, 1, &source);
  return inspectBuild(name, start);
}

std::vector<ProgramBuildResult> buildPrograms(const std::function<void()>& afterEach) {
  std::vector<ProgramBuildResult> results;
  results.reserve(kProgramCount);
  for (int p = 0; p < kProgramCount; ++p) {
    std::array<const char*, 13> strings{};
    const auto texts = programTexts(p);
    for (std::size_t i = 0; i < texts.size(); ++i) strings[i] = textOf(texts[i]);
    const auto start = std::chrono::steady_clock::now();
    GLuint name = glCreateShaderProgramv(GL_FRAGMENT_SHADER, static_cast<GLsizei>(texts.size()), strings.data());
    programNames[static_cast<std::size_t>(p)] = name;
    ProgramBuildResult result = inspectBuild(name, start);
    result.program = p;
    results.push_back(std::move(result));
    if (afterEach) afterEach();
  }
  return results;
}

std::uint32_t programName(int program) { return programNames[static_cast<std::size_t>(program)]; }

std::uint32_t replaceProgramName(int program, std::uint32_t name) {
  return std::exchange(programNames[static_cast<std::size_t>(program)], name);
}

}  // namespace render
