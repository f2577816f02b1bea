// The timeline source reader and the float-pool packer of the timeline compiler.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "float_pool.h"
#include "timeline/limits.h"
#include "timeline_source.h"

namespace {

using namespace timeline_compiler;

// Uniform names the test sources may use, with their text ids. Any other name, such as
// uNoSuchThing, is unknown to the reader. A uOrigin track gets textId 36 from this map.
const std::map<std::string, int> kNames = {{"uOrigin", 36}, {"uMaxBlur", 38}, {"uFovBias", 46}};

// Reads the source as file "t.txt", so every error begins "t.txt:LINE:". Both totals are passed as
// 0; sources of any size pass here, while ChecksTheTotals and RejectsCountsBeyondTheTables pass
// nonzero totals and expect failures.
bool parse(const std::string& text, TimelineSource& out, std::vector<std::string>& errors) {
  return parseTimeline(text, "t.txt", kNames, 0, 0, out, errors);
}

// Full-line and trailing "#" comments are skipped. A key is four numbers (in-tangent, time, value,
// out-tangent). The .x/.y/.z lines fold into one three-component track. "none" gives a component
// with no keys.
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
  // Prints the first error when reading fails, so the cause shows without a debugger.
  ASSERT_TRUE(parse(text, source, errors)) << (errors.empty() ? "" : errors[0]);
  ASSERT_EQ(2u, source.sections.size());
  const SectionSource& first = source.sections[0];
  EXPECT_EQ(32.0f, first.endBeat);
  EXPECT_EQ(1, first.passList);
  // Two tracks, not four: the uOrigin.x, .y and .z lines are one track.
  ASSERT_EQ(2u, first.tracks.size());
  EXPECT_EQ(36, first.tracks[0].textId);
  ASSERT_EQ(3u, first.tracks[0].components.size());
  ASSERT_EQ(2u, first.tracks[0].components[0].size());
  // The fourth number of the first key is its out-tangent.
  EXPECT_EQ(-0.26904297f, first.tracks[0].components[0][0].outTangent);
  EXPECT_EQ(-34.5f, first.tracks[0].components[0][1].value);
  // The first number of uMaxBlur's second key is its in-tangent.
  EXPECT_EQ(-48.0f, first.tracks[1].components[0][1].inTangent);
  ASSERT_EQ(1u, source.sections[1].tracks.size());
  // The "none" track still has its one component, only empty.
  EXPECT_TRUE(source.sections[1].tracks[0].components[0].empty());
}

// The location is the prefix the first error must start with. An empty "mentions" is found in any
// message, so cases without it check only the location.
struct ErrorCase {
  const char* what;
  std::string text;
  std::string location;  // "t.txt:LINE:"
  std::string mentions = "";  // a piece of the message, such as the bad value
};

// Only errors[0] is checked. rfind(..., 0) returns 0 only when the message starts with the
// location then " error: ", e.g. "t.txt:3: error: ...".
void expectFirstError(const ErrorCase& c, const std::vector<std::string>& errors) {
  ASSERT_FALSE(errors.empty()) << c.what;
  EXPECT_EQ(0u, errors[0].rfind(c.location + " error: ", 0)) << c.what << ": " << errors[0];
  EXPECT_NE(std::string::npos, errors[0].find(c.mentions)) << c.what << ": " << errors[0];
}

void expectRejected(const ErrorCase& c) {
  TimelineSource source;
  std::vector<std::string> errors;
  EXPECT_FALSE(parse(c.text, source, errors)) << c.what;
  expectFirstError(c, errors);
}

// Alternates uFovBias (even i) and uMaxBlur (odd i), one key each. A count of 2 gives two distinct
// tracks.
std::string manyTracks(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += (i % 2 ? "uMaxBlur" : "uFovBias") + std::string(" (0, 0, 1, 0)\n");
  return text;
}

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
  for (const ErrorCase& c : cases) expectRejected(c);
}

