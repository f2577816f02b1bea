// Note names shared by the song and the patch.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "tools/common/note_name.h"

namespace {

struct NoteCase {
  std::string_view name;
  std::optional<int> number;
};

constexpr NoteCase kNotes[] = {
    {"C4", 60},   {"A4", 69},    {"c4", 60},   {"C#4", 61},  {"Cs4", 61},  {"Db4", 61},
    {"B3", 59},   {"Cb4", 59},   {"E#4", 65},  {"C-1", 0},   {"G9", 127},  {"C+4", 60},
    {"Cb-1", -1}, {"A9", 129},   {"C04", 60},
    // Not note names.
    {"", std::nullopt},    {"C", std::nullopt},    {"H4", std::nullopt},  {"C#", std::nullopt},
    {"C-", std::nullopt},  {"C--1", std::nullopt}, {"C+-1", std::nullopt}, {"C4x", std::nullopt},
    {"C 4", std::nullopt}, {"Cbb4", std::nullopt}, {"C99999999999", std::nullopt},
    // Octaves whose note number would overflow an int.
    {"C2147483647", std::nullopt}, {"B-2147483647", std::nullopt}, {"G100", std::nullopt},
};

TEST(NoteNames, NumberFromLetterAccidentalAndOctave) {
  for (const NoteCase& c : kNotes) EXPECT_EQ(toolcommon::noteNumber(c.name), c.number) << "'" << c.name << "'";
}

}  // namespace
