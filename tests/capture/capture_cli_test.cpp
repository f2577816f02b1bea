// The capture tool as a user runs it: clear failures on bad input, and a short video
// whose streams ffprobe confirms.
#include <gtest/gtest.h>

#include "tests/support/command.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using testsupport::CommandResult;
CommandResult run(const std::string& command) { return testsupport::runCommand(command); }

const std::string kTool = ROADSHOW_CAPTURE;

TEST(CaptureCommandLine, RejectsBadInputWithAClearMessage) {
  struct Case {
    const char* arguments;
    const char* message;
  };
  const Case cases[] = {
      {"--size 12x7 --beats 1 --out /tmp/rs-cli", "--size must be WxH"},
      {"--size banana --beats 1 --out /tmp/rs-cli", "--size must be WxH"},
      {"--beats 1,x --out /tmp/rs-cli", "beat 'x' is not a number"},
      {"--beats 556 --out /tmp/rs-cli", "beat '556' is not a number from 0"},
      {"--beats -3 --out /tmp/rs-cli", "is not a number from 0"},
      {"--sections 38 --out /tmp/rs-cli", "section '38'"},
      {"--beats 3", "need --out"},
      {"--beats 3 --out /proc/no-such-place", "cannot write to folder"},
      {"--fps 0 --beats 3 --out /tmp/rs-cli", "--fps must be"},
      {"--video /tmp/rs-cli/v.mp4 --from 10 --to 5", "--from and --to"},
      {"", "nothing to do"},
  };
  for (const auto& c : cases) {
    const CommandResult r = run(kTool + " " + c.arguments);
    EXPECT_NE(r.exitCode, 0) << c.arguments;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.arguments << "\n" << r.output;
  }
}

// A folder of its own, emptied and removed afterwards; lists what was left in it.
struct ScratchFolder {
  std::filesystem::path path;
  // Named per process: other runs of the suite may share the machine's temporary folder.
  explicit ScratchFolder(const char* name)
      : path(std::filesystem::temp_directory_path() / (name + std::string("-") + std::to_string(getpid()))) {
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~ScratchFolder() { std::filesystem::remove_all(path); }
  std::string leftovers() const {
    std::string names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) names += entry.path().filename().string() + " ";
    return names;
  }
};

TEST(CaptureCommandLine, DumpsEveryProgramWithoutAContext) {
  ScratchFolder scratch("rs-programs");
  const std::filesystem::path folder = scratch.path / "programs";
  const CommandResult r = run(kTool + " --dump-programs " + folder.string());
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(std::filesystem::exists(folder / "program-00.frag"));
  EXPECT_TRUE(std::filesystem::exists(folder / "program-54.frag"));
  EXPECT_TRUE(std::filesystem::exists(folder / "loader.frag"));
}

TEST(CaptureVideo, ShortStretchHasTheRightFramesDurationAndSound) {
  ScratchFolder folder("rs-capture-test");
  const std::filesystem::path video = folder.path / "show.mp4";
  // Beats 0 to 2 at 15 frames per second: 2 / (124 / 60) s = 0.9677 s, so frames 0 to 14.
  const CommandResult capture = run(kTool + " --video " + video.string() + " --from 0 --to 2 --size 128x72 --fps 15");
  ASSERT_EQ(capture.exitCode, 0) << capture.output;
  const CommandResult probe = run("ffprobe -v error -count_frames -show_entries stream=codec_type,nb_read_frames,duration "
                        "-of csv=p=0 " + video.string());
  ASSERT_EQ(probe.exitCode, 0) << probe.output;
  EXPECT_NE(probe.output.find("video,1.000000,15"), std::string::npos) << probe.output;
  EXPECT_NE(probe.output.find("audio,"), std::string::npos) << probe.output;
  EXPECT_EQ(folder.leftovers(), "show.mp4 ") << "only the video is left";
}

// A video that cannot be written is refused before the engine starts or the soundtrack
// is rendered, and leaves nothing behind.
TEST(CaptureVideo, UnwritableOutputIsRefusedBeforeAnyWork) {
  ScratchFolder folder("rs-video-refused");
  struct Case {
    std::string output;
    const char* message;
  };
  const Case cases[] = {
      {"/proc/no-such-place/v.mp4", "cannot write the video into folder"},
      {folder.path.string(), "is a folder"},
      {(folder.path / "v.not-a-format").string(), "ffmpeg cannot write"},
  };
  for (const auto& c : cases) {
    const CommandResult r = run(kTool + " --video " + c.output + " --from 0 --to 2 --size 128x72 --fps 15");
    EXPECT_EQ(r.exitCode, 1) << c.output << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.output << "\n" << r.output;
    EXPECT_EQ(r.output.find("rendering the soundtrack"), std::string::npos) << c.output << "\n" << r.output;
    EXPECT_EQ(folder.leftovers(), "") << c.output;
  }
}

// ffmpeg that gives up in the middle: its message and exit code are passed on, the tool
// does not die of a broken pipe, and no partial video or temporary file is left.
TEST(CaptureVideo, FfmpegExitingEarlyIsReportedAndLeavesNothing) {
  ScratchFolder bin("rs-fake-ffmpeg");
  {
    std::ofstream script(bin.path / "ffmpeg");
    script << "#!/bin/sh\n"
              "case \"$*\" in *.check.*) exit 0 ;; esac\n"
              "head -c 1000 >/dev/null\n"
              "echo 'fake ffmpeg: giving up' >&2\n"
              "exit 3\n";
  }
  std::filesystem::permissions(bin.path / "ffmpeg", std::filesystem::perms::owner_all);
  ScratchFolder out("rs-video-early-exit");
  const CommandResult r = run("PATH=" + bin.path.string() + ":$PATH " + kTool + " --video " +
                              (out.path / "v.mp4").string() + " --from 0 --to 2 --size 128x72 --fps 15");
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("fake ffmpeg: giving up"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("exit code 3"), std::string::npos) << r.output;
  EXPECT_EQ(out.leftovers(), "");
}

}  // namespace