// Numbers that do not fit their field, named in the message at their own line.
TEST(TimelineSource, RejectsNumbersOutsideTheirField) {
  const std::string head = "section 0 beats 0 8 list 1\nuMaxBlur (0, 0, 1, 0)\n";
  // 4294967296 is 2^32; read into 32 bits it would become 0 and pass as section 0. The message
  // must therefore quote the number as written. 1e-320 is nonzero but below float range, and 3e38
  // fits a float but is past the 1e30 cap.
  const ErrorCase cases[] = {
      {"first section number wrapping to 0", "section 4294967296 beats 0 8 list 1\n", "t.txt:1:", "4294967296"},
      {"second section number wrapping to 1", head + "section 4294967297 beats 8 9 list 1\n", "t.txt:3:",
       "4294967297"},
      {"pass list beyond 32 bits", "section 0 beats 0 8 list 4294967297\n", "t.txt:1:", "4294967297"},
      {"negative pass list", "section 0 beats 0 8 list -1\n", "t.txt:1:", "'-1'"},
      {"pass list not a number", "section 0 beats 0 8 list one\n", "t.txt:1:", "'one'"},
      {"section number past 64 bits", "section 99999999999999999999 beats 0 8 list 1\n", "t.txt:1:",
       "99999999999999999999"},
      {"infinite end beat", "section 0 beats 0 inf list 1\n", "t.txt:1:", "'inf'"},
      {"NaN start beat", "section 0 beats nan 8 list 1\n", "t.txt:1:", "'nan'"},
      {"end beat past float", "section 0 beats 0 1e39 list 1\n", "t.txt:1:", "'1e39'"},
      {"key value past float", head + "uFovBias (0, 0, 1e999, 0)\n", "t.txt:3:", "'1e999'"},
      {"key time below float", head + "uFovBias (0, 1e-320, 1, 0)\n", "t.txt:3:", "'1e-320'"},
      {"infinite tangent", head + "uFovBias (-inf, 0, 1, 0)\n", "t.txt:3:", "'-inf'"},
      {"NaN value", head + "uFovBias (0, 0, nan, 0)\n", "t.txt:3:", "'nan'"},
      {"value beyond 1e30", head + "uFovBias (0, 0, 3e38, 0)\n", "t.txt:3:", "'3e38'"},
      {"five numbers in a key", head + "uFovBias (0, 0, 1, 0, 5)\n", "t.txt:3:", "four numbers"},
  };
  for (const ErrorCase& c : cases) expectRejected(c);
}

// Counts beyond what the tables hold: tracks per section (the frame driver's slots),
// sections and tracks of the show.
TEST(TimelineSource, RejectsCountsBeyondTheTables) {
  // Names u0 through u(kMaxTracksPerSection), one more than a section may hold, so every track in
  // the source is distinct.
  const std::map<std::string, int> names = [] {
    std::map<std::string, int> n;
    for (int i = 0; i <= timeline::kMaxTracksPerSection; ++i) n["u" + std::to_string(i)] = i;
    return n;
  }();
  std::string full = "section 0 beats 0 8 list 1\n";
  for (int i = 0; i <= timeline::kMaxTracksPerSection; ++i) full += "u" + std::to_string(i) + " (0, 0, 1, 0)\n";
  {
    TimelineSource source;
    std::vector<std::string> errors;
    EXPECT_FALSE(parseTimeline(full, "t.txt", names, 0, 0, source, errors));
    const std::string line = "t.txt:" + std::to_string(timeline::kMaxTracksPerSection + 2) + ":";
    expectFirstError({"one track more than a section holds", full, line, "at most 32"}, errors);
  }
  {
    const std::string twoSections = "section 0 beats 0 8 list 1\nuMaxBlur (0, 0, 1, 0)\n"
                                    "section 1 beats 8 9 list 1\nuMaxBlur (0, 0, 1, 0)\n";
    TimelineSource source;
    std::vector<std::string> errors;
    EXPECT_FALSE(parseTimeline(twoSections, "t.txt", kNames, 1, 0, source, errors));
    expectFirstError({"one section more than the show has", twoSections, "t.txt:3:", "the 1 the show has"}, errors);
  }
  {
    const std::string text = "section 0 beats 0 8 list 1\n" + manyTracks(2);
    TimelineSource source;
    std::vector<std::string> errors;
    // A show total of one track against two distinct tracks; the error is at the second track
    // line.
    EXPECT_FALSE(parseTimeline(text, "t.txt", kNames, 0, 1, source, errors));
    expectFirstError({"one track more than the show has", text, "t.txt:3:", "the 1 the show has"}, errors);
  }
}

// Each of the 1000 lines names an unknown uniform. The reader gives up after twenty errors and
// appends one "too many errors" message, giving 21.
TEST(TimelineSource, StopsAfterTwentyErrors) {
  std::string text = "section 0 beats 0 8 list 1\n";
  for (int i = 0; i < 1000; ++i) text += "uNoSuchThing (0, 0, 1, 0)\n";
  TimelineSource source;
  std::vector<std::string> errors;
  EXPECT_FALSE(parse(text, source, errors));
  EXPECT_EQ(21u, errors.size());
  EXPECT_NE(std::string::npos, errors.back().find("too many errors")) << errors.back();
}

// The source has one section and one track, matching neither 38 nor 717. Exactly two errors are
// expected.
TEST(TimelineSource, ChecksTheTotals) {
  TimelineSource source;
  std::vector<std::string> errors;
  EXPECT_FALSE(
      parseTimeline("section 0 beats 0 8 list 1\nuMaxBlur (0, 0, 1, 0)\n", "t.txt", kNames, 38, 717, source, errors));
  EXPECT_EQ(2u, errors.size());
}

