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

// The temporary stream is flushed and closed at the end of this statement, so the file is complete
// before the compiler is started.
void writeText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// One compiler: its shipped source and the command line for a source and an output.
struct Compiler {
  const char* name;
  const char* source;  // under the source folder
  // Builds the shell command for one run, with each path wrapped in single quotes so that spaces
  // in the temporary folder survive the shell.
  std::string (*command)(const fs::path& source, const fs::path& output);
};

// ROADSHOW_SOURCE_DIR comes from the build; shipped sources and helper files are read from under
// it.
const fs::path kRoot = ROADSHOW_SOURCE_DIR;

// Only the timeline source is swapped for the bad copy; texts.txt is still taken from the source
// tree, so any error must come from the changed line.
const Compiler kTimeline = {"timeline", "content/timeline.txt", [](const fs::path& source, const fs::path& output) {
  return std::string(TIMELINE_COMPILER) + " '" + source.string() + "' '" + (kRoot / "shaders/texts.txt").string() +
         "' '" + output.string() + "'";
}};
const Compiler kSong = {"song", "content/song.txt", [](const fs::path& source, const fs::path& output) {
  return std::string(SONG_COMPILER) + " '" + source.string() + "' '" + output.string() + "'";
}};
// Layout and template stay the shipped files; only the glyphs file carries the bad value.
const Compiler kFont = {"font", "content/font/glyphs.txt", [](const fs::path& source, const fs::path& output) {
  return std::string(FONT_COMPILER) + " --glyphs '" + source.string() + "' --layout '" +
         (kRoot / "content/font/layout.txt").string() + "' --template '" +
         (kRoot / "shaders/gen/font-atlas.glsl").string() + "' --output '" + output.string() + "'";
}};

const Compiler kPatch = {"patch", "content/patch.txt", [](const fs::path& source, const fs::path& output) {
  return std::string(PATCH_COMPILER) + " '" + source.string() + "' '" + output.string() + "'";
}};

// One bad input: a shipped line is swapped for `to`, which may hold several lines joined by
// newlines.
struct BadSource {
  const char* what;
  const Compiler* compiler;
  std::string line;      // the first line of the shipped source that starts with this ...
  std::string to;        // ... is replaced by this (without its newline)
  std::string mentions;  // what the message must name
  int lineInTo = 0;      // the line of `to` that holds the bad value, from 0
};

// Lets gtest print a failing case by its description instead of dumping the struct's bytes.
void PrintTo(const BadSource& c, std::ostream* out) { *out << c.what; }

