// The compiled timeline data: fixed rows, pool constants and table consistency.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "render/text_table.h"
#include "timeline/tables.h"

namespace {

using namespace timeline;

// Copies the run [offset, offset + length) out of the shared pool.
std::vector<float> curveFloats(CurveRef c) {
  const auto pool = floatPoolSpan();
  return {pool.begin() + c.offset, pool.begin() + c.offset + c.length};
}

// A section's tracks are contiguous in paramTracks, from firstTrack for trackCount entries. They
// are searched by name. On a miss the failure is recorded and track 0 returned, so the calling
// test keeps running.
const ParamTrack& sectionTrack(int section, render::TextId name) {
  const Section& s = sections()[static_cast<std::size_t>(section)];
  for (int j = 0; j < s.trackCount; ++j) {
    const ParamTrack& t = paramTracks()[static_cast<std::size_t>(s.firstTrack + j)];
    if (t.name == name) return t;
  }
  ADD_FAILURE() << "track " << name << " not in section " << section;
  return paramTracks()[0];
}

// The pool begins with the same six floats both compiler tests seed the builder with. floatPool()
// must point at the span's storage.
TEST(TimelineData, PoolStartsWithThePassTableConstants) {
  const std::vector<float> head = {1, 0, 2, 0, 1, 3};
  const auto pool = floatPoolSpan();
  ASSERT_GE(pool.size(), head.size());
  EXPECT_EQ(head, std::vector<float>(pool.begin(), pool.begin() + 6));
  EXPECT_EQ(pool.data(), floatPool());
}

struct FixedCurve {
  render::TextId name;
  int component;
  std::vector<float> keys;  // (in-tangent, time, value, out-tangent) per key
};

// Keys are compared exactly, so any change in rounding by the compiler fails here. uOrigin's x
// curve has five keys, at beats 0, 6, 16, 24 and 32.
TEST(TimelineData, OpeningShotCurvesAreExact) {
  const FixedCurve fixed[] = {
      {render::text::uOrigin, 0, {0,     0,        -8,   0,  -0.5625f, 6,    -8.3f, -0.9375f, -0.6111f, 16,
                                  -9.5f, -0.4889f, 0.2f, 24, -9.4f,    0.2f, 0,     32,       -9.1f,    0}},
      {render::text::uOrigin, 1, {0,    0,        8.5f,   0,  -1.5f, 6,      7.8f, -2.5f, -2.7778f, 16,
                                  4.5f, -2.2222f, -1.25f, 24, 2.8f,  -1.25f, 0,    32,    2,        0}},
      {render::text::uOrigin, 2, {0,      0,        -49, 0,  -1.6875f, 6, -51, -2.8125f, -0.8333f, 16,
                                  -53.5f, -0.6667f, 1,   24, -52.5f,   1, 0,   32,       -51.5f,   0}},
      {render::text::uMaxBlur, 0, {0, 0, 6, 0}},
      {render::text::uWheelPos,
       0,
       {0,         0, -6.21875f,  -0.96875f, 0,        4,          -7.1875f,     0,  0,      8,
        -6.90625f, 0, -1.171875f, 12,        -8.3125f, -1.171875f, -0.94140625f, 16, -9.25f, 0}},
      {render::text::uFovBias, 0, {0, 0, 0.40039062f, 0}},
  };
  for (const FixedCurve& f : fixed) {
    const ParamTrack& t = sectionTrack(0, f.name);
    EXPECT_EQ(f.keys, curveFloats(t.curves[static_cast<std::size_t>(f.component)]))
        << render::textOf(f.name) << " component " << f.component;
  }
  // The other two uWheelPos components are checked through evalCurve at beat 0 rather than by
  // their floats.
  const ParamTrack& wheel = sectionTrack(0, render::text::uWheelPos);
  EXPECT_EQ(0.71875f, evalCurve(wheel.curves[1], 0.0f));
  EXPECT_EQ(-76.5f, evalCurve(wheel.curves[2], 0.0f));
}

// In sections 21 to 23, uShoutouts has one component whose run is empty at offset 0.
TEST(TimelineData, ShoutoutsAreEmptyInTheSpaceScene) {
  for (int section : {21, 22, 23}) {
    const ParamTrack& t = sectionTrack(section, render::text::uShoutouts);
    EXPECT_EQ(1, t.components);
    EXPECT_EQ(0, t.curves[0].offset);
    EXPECT_EQ(0, t.curves[0].length);
  }
}

TEST(TimelineData, TracksAreWellFormed) {
  const auto pool = floatPoolSpan();
  std::map<int, int> components;
  for (const ParamTrack& t : paramTracks()) {
    const std::string name = render::textOf(t.name);
    SCOPED_TRACE(name);
    ASSERT_FALSE(render::isFragment(t.name));
    EXPECT_GE(t.components, 1);
    EXPECT_LE(t.components, 3);
    // The first count seen for a name is kept; every later track with that name must match it.
    auto [it, inserted] = components.emplace(t.name, t.components);
    EXPECT_EQ(it->second, t.components) << "a name keeps its component count";
    // All four slots are checked; slots past the component count must hold the {0, 0} run.
    for (int c = 0; c < 4; ++c) {
      const CurveRef& curve = t.curves[static_cast<std::size_t>(c)];
      if (c >= t.components) {
        EXPECT_EQ(0, curve.offset);
        EXPECT_EQ(0, curve.length);
        continue;
      }
      EXPECT_EQ(0, curve.length % 4);
      EXPECT_LE(static_cast<std::size_t>(curve.offset + curve.length), pool.size());
      if (name != "uShoutouts") {
        EXPECT_GT(curve.length, 0);
      }
      // offset + k - 7 and offset + k - 3 are the times of keys k/4 - 2 and k/4 - 1. With k = 8
      // these are indices 1 and 5, so every adjacent pair of keys is compared.
      for (int k = 8; k <= curve.length; k += 4) {
        EXPECT_LE(pool[static_cast<std::size_t>(curve.offset + k - 7)],
                  pool[static_cast<std::size_t>(curve.offset + k - 3)])
            << "key times never decrease";
      }
    }
  }
  // Expected counts for some names. Names missing here are checked only for keeping one count.
  const std::map<std::string, int> known = {{"uOrigin", 3},     {"uAngles", 3},   {"uWheelPos", 3}, {"uCarCells", 2},
                                            {"uCarMid1", 2},    {"uFovBias", 1},  {"FAR", 1},       {"uSunDir", 3},
                                            {"uSignRotate", 3}, {"uCarTravel", 1}};
  for (const auto& [id, count] : components) {
    auto it = known.find(render::textOf(id));
    if (it != known.end()) {
      EXPECT_EQ(it->second, count) << it->first;
    }
  }
}

TEST(TimelineData, EveryTrackValueIsFinite) {
  for (const Section& s : sections()) {
    for (int j = 0; j < s.trackCount; ++j) {
      const ParamTrack& t = paramTracks()[static_cast<std::size_t>(s.firstTrack + j)];
      for (int c = 0; c < t.components; ++c) {
        // Samples every quarter beat of local time, from 0 up to but not including the section's
        // length.
        for (float local = 0; local < s.endBeat - s.startBeat; local += 0.25f) {
          EXPECT_TRUE(std::isfinite(evalCurve(t.curves[static_cast<std::size_t>(c)], local)))
              << render::textOf(t.name) << " at " << s.startBeat + local;
        }
      }
    }
  }
}

}  // namespace
