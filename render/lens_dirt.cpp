/*
 * Draws the lens-dirt image in three fragment-program stages built from the generator's sources,
 * each with its own macro. The bounds stage writes one texel per blob into a float texture that is
 * read back. The blob stage adds every blob into a cleared work target, scissored to the pixels
 * its reach can touch. The finish stage reads that sum and draws into the framebuffer bound when
 * drawing began. If the generator program changes and buildLensDirtStages has not run again,
 * drawLensDirt falls back to one full-screen rectangle with the caller's program.
 */
#include "render/lens_dirt.h"

#include "platform/gl.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "render/pass_rehearsal.h"
#include "render/programs.h"
#include "render/targets.h"
#include "render/text_table.h"

namespace render {
namespace {

// Also the width of the bounds texture: blob i is texel i, and the blob stage receives i as uBlob.
constexpr int kBlobCount = 1000;

struct Stages {
  GLuint bounds = 0, blob = 0, finish = 0;
  // drawLensDirt uses the stages only while this still equals the current generator program, so
  // stages built from a replaced one are skipped.
  GLuint builtFrom = 0;  // the generator program they belong to
};
Stages stages;

// The macro sits after the common header and before the generator source, so that source sees it.
// A program that fails to link is deleted and 0 is returned.
GLuint buildStage(const char* macro) {
  const std::array<const char*, 5> strings = {textOf(text::LibCommonHeader), macro, textOf(text::LibSdf),
                                              textOf(text::LibNoise), textOf(text::GenLensDirt)};
  GLuint name = glCreateShaderProgramv(GL_FRAGMENT_SHADER, static_cast<GLsizei>(strings.size()), strings.data());
  GLint linked = 0;
  if (name != 0) glGetProgramiv(name, GL_LINK_STATUS, &linked);
  if (linked == 0 && name != 0) {
    glDeleteProgram(name);
    name = 0;
  }
  return name;
}

// glUniform acts on the program in use, so this must follow glUseProgram(program); a missing
// uniform gives location -1, which GL ignores.
void setResolution(GLuint program, int width, int height) {
  glUniform2f(glGetUniformLocation(program, "uResolution"), static_cast<float>(width), static_cast<float>(height));
}

// Each blob's centre and reach in the generator's coordinates, computed by the stage
// program so that they are the generator's own numbers.
std::vector<float> blobBounds() {
  // Leaves the viewport at 1000 x 1 and its deleted framebuffer unbound, so GL falls back to 0.
  // That is why drawLensDirt saves both first.
  GLuint texture = 0, framebuffer = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, kBlobCount, 1, 0, GL_RGBA, GL_FLOAT, nullptr);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  const GLenum attachment = GL_COLOR_ATTACHMENT0;
  glDrawBuffers(1, &attachment);
  glViewport(0, 0, kBlobCount, 1);
  glUseProgram(stages.bounds);
  setResolution(stages.bounds, kBlobCount, 1);
  glRecti(-1, -1, 1, 1);
  std::vector<float> bounds(4 * kBlobCount);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glReadPixels(0, 0, kBlobCount, 1, GL_RGBA, GL_FLOAT, bounds.data());
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &texture);
  return bounds;
}

struct PixelBox {
  int x0, y0, x1, y1;  // x1, y1 exclusive
};

// The pixels whose centres lie within `reach` of `centre` (y from -1 to 1 over the
// height, x scaled alike), with a pixel to spare for rounding.
PixelBox boxAround(float cx, float cy, float reach, int width, int height) {
  // At 1920 x 1080 half is 540, so a blob at (0, 0) with reach 0.1 maps x to 906 .. 1014. The box
  // then runs from 905 to 1016, exclusive, before clamping.
  const float half = 0.5f * static_cast<float>(height);
  auto pixel = [half](float v, float size) { return v * half + 0.5f * size; };
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  PixelBox box{static_cast<int>(std::floor(pixel(cx - reach, w))) - 1,
               static_cast<int>(std::floor(pixel(cy - reach, h))) - 1,
               static_cast<int>(std::ceil(pixel(cx + reach, w))) + 2,
               static_cast<int>(std::ceil(pixel(cy + reach, h))) + 2};
  // A blob wholly off screen clamps to an empty box, which the blob loop skips.
  box.x0 = std::max(box.x0, 0);
  box.y0 = std::max(box.y0, 0);
  box.x1 = std::min(box.x1, width);
  box.y1 = std::min(box.y1, height);
  return box;
}

}  // namespace