// Only lines whose second word is "name" are kept, mapping the third word to the leading number.
// The comment and "fragment" lines add nothing.
TEST(UniformNames, TakesOnlyNameLines) {
  std::map<std::string, int> names;
  std::string error;
  ASSERT_TRUE(readUniformNames("# c\n22 fragment post/blur.glsl\n23 name uDirection\n", "m", names, error));
  EXPECT_EQ((std::map<std::string, int>{{"uDirection", 23}}), names);
}

// The pool starts with six floats. Curve {0,0,5,0} is not in it, and no pool tail matches its head
// (the tail 3 is not 0), so it is appended at 6. An identical curve reuses that offset.
TEST(FloatPool, SharesIdenticalAndOverlappingRuns) {
  FloatPoolBuilder pool({1, 0, 2, 0, 1, 3});
  const PoolRun a = pool.add({0, 0, 5, 0});
  EXPECT_EQ(6, a.offset);
  const PoolRun again = pool.add({0, 0, 5, 0});
  EXPECT_EQ(a.offset, again.offset);
  // Starts on the tail "0" of the previous curve.
  const PoolRun b = pool.add({0, 8, 9, 0});
  // After a, the pool ends in 5, 0. Its last 0 matches the head of {0,8,9,0}, so the offset is 10
  // - 1 = 9 and only 8, 9, 0 are appended.
  EXPECT_EQ(9, b.offset);
  // Lies inside existing runs.
  const PoolRun inside = pool.add({2, 0, 1, 3});
  EXPECT_EQ(2, inside.offset);
  // An empty curve gets {0, 0} and leaves the pool unchanged.
  const PoolRun empty = pool.add({});
  EXPECT_EQ(0, empty.offset);
  EXPECT_EQ(0, empty.length);
  const std::vector<float> expected = {1, 0, 2, 0, 1, 3, 0, 0, 5, 0, 8, 9, 0};
  EXPECT_EQ(expected, pool.pool());
  // -0 and 0 are different data.
  const PoolRun negativeZero = pool.add({-0.0f, 1, 1, 1});
  // No -0 is in the pool and its last float is +0, so nothing is shared and the curve starts at
  // 13.
  EXPECT_EQ(static_cast<int>(expected.size()), negativeZero.offset);
}

// The packing the builder must reproduce, written the plain way: the first place where
// the whole curve already lies, else the longest tail of the pool equal to its head.
struct PlainPool {
  std::vector<float> pool;
  // Floats are compared by memcmp, so -0 and 0 differ while equal bit patterns match. The search
  // first looks for the whole curve at every start where it fits. Otherwise it finds the longest
  // pool tail equal to the curve's head and appends only the rest.
  PoolRun add(const std::vector<float>& curve) {
    const std::size_t n = curve.size();
    if (n == 0) return {0, 0};
    auto same = [](const float* a, const float* b, std::size_t k) { return std::memcmp(a, b, k * sizeof(float)) == 0; };
    for (std::size_t at = 0; at + n <= pool.size(); ++at)
      if (same(pool.data() + at, curve.data(), n)) return {static_cast<std::int32_t>(at), static_cast<std::int32_t>(n)};
    // At most n - 1: a full-length overlap would already have been found by the scan above.
    std::size_t overlap = std::min(n - 1, pool.size());
    while (overlap > 0 && !same(pool.data() + pool.size() - overlap, curve.data(), overlap)) --overlap;
    const std::size_t offset = pool.size() - overlap;
    pool.insert(pool.end(), curve.begin() + static_cast<std::ptrdiff_t>(overlap), curve.end());
    return {static_cast<std::int32_t>(offset), static_cast<std::int32_t>(n)};
  }
};

// Curves over a three-value alphabet (with -0), of every length from 1 to 24 floats,
// so that shared runs, overlaps and near misses are frequent.
TEST(FloatPool, PacksLikeThePlainSearch) {
  // A fixed seed, so a failing round and curve reproduce.
  std::mt19937 random(7);
  const float alphabet[] = {0.0f, 1.0f, -0.0f};
  for (int round = 0; round < 20; ++round) {
    // Both builders start from the same six-float head as the compiled pool.
    FloatPoolBuilder fast({1, 0, 2, 0, 1, 3});
    PlainPool plain{{1, 0, 2, 0, 1, 3}};
    for (int c = 0; c < 200; ++c) {
      // Lengths 1 to 24, since random() % 24 gives 0 to 23.
      std::vector<float> curve(1 + random() % 24);
      for (float& v : curve) v = alphabet[random() % 3];
      const PoolRun a = fast.add(curve), b = plain.add(curve);
      ASSERT_EQ(b.offset, a.offset) << "round " << round << " curve " << c;
      ASSERT_EQ(b.length, a.length);
    }
    // Compared byte by byte, so a -0 where 0 belongs counts as a difference.
    ASSERT_EQ(0, std::memcmp(plain.pool.data(), fast.pool().data(), plain.pool.size() * sizeof(float)));
    ASSERT_EQ(plain.pool.size(), fast.pool().size());
  }
}

}  // namespace
