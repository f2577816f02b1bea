// Section lookup and keyframe curve evaluation.
#include <gtest/gtest.h>

#include <vector>

#include "timeline/tables.h"

namespace {

using timeline::evalKeys;
using timeline::findSection;

struct SectionCase {
  float beats;
  int section;
  float local;
};

TEST(FindSection, BoundariesBelongToTheLaterSection) {
  const SectionCase cases[] = {
      {0.0f, 0, 0.0f},   {31.999f, 0, 31.999f}, {32.0f, 1, 0.0f},   {555.9f, 37, 555.9f - 544.0f},
      {-2.0f, 0, -2.0f}, {519.5f, 30, 39.5f},   {520.0f, 31, 0.0f},
  };
  for (const SectionCase& c : cases) {
    const auto found = findSection(c.beats);
    EXPECT_EQ(c.section, found.section) << "beats " << c.beats;
    EXPECT_FLOAT_EQ(c.local, found.local) << "beats " << c.beats;
  }
}

TEST(FindSection, EndOfTheShowHasNoSection) {
  EXPECT_EQ(-1, findSection(556.0f).section);
  EXPECT_EQ(-1, findSection(1000.0f).section);
}

// Keys are (in-tangent, time, value, out-tangent).
const std::vector<float> kMaxBlurKeys = {0, 0, 64, 0, -48, 16, 16, 0};

TEST(EvalCurve, HermiteSegmentMatchesItsPolynomial) {
  // 64 - 96u^2 + 48u^3 with u = t / 16, then 16 after the last key.
  struct Case {
    float t, value;
  } cases[] = {{0, 64}, {4, 58.75f}, {8, 46}, {12, 30.25f}, {16, 16}, {20, 16}, {-3, 64}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(c.value, evalKeys(kMaxBlurKeys, c.t)) << "t " << c.t;
}

TEST(EvalCurve, SingleKeyIsConstantEverywhere) {
  const std::vector<float> keys = {5, 3, 0.40039062f, -7};
  for (float t : {-10.0f, 0.0f, 3.0f, 100.0f}) EXPECT_EQ(0.40039062f, evalKeys(keys, t));
}

TEST(EvalCurve, AtTheFirstKeyTimeReturnsItsValue) {
  const std::vector<float> keys = {0, 2, 7.25f, 100, 0, 4, -1, 0};
  EXPECT_EQ(7.25f, evalKeys(keys, 2.0f));
  EXPECT_EQ(7.25f, evalKeys(keys, 1.0f));
}

TEST(EvalCurve, AfterTheLastKeyReturnsItsValueExactly) {
  // A large value before a tiny one: y0 + (y1 - y0) does not round back to y1 in floats.
  const std::vector<float> keys = {0, 0, 0.1f, 0.3f, -0.2f, 1, 1234.567f, 0, 0.5f, 3, -0.0001234f, 0};
  EXPECT_EQ(-0.0001234f, evalKeys(keys, 3.0f));
  EXPECT_EQ(-0.0001234f, evalKeys(keys, 3.5f));
  EXPECT_EQ(-0.0001234f, evalKeys(keys, 1e6f));
}

TEST(EvalCurve, RepeatedKeyTimeJumps) {
  // Times 1.2890625, 1.5, 1.5, 1.8125 as in a car-body control point.
  const std::vector<float> keys = {0, 1.2890625f, 0.15f, 0, 0, 1.5f,    -0.05f, 0,
                                   0, 1.5f,       0.1f,  0, 0, 1.8125f, -0.15f, 0};
  EXPECT_EQ(-0.05f, evalKeys(keys, 1.5f));  // the segment ending there, at u = 1
  const float justAfter = evalKeys(keys, 1.5001f);
  EXPECT_NEAR(0.1f, justAfter, 1e-4f);  // the segment starting at the second key
  EXPECT_EQ(-0.15f, evalKeys(keys, 1.8125f));
  EXPECT_EQ(0.15f, evalKeys(keys, 1.0f));
}

TEST(EvalCurve, TangentSlotsOfOneKeyAreIndependent) {
  // In-tangent -48 with out-tangent 0 on the middle key: it arrives falling and leaves flat.
  const std::vector<float> keys = {0, 0, 64, 0, -48, 16, 16, 0, 0, 32, 16, 0};
  EXPECT_FLOAT_EQ(16.0f, evalKeys(keys, 24.0f));  // a flat segment stays flat
  EXPECT_NEAR(16.3f, evalKeys(keys, 15.9f), 0.005f);  // arriving at -48 per 16 beats
  EXPECT_FLOAT_EQ(46.0f, evalKeys(keys, 8.0f));
}

TEST(EvalCurve, LinearTangentsGiveAStraightLine) {
  const std::vector<float> keys = {0, 0, 2, 6, 6, 4, 8, 0};
  EXPECT_FLOAT_EQ(3.5f, evalKeys(keys, 1.0f));
  EXPECT_FLOAT_EQ(5.0f, evalKeys(keys, 2.0f));
}

TEST(EvalCurve, ZeroLengthLastSegmentHoldsItsEndValue) {
  const std::vector<float> keys = {0, 0, 0.4f, 0, 0, 16, 0.3f, 0, 0, 16, 0.4f, 0};
  EXPECT_EQ(0.4f, evalKeys(keys, 17.0f));
}

TEST(EvalCurve, EmptyCurveIsZero) {
  EXPECT_EQ(0.0f, evalKeys({}, 1.0f));
  EXPECT_EQ(0.0f, timeline::evalCurve({0, 0}, 1.0f));
}

}  // namespace
