// The program table: each of the 55 fragment-only programs is an ordered list of
// text-table fragments joined without separators and compiled as one shader.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "render/text_table.h"

namespace render {

inline constexpr int kProgramCount = 55;
inline constexpr int kProgramPoolSize = 327;

// The six programs of a scene set, in role order.
struct SceneSetPrograms {
  int main;
  int reflection;
  int reflectionUpsample;
  int reflectionAdd;
  int overlay;
  int grading;
};

// Program indexes by what they draw.
namespace program {
inline constexpr int kTilingNoise = 0;
inline constexpr int kLensDirt = 1;
inline constexpr int kSky = 2;
inline constexpr int kFontAtlas = 3;
inline constexpr int kTileMaskNoise = 4;
inline constexpr int kLitCells = 5;
inline constexpr int kGroundDetail = 6;
inline constexpr int kBlur = 10;
inline constexpr int kEdgeAntialiasing = 13;
inline constexpr int kDofFirst = 14;
inline constexpr int kDofSecond = 15;
inline constexpr int kDownsample = 16;
inline constexpr int kBloomComposite = 17;

inline constexpr SceneSetPrograms kSetA = {7, 8, 9, 11, 12, 18};  // planet and mirror ball
inline constexpr SceneSetPrograms kSetB = {19, 20, 21, 22, 23, 24};  // cannon and terrain
inline constexpr SceneSetPrograms kSetC = {25, 26, 27, 28, 29, 30};  // warped road
inline constexpr SceneSetPrograms kSetD = {31, 32, 33, 34, 35, 36};  // road with cars
inline constexpr SceneSetPrograms kSetE = {37, 38, 39, 40, 41, 42};  // car in box
inline constexpr SceneSetPrograms kSetF = {43, 44, 45, 46, 47, 48};  // sign, satellite and sky
inline constexpr SceneSetPrograms kSetG = {49, 50, 51, 52, 53, 54};  // tower and city
}  // namespace program

struct ProgramRecord {
  std::int32_t count;
  std::int32_t first;  // position of the program's first TextId in the pool
};

struct ProgramTable {
  std::array<TextId, kProgramPoolSize> pool{};
  std::array<ProgramRecord, kProgramCount> records{};
};

// The constant table, assembled at compile time from the role rules of the scene sets.
extern const ProgramTable kProgramTable;

std::span<const TextId> programTexts(int program);

// The joined source of one program, as the GL sees it.
std::string assembleProgramSource(int program);

// Its length in bytes.
std::size_t programSourceLength(int program);

struct ProgramBuildResult {
  int program = 0;
  bool linked = false;
  std::string log;
  double compileSeconds = 0.0;
};

// Extra source for instrumented builds of the scene main and reflection programs (the
// march heat map): spliced in after the common header and appended after the last
// fragment. Empty for the show, whose programs then compile from the table alone.
struct SceneInstrumentation {
  std::string afterHeader;
  std::string atEnd;
};

// Compiles all programs in table order, calling afterEach once after each one (the
// loading bar advances there). Returns one result per program; the caller decides
// how loudly a failure is reported.
std::vector<ProgramBuildResult> buildPrograms(const std::function<void()>& afterEach,
                                              const SceneInstrumentation& instrumentation = {});

// Compiles program `program` from the table on the calling thread's context and puts
// it in place (the lens-dirt generator's stages with it).
ProgramBuildResult buildTableProgram(int program, const SceneInstrumentation& instrumentation = {});

// Whether a program is a scene set's main or reflection pass (the ray-marching ones).
bool isMarchingProgram(int program);

// GL program name of a program index (0 until built).
std::uint32_t programName(int program);

// Puts a program built elsewhere in place of program `program` (an editor's reload);
// returns the name it replaces, which the caller deletes.
std::uint32_t replaceProgramName(int program, std::uint32_t name);

// Compile one stand-alone source with the same call; used for the loader and tests.
ProgramBuildResult compileFragmentProgram(const char* source, std::uint32_t& name);

}  // namespace render