// One line holding 20,000 nested Sum( calls around a 1, to check that the compiler reports the
// nesting depth instead of overflowing its stack.
std::string deeplyNestedSums() {
  std::string line = "shared deep = ";
  for (int i = 0; i < 20'000; ++i) line += "Sum(";
  line += "1";
  for (int i = 0; i < 20'000; ++i) line += ")";
  return line;
}

// The leading space plus " 2,1" gives a line that starts with two spaces, so it takes the place of
// the first stroke line matched by the case's "  " prefix.
std::string millionPointStroke() {
  std::string line = " ";
  for (int i = 0; i < 1'000'000; ++i) line += " 2,1";
  return line;
}

// The lines replaced are found by their kind, so the content may change around them.
const std::vector<BadSource>& badSources() {
  // Static, so the megabyte-long stroke and the nested sum are built once for all instantiations.
  static const std::vector<BadSource> cases = {
      {"section number wrapping to 0 in 32 bits", &kTimeline, "section 0 ", "section 4294967296 beats 0 32 list 1",
       "4294967296"},
      {"pass list wrapping to 1 in 32 bits", &kTimeline, "section 1 ", "section 1 beats 32 64 list 4294967297",
       "4294967297"},
      {"infinite end beat", &kTimeline, "section 1 ", "section 1 beats 32 inf list 1", "'inf'"},
      {"key value past float", &kTimeline, "uFovBias ", "uFovBias (0, 0, 1e39, 0)", "'1e39'"},
      {"NaN key time", &kTimeline, "uFovBias ", "uFovBias (0, nan, 1, 0)", "'nan'"},
      {"tempo NaN", &kSong, "tempo ", "tempo nan", "'nan'"},
      {"tempo infinite", &kSong, "tempo ", "tempo inf", "'inf'"},
      {"frames 2^32 - 1", &kSong, "frames ", "frames 4294967295", "'4294967295'"},
      {"frames 2^31", &kSong, "frames ", "frames 2147483648", "'2147483648'"},
      {"swing NaN", &kSong, "pattern ", "pattern swung channel=0 swing=nan", "swing 'nan'"},
      {"bar range to 2^31 - 1", &kSong, "section ", "section intro 1..2147483647", "1..2147483647"},
      {"arrangement far past the song's end", &kSong, "section ", "section far 1..65536\n  far @65536 once",
       "bar 65536", 1},
      {"hex literal past 64 bits", &kPatch, "const octave", "const octave = 0xFFFFFFFFFFFFFFFFFFFFFFFF",
       "'0xFFFFFFFFFFFFFFFFFFFFFFFF' does not fit"},
      {"constant past float", &kPatch, "const octave", "const octave = 1e39", "'1e39'"},
      {"constant past double", &kPatch, "const octave", "const octave = 1e999", "'1e999'"},
      {"fraction dividing by a denormal", &kPatch, "const octave", "const octave = 1/1e-320", "'1/1e-320'"},
      {"a flag given a value", &kPatch, "voice kick.amp", "voice kick.amp = Envelope(0.03, 0.34, 0, 0.1, VoiceVelocity(1)) {exp=1}",
       "'exp' takes no value"},
      {"20,000 nested nodes", &kPatch, "const octave", deeplyNestedSums(), "nested deeper than"},
      {"a stroke of a million points", &kFont, "  ", millionPointStroke(), "1000000 points"},
      {"a point past int", &kFont, "  ", "  2,1 99999999999,15", "99999999999,15"},
  };
  return cases;
}

class CompilerOnBadSource : public testing::TestWithParam<BadSource> {};

TEST_P(CompilerOnBadSource, ExitsWithTheLineAndTheValueAndWritesNothing) {
  const BadSource& c = GetParam();
  std::string text = readText(kRoot / c.compiler->source);
  // Finds the start of the first line that begins with c.line, either at the very start of the
  // text or just after a newline.
  const auto at = text.rfind(c.line, 0) == 0 ? 0 : text.find("\n" + c.line) + 1;
  // A failed find gives npos, and npos + 1 wraps to the value compared here.
  ASSERT_NE(at, std::string::npos + 1) << "no line starts with '" << c.line << "'";
  // Replaces the old line up to, but not including, its newline, so the lines after it keep their
  // numbers.
  text.replace(at, text.find('\n', at) - at, c.to);
  const int line =
      1 + c.lineInTo + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));

  // The folder name includes the process id, so separate test processes running at once do not
  // share files.
  const fs::path dir = fs::path(testing::TempDir()) / ("bad-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path source = dir / "bad.txt", output = dir / "out", messages = dir / "messages";
  fs::remove(output);
  writeText(source, text);
  // A hang shows as status 124 from timeout, a crash as a signal or 128 + signal.
  const int status = std::system(("timeout 60 " + c.compiler->command(source, output) + " 2>'" +
                                  messages.string() + "' >/dev/null").c_str());
  // Only stderr is captured; stdout goes to /dev/null.
  const std::string said = readText(messages);
  ASSERT_TRUE(WIFEXITED(status)) << said;
  EXPECT_EQ(1, WEXITSTATUS(status)) << said;
  const std::string where = source.string() + ":" + std::to_string(line) + ": error: ";
  // An rfind at position 0 that returns 0 means the messages start with the expected "file:line:
  // error: " prefix.
  EXPECT_EQ(0u, said.rfind(where, 0)) << "expected " << where << "\n" << said.substr(0, 400);
  const std::string firstLine = said.substr(0, said.find('\n'));
  EXPECT_NE(std::string::npos, firstLine.find(c.mentions)) << firstLine.substr(0, 400);
  // Searching past the first prefix catches a second report of the same line.
  EXPECT_EQ(std::string::npos, said.find(where, where.size())) << "the bad line is reported twice:\n" << said.substr(0, 400);
  EXPECT_FALSE(fs::exists(output));
  // Reached only when no ASSERT above has returned early.
  fs::remove_all(dir);
}

// The test name joins the compiler and the description, with every non-alphanumeric character
// turned into '_'; "tempo NaN" for song becomes "song_tempo_NaN".
INSTANTIATE_TEST_SUITE_P(Cases, CompilerOnBadSource, testing::ValuesIn(badSources()),
                         [](const testing::TestParamInfo<BadSource>& info) {
                           std::string name = std::string(info.param.compiler->name) + "_" + info.param.what;
                           std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
                           return name;
                         });

}  // namespace
