/*
 * Rehearses one draw on a framebuffer and input textures made for it and deleted afterwards.
 * rehearseDraw first snapshots the calling context in a SavedState, whose destructor puts that
 * state back when the function returns, so everything in between may rebind freely. passDrawState
 * turns a pass-table entry into the DrawState that rehearseDraw takes, and passCanBeRehearsed
 * screens out the passes that draw onto the screen.
 */
#include "render/pass_rehearsal.h"

#include "platform/gl.h"

#include <cstdio>

#include "render/passes.h"
#include "render/programs.h"
#include "render/targets.h"

namespace render {
namespace {

// Units 0 to 7 are saved and restored, the same eight slots as DrawState::inputTargets and
// PassDesc::inputs.
constexpr int kUnits = 8;  // as many as a pass binds

// n & (n - 1) clears the lowest set bit, so the result is zero only when n has a single bit set:
// 1024 & 1023 = 0 gives true, but 1280 & 1279 = 1024 gives false. Zero and negative values give
// false. Side 1 is 2^0, a power of two, while 3 is not.
constexpr bool isPowerOfTwo(std::int32_t n) { return n > 0 && (n & (n - 1)) == 0; }

// A side of a stand-in: as short as possible while keeping whether the real side is a
// power of two.
constexpr GLsizei standInSide(std::int32_t real) { return isPowerOfTwo(real) ? 1 : 3; }

// The calling context's state that a rehearsal changes, put back afterwards.
class SavedState {
 public:
  // The queries step the active unit through 0 to 7, so the constructor leaves unit 7 active; the
  // destructor's restore of activeUnit_ undoes that.
  SavedState() {
    glGetIntegerv(GL_CURRENT_PROGRAM, &program_);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer_);
    glGetIntegerv(GL_VIEWPORT, viewport_.data());
    glGetIntegerv(GL_SCISSOR_BOX, scissor_.data());
    glGetIntegerv(GL_BLEND_SRC_RGB, &blendSource_);
    glGetIntegerv(GL_BLEND_DST_RGB, &blendDestination_);
    blend_ = glIsEnabled(GL_BLEND);
    scissorTest_ = glIsEnabled(GL_SCISSOR_TEST);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit_);
    for (int i = 0; i < kUnits; ++i) {
      glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
      glGetIntegerv(GL_TEXTURE_BINDING_2D, &textures_[static_cast<std::size_t>(i)]);
    }
  }
  // Texture bindings come back first because rebinding them switches the active unit; only after
  // that is the saved active unit set again.
  ~SavedState() {
    for (int i = 0; i < kUnits; ++i) {
      glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
      glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(textures_[static_cast<std::size_t>(i)]));
    }
    glActiveTexture(static_cast<GLenum>(activeUnit_));
    enable(GL_SCISSOR_TEST, scissorTest_);
    enable(GL_BLEND, blend_);
    glBlendFunc(static_cast<GLenum>(blendSource_), static_cast<GLenum>(blendDestination_));
    glScissor(scissor_[0], scissor_[1], scissor_[2], scissor_[3]);
    glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer_));
    glUseProgram(static_cast<GLuint>(program_));
  }
  SavedState(const SavedState&) = delete;
  SavedState& operator=(const SavedState&) = delete;

 private:
  static void enable(GLenum capability, GLboolean on) {
    if (on) {
      glEnable(capability);
    } else {
      glDisable(capability);
    }
  }

  // The defaults are GL's initial values for these states.
  GLint program_ = 0, framebuffer_ = 0, activeUnit_ = GL_TEXTURE0;
  GLint blendSource_ = GL_ONE, blendDestination_ = GL_ZERO;
  GLboolean blend_ = GL_FALSE, scissorTest_ = GL_FALSE;
  std::array<GLint, 4> viewport_{}, scissor_{};
  std::array<GLint, kUnits> textures_{};
};

}  // namespace

void rehearseDraw(const DrawState& state, std::int32_t width, std::int32_t height) {
  const SavedState saved;
  // The destination: one pixel per attachment, in the targets' format.
  std::array<GLuint, 3 + kUnits> textures{};
  // Names for the attachments come first, then the inputs: attachment k uses textures[k] and input
  // i uses textures[attachments + i]. The array has room for 3 attachments plus 8 inputs.
  const int textureCount = state.attachments + state.inputCount;
  glGenTextures(textureCount, textures.data());
  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  for (int k = 0; k < state.attachments; ++k) {
    glBindTexture(GL_TEXTURE_2D, textures[static_cast<std::size_t>(k)]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 1, 1, 0, GL_RGBA, GL_FLOAT, nullptr);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(k), GL_TEXTURE_2D,
                           textures[static_cast<std::size_t>(k)], 0);
  }
  drawIntoAttachments(state.attachments);
  // The viewport covers just the single pixel of the 1x1 attachments.
  glViewport(0, 0, 1, 1);

  // The inputs, on the units and sampler uniforms the real draw uses.
  glUseProgram(state.program);
  for (int i = 0; i < state.inputCount; ++i) {
    const int target = state.inputTargets[static_cast<std::size_t>(i)];
    const Size size = targetSize(target, width, height);
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
    glBindTexture(GL_TEXTURE_2D, textures[static_cast<std::size_t>(state.attachments + i)]);
    // Each side is 1 when the real side is a power of two and 3 otherwise: a 1280 x 720 input
    // becomes 3 x 3, and a 512 x 256 input becomes 1 x 1.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, standInSide(size.width), standInSide(size.height), 0, GL_RGBA,
                 GL_FLOAT, nullptr);
    setTargetSampling(target);
    char samplerName[32];
    std::snprintf(samplerName, sizeof samplerName, "uImages[%i]", i);
    glUniform1i(glGetUniformLocation(state.program, samplerName), i);
  }
  // The additive case clips to the one pixel, with scissoring enabled and blending set to ONE,
  // ONE.
  if (state.additiveBlend) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 1, 1);
  } else {
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
  }
  glRecti(-1, -1, 1, 1);
  // The machine code is made by the time the draw is complete.
  glFinish();
  // Deleting a bound framebuffer or texture drops its binding in this context; SavedState then
  // rebinds the caller's own objects.
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(textureCount, textures.data());
}

bool passCanBeRehearsed(int pass) { return kPassTable[static_cast<std::size_t>(pass)].destination != 0; }

DrawState passDrawState(int pass) {
  const PassDesc& p = kPassTable[static_cast<std::size_t>(pass)];
  DrawState state;
  state.program = programName(p.program);
  // A pass onto the screen counts as one attachment. A pass into slot t + 1 takes the attachment
  // count of target t: for example, destination 3 reads kRenderTargets[2].
  state.attachments = p.destination == 0 ? 1 : kRenderTargets[static_cast<std::size_t>(p.destination - 1)].attachments;
  state.inputCount = p.inputCount;
  for (int i = 0; i < p.inputCount; ++i) {
    state.inputTargets[static_cast<std::size_t>(i)] = targetOfTexture(p.inputs[static_cast<std::size_t>(i)]);
  }
  return state;
}

}  // namespace render