// Old stages are deleted first. One failed build leaves a 0 in stages, so this returns false and
// drawLensDirt falls back.
bool buildLensDirtStages() {
  for (GLuint name : {stages.bounds, stages.blob, stages.finish}) {
    if (name != 0) glDeleteProgram(name);
  }
  stages = {buildStage("#define LENS_DIRT_BOUNDS\n"), buildStage("#define LENS_DIRT_BLOB\n"),
            buildStage("#define LENS_DIRT_FINISH\n"), programName(program::kLensDirt)};
  return stages.bounds != 0 && stages.blob != 0 && stages.finish != 0;
}

void drawLensDirt() {
  const bool staged = stages.bounds != 0 && stages.blob != 0 && stages.finish != 0 &&
                      stages.builtFrom == programName(program::kLensDirt) && stages.builtFrom != 0;
  if (!staged) {
    glRecti(-1, -1, 1, 1);
    return;
  }
  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);
  GLint destination = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &destination);
  const int width = viewport[2], height = viewport[3];
  const std::vector<float> bounds = blobBounds();

  // The blob sum, in blob order, into the work target (cleared to 0 first).
  glBindFramebuffer(GL_FRAMEBUFFER, framebufferOfSlot(target::kWorkA + 1));
  const GLenum attachment = GL_COLOR_ATTACHMENT0;
  glDrawBuffers(1, &attachment);
  glViewport(0, 0, width, height);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glUseProgram(stages.blob);
  setResolution(stages.blob, width, height);
  const GLint blobLocation = glGetUniformLocation(stages.blob, "uBlob");
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
  glEnable(GL_SCISSOR_TEST);
  for (int i = 0; i < kBlobCount; ++i) {
    const float* b = &bounds[static_cast<std::size_t>(4 * i)];
    const PixelBox box = boxAround(b[0], b[1], b[2], width, height);
    if (box.x1 <= box.x0 || box.y1 <= box.y0) continue;
    glScissor(box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0);
    glUniform1f(blobLocation, static_cast<float>(i));
    glRecti(-1, -1, 1, 1);
  }
  // Scissor and blend are off again so the finish pass covers the whole viewport and replaces,
  // rather than adds to, the destination.
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);

  // The smudge and tints over the sum, into the lens-dirt target.
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(destination));
  glUseProgram(stages.finish);
  setResolution(stages.finish, width, height);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, textureName(texture::kWorkA));
  glUniform1i(glGetUniformLocation(stages.finish, "uImages[0]"), 0);
  glRecti(-1, -1, 1, 1);
}

// Skips when any stage is missing; otherwise the states mirror drawLensDirt: plain bounds,
// additive blob, and a finish reading kWorkA as its one input.
void rehearseLensDirt(std::int32_t width, std::int32_t height) {
  if (stages.bounds == 0 || stages.blob == 0 || stages.finish == 0) return;
  DrawState bounds;
  bounds.program = stages.bounds;
  rehearseDraw(bounds, width, height);
  DrawState blob;
  blob.program = stages.blob;
  blob.additiveBlend = true;
  rehearseDraw(blob, width, height);
  DrawState finish;
  finish.program = stages.finish;
  finish.inputCount = 1;
  finish.inputTargets[0] = target::kWorkA;
  rehearseDraw(finish, width, height);
}

}  // namespace render
