// The timeline source reader and the float-pool packer of the timeline compiler.
#include <gtest/gtest.h>

#include "float_pool.h"
#include "timeline_source.h"

namespace {

using namespace timeline_compiler;

const std::map<std::string, int> kNames = {{"uOrigin", 36}, {"uMaxBlur", 38}, {"uFovBias", 46}};

bool parse(const std::string& text, TimelineSource& out, std::vector<std::string>& errors) {
  return parseTimeline(text, "t.txt", kNames, 0, 0, out, errors);
}

TEST(TimelineSource, ReadsSectionsTracksAndKeys) {
  const std::string text =
      "# a comment\n"
      "section 0 beats 0 32 list 1   # the opening\n"
      "uOrigin.x (0, 0, -34.1875, -0.26904297) (-0.26904297, 32, -34.5, 0)\n"
      "uOrigin.y (0, 0, 33, 10)\n"
      "uOrigin.z (0, 0, -122, 0)\n"
      "uMaxBlur (0, 0, 64, 0) (-48, 16, 16, 0)\n"
      "section 1 beats 32 40 list 0\n"
      "uFovBias none\n";
  TimelineSource source;
  std::vector<std::string> errors;
  ASSERT_TRUE(parse(text, source, errors)) << (errors.empty() ? "" : errors[0]);
  ASSERT_EQ(2u, source.sections.size());
  const SectionSource& first = source.sections[0];
  EXPECT_EQ(32.0f, first.endBeat);
  EXPECT_EQ(1, first.passList);
  ASSERT_EQ(2u, first.tracks.size());
  EXPECT_EQ(36, first.tracks[0].textId);
  ASSERT_EQ(3u, first.tracks[0].components.size());
  ASSERT_EQ(2u, first.tracks[0].components[0].size());
  EXPECT_EQ(-0.26904297f, first.tracks[0].components[0][0].outTangent);
  EXPECT_EQ(-34.5f, first.tracks[0].components[0][1].value);
  EXPECT_EQ(-48.0f, first.tracks[1].components[0][1].inTangent);
  ASSERT_EQ(1u, source.sections[1].tracks.size());
  EXPECT_TRUE(source.sections[1].tracks[0].components[0].empty());
}

struct ErrorCase {
  const char* what;
  std::string text;
  std::string location;  // "t.txt:LINE:"
};

TEST(TimelineSource, ReportsErrorsWithTheirLine) {
  const std::string head = "section 0 beats 0 8 list 1\n";
  const ErrorCase cases[] = {
      {"unknown uniform", head + "uFovBias (0, 0, 1, 0)\nuNoSuchThing (0, 0, 1, 0)\n", "t.txt:3:"},
      {"decreasing times", head + "uMaxBlur (0, 4, 1, 0) (0, 2, 1, 0)\n", "t.txt:2:"},
      {"not a number", head + "uMaxBlur (0, 4, x1, 0)\n", "t.txt:2:"},
      {"three numbers", head + "uMaxBlur (0, 4, 1)\n", "t.txt:2:"},
      {"components out of order", head + "uOrigin.y (0, 0, 1, 0)\n", "t.txt:2:"},
      {"duplicate track", head + "uMaxBlur (0, 0, 1, 0)\nuFovBias (0, 0, 1, 0)\nuMaxBlur (0, 0, 2, 0)\n", "t.txt:4:"},
      {"gap between sections", head + "uMaxBlur (0, 0, 1, 0)\nsection 1 beats 9 12 list 1\nuMaxBlur (0, 0, 1, 0)\n",
       "t.txt:3:"},
      {"sections out of order", head + "uMaxBlur (0, 0, 1, 0)\nsection 2 beats 8 12 list 1\nuMaxBlur (0, 0, 1, 0)\n",
       "t.txt:3:"},
      {"pass list out of range", "section 0 beats 0 8 list 7\nuMaxBlur (0, 0, 1, 0)\n", "t.txt:1:"},
      {"component count changes",
       head + "uOrigin.x (0, 0, 1, 0)\nuOrigin.y (0, 0, 1, 0)\nuOrigin.z (0, 0, 1, 0)\n"
              "section 1 beats 8 12 list 1\nuOrigin.x (0, 0, 1, 0)\nuOrigin.y (0, 0, 1, 0)\n",
       "t.txt:6:"},
      {"track before any section", "uMaxBlur (0, 0, 1, 0)\n", "t.txt:1:"},
      {"section without tracks", head, "t.txt:1:"},
  };
  for (const ErrorCase& c : cases) {
    TimelineSource source;
    std::vector<std::string> errors;
    EXPECT_FALSE(parse(c.text, source, errors)) << c.what;
    ASSERT_FALSE(errors.empty()) << c.what;
    EXPECT_EQ(0u, errors[0].rfind(c.location, 0)) << c.what << ": " << errors[0];
  }
}

TEST(TimelineSource, ChecksTheTotals) {
  TimelineSource source;
  std::vector<std::string> errors;
  EXPECT_FALSE(
      parseTimeline("section 0 beats 0 8 list 1\nuMaxBlur (0, 0, 1, 0)\n", "t.txt", kNames, 38, 717, source, errors));
  EXPECT_EQ(2u, errors.size());
}

TEST(UniformNames, TakesOnlyNameLines) {
  std::map<std::string, int> names;
  std::string error;
  ASSERT_TRUE(readUniformNames("# c\n22 fragment post/blur.glsl\n23 name uDirection\n", "m", names, error));
  EXPECT_EQ((std::map<std::string, int>{{"uDirection", 23}}), names);
}

TEST(FloatPool, SharesIdenticalAndOverlappingRuns) {
  FloatPoolBuilder pool({1, 0, 2, 0, 1, 3});
  const PoolRun a = pool.add({0, 0, 5, 0});
  EXPECT_EQ(6, a.offset);
  const PoolRun again = pool.add({0, 0, 5, 0});
  EXPECT_EQ(a.offset, again.offset);
  // Starts on the tail "0" of the previous curve.
  const PoolRun b = pool.add({0, 8, 9, 0});
  EXPECT_EQ(9, b.offset);
  // Lies inside existing runs.
  const PoolRun inside = pool.add({2, 0, 1, 3});
  EXPECT_EQ(2, inside.offset);
  const PoolRun empty = pool.add({});
  EXPECT_EQ(0, empty.offset);
  EXPECT_EQ(0, empty.length);
  const std::vector<float> expected = {1, 0, 2, 0, 1, 3, 0, 0, 5, 0, 8, 9, 0};
  EXPECT_EQ(expected, pool.pool());
  // -0 and 0 are different data.
  const PoolRun negativeZero = pool.add({-0.0f, 1, 1, 1});
  EXPECT_EQ(static_cast<int>(expected.size()), negativeZero.offset);
}

}  // namespace
