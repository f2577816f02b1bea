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

struct ProgramBuildResult {
  int program = 0;
  bool linked = false;
  std::string log;
  double compileSeconds = 0.0;
};

// Compiles all programs in table order, calling afterEach once after each one (the
// loading bar advances there). Returns one result per program; the caller decides
// how loudly a failure is reported.
std::vector<ProgramBuildResult> buildPrograms(const std::function<void()>& afterEach);

// GL program name of a program index (0 until built).
std::uint32_t programName(int program);

// Puts a program built elsewhere in place of program `program` (an editor's reload);
// returns the name it replaces, which the caller deletes.
std::uint32_t replaceProgramName(int program, std::uint32_t name);

// Compile one stand-alone source with the same call; used for the loader and tests.
ProgramBuildResult compileFragmentProgram(const char* source, std::uint32_t& name);

}  // namespace render
