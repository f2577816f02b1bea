// The frame benchmark: its figures survive the trip through a child's output, and the
// tool measures, compares and refuses bad input as a user runs it (tiny images, so the
// suite stays quick).
#include <gtest/gtest.h>

#include <string>

#include "bench/frame/metrics.h"
#include "tests/support/command.h"

namespace {

using testsupport::runCommand;

// Each command-line test runs this binary as a child, with its arguments appended after a space.
const std::string kTool = FRAME_BENCH;

TEST(FrameBenchMetrics, LinesRoundTripAndOtherLinesAreNotFigures) {
  // The tolerance grows with the value, 1e-5 * (1 + value): 98765.4 may come back within about
  // 0.99, and 0.0 within 1e-5.
  for (const double value : {0.0, 0.012345, 12.5, 98765.4}) {
    const auto parsed = bench::parseMetricLine(bench::metricLine("beat.344.main_ms", value));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->first, "beat.344.main_ms");
    EXPECT_NEAR(parsed->second, value, 1e-5 * (1.0 + value));
  }
  // These are rejected: empty lines, missing or extra fields, a value that is not a number or is
  // nan, prose, and leading spaces.
  for (const char* line : {"", "metric", "metric  1", "metric name", "metric name x", "metric name 1 2",
                           "metric name nan", "start-up at 640x360 (seconds):", "  metric a 1"}) {
    EXPECT_FALSE(bench::parseMetricLine(line)) << line;
  }
}

// An empty list gives 0. An odd count takes the middle of the sorted values ({1, 3, 5} gives 3).
// An even count averages the two middle ones: {1, 3, 4, 100} gives (3 + 4) / 2 = 3.5.
TEST(FrameBenchMetrics, MedianOfOddAndEvenCounts) {
  EXPECT_EQ(bench::median({}), 0.0);
  EXPECT_EQ(bench::median({3.0}), 3.0);
  EXPECT_EQ(bench::median({5.0, 1.0, 3.0}), 3.0);
  EXPECT_EQ(bench::median({4.0, 1.0, 3.0, 100.0}), 3.5);
}

TEST(FrameBenchCommandLine, RejectsBadInputWithAClearMessage) {
  struct Case {
    const char* arguments;
    const char* message;
  };
  // Each message only has to appear somewhere in the output, so the tool's wording may grow around
  // it.
  const Case cases[] = {
      {"--size 12x7", "--size must be WxH"},
      {"--beats 1,x", "--beats must be"},
      {"--beats 556", "--beats must be"},
      {"--cold", "need --vs"},
      {"--runs 2", "need --vs"},
      {"--vs /bin/true --cold --warm", "exclude each other"},
  };
  for (const auto& c : cases) {
    const auto r = runCommand(kTool + " " + c.arguments);
    EXPECT_NE(r.exitCode, 0) << c.arguments;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.arguments << "\n" << r.output;
  }
}

// A 96x64 image and one repeat keep the run short, and the names of the pass metrics are still
// checked.
TEST(FrameBenchCommandLine, TimesEveryPassOfABeatAgainstTheReference) {
  const auto r = runCommand(kTool + " --size 96x64 --beats 120 --repeat 1 --machine --cpu-time");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  for (const char* expected : {"start to first frame", "reference pass (150-step sphere march at 96x64)", "processor time",
                               "metric startup.gen.lens_dirt_s ", "metric reference_ms ", "metric beat.120.main_ms ",
                               "metric beat.120.post_chain_ms ", "metric beat.120.pass.51_ms ",
                               "metric beat.120.pass.56_ms "}) {
    EXPECT_NE(r.output.find(expected), std::string::npos) << expected << "\n" << r.output;
  }
}

TEST(FrameBenchCommandLine, ComparesTwoBuildsRunInTurn) {
  // The tool itself stands in as the old build, so both turns run the same binary and must
  // succeed.
  const auto r = runCommand(kTool + " --size 64x64 --startup-only --vs " + kTool + " --runs 1");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("run 1 of 1: new build"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("run 1 of 1: old build"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("startup.total_s"), std::string::npos) << r.output;

  // /bin/false exits nonzero at once, so the comparison must fail and name the failing build.
  const auto broken = runCommand(kTool + " --size 64x64 --startup-only --vs /bin/false --runs 1");
  EXPECT_NE(broken.exitCode, 0) << broken.output;
  EXPECT_NE(broken.output.find("/bin/false failed"), std::string::npos) << broken.output;
}

}  // namespace
