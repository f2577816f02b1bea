// Runs fragment programs headlessly for tests: one EGL context per test binary, a
// full-screen rectangle drawn into RGBA32F textures, results read back as floats.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "render/text_table.h"

namespace gltest {

using Vec4 = std::array<float, 4>;

// An RGBA float image, rows bottom to top as the GL stores them.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<float> rgba;  // 4 floats per pixel

  Image() = default;
  Image(int w, int h, Vec4 fill = {0, 0, 0, 0});
  // One row holding the given pixels: the usual way to feed a table of cases.
  static Image row(const std::vector<Vec4>& pixels);

  Vec4 at(int x, int y = 0) const;
  void set(int x, int y, Vec4 value);
};

// A uniform set by name before drawing: 1 to 4 floats use glUniformNfv, 9 a mat3 and 16
// a mat4 (column-major). An `isInt` uniform with one value uses glUniform1i.
struct Uniform {
  std::string name;
  std::vector<float> values;
  bool isInt = false;
};

struct Input {
  Image image;
  bool repeat = false;  // GL_REPEAT like the generated textures; otherwise clamped
  bool nearest = false; // GL_NEAREST instead of the targets' GL_LINEAR
};

struct Program {
  std::uint32_t name = 0;
  bool linked = false;
  std::string log;
};

// Opens the headless context on first use; false (with the reason) when there is none.
bool contextReady(std::string& error);

// Fixture of every test that draws. A missing context fails the test with the reason
// rather than skipping it: our machines and CI always have one, and a GL suite that
// quietly skips would hide breakage. Fixtures deriving from it that override SetUp call
// GlTest::SetUp() first and return when it failed.
class GlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(contextReady(error)) << "no headless GL context: " << error;
  }
};

// The joined source of table texts followed by extra source (a test's main).
std::string joinTexts(std::initializer_list<render::TextId> texts, const std::string& tail = "");

// GLSL `vec4 fields(vec3 p)` for a scene set that marches over spans, for the ray from
// `origin` (a GLSL vec3 expression) through p: the whole field, the near and the far field
// where MarchSpans lets the march use them there (the whole field elsewhere), and which of
// them it lets the march use (1: near, 2: far, summed).
std::string spanFieldsPrelude(const std::string& origin);

// The GL's widest texture and target, in pixels. Needs the context.
int widestRow();

// Compiles one fragment program with the show's own call. Needs the context.
Program compile(const std::string& source);

// compile() for a source the test needs: a compile or link failure fails the test with
// the GL's log.
inline Program compiled(const std::string& source) {
  Program program = compile(source);
  EXPECT_TRUE(program.linked) << program.log;
  return program;
}

// Draws glRecti(-1, -1, 1, 1) with `program` into `outputs` RGBA32F attachments of
// width x height and returns their contents. As the show's pass setup does, it binds
// input i to texture unit i and uImages[i] and sets uResolution to the target size;
// `uniforms` are set afterwards and may override it.
// A single row wider than the GL's widest texture (16384 on llvmpipe), a table of cases
// of any length, is drawn in rows of that width, every input that is such a row laid
// out alike: a program that reads its case at ivec2(gl_FragCoord.xy) finds it there,
// the results come back as one row, and uResolution is the size actually drawn.
std::vector<Image> drawAll(const Program& program, int width, int height, const std::vector<Input>& inputs = {},
                           const std::vector<Uniform>& uniforms = {}, int outputs = 1);

// The first attachment only.
Image draw(const Program& program, int width, int height, const std::vector<Input>& inputs = {},
           const std::vector<Uniform>& uniforms = {});

}  // namespace gltest
