// roadshow-song from the command line: bad times are refused with a message, a stretch
// and the stems are written with the lengths asked for.
#include <gtest/gtest.h>

#include "tests/support/command.h"
#include <sndfile.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// The tool is looked up beside the running test binary, found through the /proc/self/exe link.
fs::path songTool() { return fs::read_symlink("/proc/self/exe").parent_path() / "roadshow-song"; }

using ToolRun = testsupport::CommandResult;
// Arguments are joined after a single space and passed on as one command string.
ToolRun runTool(const std::string& arguments) { return testsupport::runCommand(songTool().string() + " " + arguments); }

// Returns -1 when the file cannot be opened, so a missing output fails the frame-count comparisons
// instead of crashing.
sf_count_t framesIn(const fs::path& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return -1;
  sf_close(file);
  return info.frames;
}

class SongTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps concurrent test processes out of each other's files;
    // TearDown deletes the whole directory.
    directory_ = fs::temp_directory_path() / ("song-tool-" + std::to_string(getpid()));
    fs::create_directories(directory_);
  }
  void TearDown() override { fs::remove_all(directory_); }
  fs::path directory_;
};

TEST_F(SongTool, RefusesTimesThatAreNotTimes) {
  const fs::path out = directory_ / "never.wav";
  struct Case {
    const char* arguments;
    const char* message;
  };
  // Each case names a substring the error output must contain; "--seconds -1" only needs the
  // option named.
  for (const Case c : {Case{"--seconds nan", "--seconds nan"}, Case{"--seconds inf", "--seconds inf"},
                       Case{"--seconds -1", "--seconds"}, Case{"--from nan --to 2", "--from nan"},
                       Case{"--from 3 --to 2", "--to must come after --from"},
                       Case{"--seconds 2 --to 3", "excludes"}}) {
    const ToolRun run = runTool(out.string() + " --no-bank " + c.arguments);
    EXPECT_NE(run.exitCode, 0) << c.arguments;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.arguments << ": " << run.output;
  }
  // An empty argument list must fail as well.
  EXPECT_NE(runTool("").exitCode, 0) << "nothing to do";
}

TEST_F(SongTool, WritesOnlyTheStretchAskedForAndOneStemPerChannel) {
  const fs::path out = directory_ / "stretch.wav";
  const fs::path stems = directory_ / "stems";
  const ToolRun run = runTool(out.string() + " --no-bank --from 1 --to 1.5 --stems " + stems.string());
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // The stretch from 1 to 1.5 seconds is 0.5 s, and 0.5 × 44100 = 22050 frames.
  EXPECT_EQ(framesIn(out), 22050);
  // One stem per channel, channel-00.wav to channel-15.wav, each as long as the mix.
  for (int channel = 0; channel < 16; ++channel) {
    char name[32];
    std::snprintf(name, sizeof name, "channel-%02d.wav", channel);
    EXPECT_EQ(framesIn(stems / name), 22050) << name;
  }
}

TEST_F(SongTool, ReportsTheMixFigures) {
  // No output path is given; only the printed report is checked.
  const ToolRun run = runTool("--no-bank --seconds 4 --report");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  for (const char* figure : {"integrated loudness", "loudness range", "true peak", "DC offset",
                             "energy below 20 Hz", "section 0 "})
    EXPECT_NE(run.output.find(figure), std::string::npos) << figure << " in\n" << run.output;
}

}  // namespace
