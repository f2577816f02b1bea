// Every build-time compiler, run as the build runs it, on a shipped source with one
// bad value put in: it must exit with status 1 (no crash, no hang) within a bound,
// name the value at its own line as "file:line: error:", and write no output.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// One compiler: its shipped source and the command line for a source and an output.
struct Compiler {
  const char* name;
  const char* source;  // under the source folder
  std::string (*command)(const fs::path& source, const fs::path& output);
};

const fs::path kRoot = ROADSHOW_SOURCE_DIR;

const Compiler kTimeline = {"timeline", "content/timeline.txt", [](const fs::path& source, const fs::path& output) {
  return std::string(TIMELINE_COMPILER) + " '" + source.string() + "' '" + (kRoot / "shaders/texts.txt").string() +
         "' '" + output.string() + "'";
}};
const Compiler kSong = {"song", "content/song.txt", [](const fs::path& source, const fs::path& output) {
  return std::string(SONG_COMPILER) + " '" + source.string() + "' '" + output.string() + "'";
}};
const Compiler kFont = {"font", "content/font/glyphs.txt", [](const fs::path& source, const fs::path& output) {
  return std::string(FONT_COMPILER) + " --glyphs '" + source.string() + "' --layout '" +
         (kRoot / "content/font/layout.txt").string() + "' --template '" +
         (kRoot / "shaders/gen/font-atlas.glsl").string() + "' --output '" + output.string() + "'";
}};

struct BadSource {
  const char* what;
  const Compiler* compiler;
  std::string from;      // the first occurrence of this, at the start of a line, in the shipped source ...
  std::string to;        // ... is replaced by this
  std::string mentions;  // what the message must name
  int lineInTo = 0;      // the line of `to` that holds the bad value, from 0
};

void PrintTo(const BadSource& c, std::ostream* out) { *out << c.what; }

std::string millionPointStroke() {
  std::string line = " ";
  for (int i = 0; i < 1'000'000; ++i) line += " 2,1";
  return line + "\n";
}

const std::vector<BadSource>& badSources() {
  static const std::vector<BadSource> cases = {
      {"section number wrapping to 0 in 32 bits", &kTimeline, "section 0  beats 0 32  list 1",
       "section 4294967296 beats 0 32 list 1", "4294967296"},
      {"pass list wrapping to 1 in 32 bits", &kTimeline, "section 1  beats 32 64  list 1",
       "section 1 beats 32 64 list 4294967297", "4294967297"},
      {"key value past float", &kTimeline, "uFovBias               (0, 0, 0.40039062, 0)", "uFovBias (0, 0, 1e39, 0)",
       "'1e39'"},
      {"NaN key time", &kTimeline, "uFovBias               (0, 0, 0.40039062, 0)", "uFovBias (0, nan, 1, 0)",
       "'nan'"},
      {"infinite end beat", &kTimeline, "section 1  beats 32 64  list 1", "section 1 beats 32 inf list 1", "'inf'"},
      {"tempo NaN", &kSong, "tempo 124", "tempo nan", "'nan'"},
      {"tempo infinite", &kSong, "tempo 124", "tempo inf", "'inf'"},
      {"swing NaN", &kSong, "pattern hats_eighths", "pattern hats_eighths channel=hats grid=16 swing=nan vel=90 #",
       "swing 'nan'"},
      {"bar range to 2^31 - 1", &kSong, "section intro 1..16", "section intro 1..2147483647", "1..2147483647"},
      {"arrangement far past the song's end", &kSong, "section intro 1..16\n  fall @1 once",
       "section intro 1..65536\n  fall @65536 once", "bar 65536", 1},
      {"frames 2^32 - 1", &kSong, "frames 11910546", "frames 4294967295", "'4294967295'"},
      {"frames 2^31", &kSong, "frames 11910546", "frames 2147483648", "'2147483648'"},
      {"a stroke of a million points", &kFont, "  2,1 8,15 14,1\n", millionPointStroke(), "1000000 points"},
      {"a point past int", &kFont, "  2,1 8,15 14,1\n", "  2,1 99999999999,15\n", "99999999999,15"},
  };
  return cases;
}

class CompilerOnBadSource : public testing::TestWithParam<BadSource> {};

TEST_P(CompilerOnBadSource, ExitsWithTheLineAndTheValueAndWritesNothing) {
  const BadSource& c = GetParam();
  std::string text = readText(kRoot / c.compiler->source);
  const auto at = text.find(c.from);
  ASSERT_NE(at, std::string::npos) << c.from;
  ASSERT_TRUE(at == 0 || text[at - 1] == '\n') << c.from;
  text.replace(at, c.from.size(), c.to);
  const int line =
      1 + c.lineInTo + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));

  const fs::path dir = fs::path(testing::TempDir()) / ("bad-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path source = dir / "bad.txt", output = dir / "out", messages = dir / "messages";
  fs::remove(output);
  writeText(source, text);
  // A hang shows as status 124 from timeout, a crash as a signal or 128 + signal.
  const int status = std::system(("timeout 60 " + c.compiler->command(source, output) + " 2>'" +
                                  messages.string() + "' >/dev/null").c_str());
  const std::string said = readText(messages);
  ASSERT_TRUE(WIFEXITED(status)) << said;
  EXPECT_EQ(1, WEXITSTATUS(status)) << said;
  const std::string where = source.string() + ":" + std::to_string(line) + ": error: ";
  EXPECT_EQ(0u, said.rfind(where, 0)) << "expected " << where << "\n" << said.substr(0, 400);
  const std::string firstLine = said.substr(0, said.find('\n'));
  EXPECT_NE(std::string::npos, firstLine.find(c.mentions)) << firstLine.substr(0, 400);
  EXPECT_FALSE(fs::exists(output));
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Cases, CompilerOnBadSource, testing::ValuesIn(badSources()),
                         [](const testing::TestParamInfo<BadSource>& info) {
                           std::string name = std::string(info.param.compiler->name) + "_" + info.param.what;
                           std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
                           return name;
                         });

}  // namespace
