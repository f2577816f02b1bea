// The GL harness itself: what the shader tests rely on when they feed it their cases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/gl_harness.h"

namespace {

using gltest::Image;
using gltest::Vec4;

using GlHarness = gltest::GlTest;

// A row of cases longer than the GL's widest texture: each case is read where the
// programs read theirs (ivec2(gl_FragCoord.xy) of the row's input) and its result comes
// back at its own index, beside an input of another size that is bound as it is.
TEST_F(GlHarness, ARowOfCasesLongerThanTheWidestTextureComesBackWhole) {
  const int count = 2 * gltest::widestRow() + 1000;
  std::vector<Vec4> cases;
  for (int i = 0; i < count; ++i)
    cases.push_back({static_cast<float>(i), static_cast<float>(i % 97), static_cast<float>(i / 97), 1.0f});
  const gltest::Program program = gltest::compiled(gltest::joinTexts(
      {0}, "void main() {\n"
           "    vec4 a = texelFetch(uImages[0], ivec2(gl_FragCoord.xy), 0);\n"
           "    oc = vec4(a.x, a.y * 2.0 + 1.0, a.z - a.w, texelFetch(uImages[1], ivec2(1, 0), 0).x);\n"
           "}\n"));
  const Image other(2, 1, {7.0f, 0, 0, 0});
  const Image out = gltest::draw(program, count, 1, {{Image::row(cases), false, true}, {other, false, true}});
  ASSERT_EQ(out.width, count);
  ASSERT_EQ(out.height, 1);
  int wrong = 0;
  for (int i = 0; i < count; ++i) {
    const Vec4 v = out.at(i);
    const Vec4 want = {cases[i][0], cases[i][1] * 2.0f + 1.0f, cases[i][2] - 1.0f, 7.0f};
    if (v == want) continue;
    ++wrong;
    if (wrong <= 10) {
      ADD_FAILURE() << "case " << i << " reads " << v[0] << ", " << v[1] << ", " << v[2] << ", " << v[3];
    }
  }
  EXPECT_EQ(wrong, 0) << "of " << count << " cases";
}

}  // namespace
