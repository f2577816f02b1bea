/*
 * Creates and keeps the GL framebuffers and textures behind kRenderTargets. createRenderTargets
 * must run first: it fills framebufferSlots (slot 0 for the screen, slot t + 1 for target t) and
 * textureNames, with one texture per attachment in target order, so texture n matches
 * firstTextureOf. resizeScreenTargets reallocates the screen-sized textures in place.
 * createScreenImage or redirectScreenSlot point slot 0 at an off-screen framebuffer.
 */
#include "render/targets.h"

#include "platform/gl.h"

namespace render {
namespace {

std::array<GLuint, kTargetCount + 1> framebufferSlots{};
std::array<GLuint, kTextureCount> textureNames{};

}  // namespace

void drawIntoAttachments(int count) {
  constexpr std::array<GLenum, 8> kAttachmentEnums = {
      GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2, GL_COLOR_ATTACHMENT3,
      GL_COLOR_ATTACHMENT4, GL_COLOR_ATTACHMENT5, GL_COLOR_ATTACHMENT6, GL_COLOR_ATTACHMENT7};
  // glDrawBuffers reads count entries from this array, so count must not exceed 8.
  glDrawBuffers(count, kAttachmentEnums.data());
}

void setTargetSampling(int target) {
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Static targets keep the texture's default wrap mode, which in GL is repeat.
  if (!kRenderTargets[static_cast<std::size_t>(target)].isStatic) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
  }
}

void createRenderTargets(std::int32_t screenWidth, std::int32_t screenHeight) {
  // Slot 0 holds the GL default framebuffer until it is redirected; the generated names go to
  // slots 1 onward.
  framebufferSlots[0] = 0;
  glGenFramebuffers(kTargetCount, framebufferSlots.data() + 1);
  glGenTextures(kTextureCount, textureNames.data());
  int n = 0;
  for (int t = 0; t < kTargetCount; ++t) {
    const RenderTarget& target = kRenderTargets[static_cast<std::size_t>(t)];
    glBindFramebuffer(GL_FRAMEBUFFER, framebufferSlots[static_cast<std::size_t>(t + 1)]);
    // n counts attachments across all targets, so target 7's three textures get 7, 8 and 9, the
    // same numbers firstTextureOf computes.
    for (int k = 0; k < target.attachments; ++k, ++n) {
      glBindTexture(GL_TEXTURE_2D, textureNames[static_cast<std::size_t>(n)]);
      // Example: a 1920×1080 screen with divisor 64 gives 30×16 by integer division.
      const Size size = targetSize(t, screenWidth, screenHeight);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, size.width, size.height, 0, GL_RGBA, GL_FLOAT, nullptr);
      setTargetSampling(t);
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(k), GL_TEXTURE_2D,
                             textureNames[static_cast<std::size_t>(n)], 0);
    }
  }
}

void resizeScreenTargets(std::int32_t screenWidth, std::int32_t screenHeight) {
  for (int t = 0; t < kTargetCount; ++t) {
    const RenderTarget& target = kRenderTargets[static_cast<std::size_t>(t)];
    // Fixed-size targets keep their storage; only width-0 targets follow the screen size.
    if (target.width != 0) continue;
    const Size size = targetSize(t, screenWidth, screenHeight);
    for (int k = 0; k < target.attachments; ++k) {
      glBindTexture(GL_TEXTURE_2D, textureNames[static_cast<std::size_t>(firstTextureOf(t) + k)]);
      // Reallocating storage under the same texture name keeps the texture attached to its
      // framebuffer and keeps its sampling parameters, but its contents become undefined.
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, size.width, size.height, 0, GL_RGBA, GL_FLOAT, nullptr);
    }
  }
}

std::uint32_t framebufferOfSlot(int slot) { return framebufferSlots[static_cast<std::size_t>(slot)]; }

std::uint32_t textureName(int texture) { return textureNames[static_cast<std::size_t>(texture)]; }

void redirectScreenSlot(std::uint32_t framebuffer) { framebufferSlots[0] = framebuffer; }

std::uint32_t createScreenImage(std::int32_t width, std::int32_t height) {
  GLuint framebuffer = 0, texture = 0;
  glGenFramebuffers(1, &framebuffer);
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  // On an incomplete framebuffer, slot 0 keeps its previous framebuffer.
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return 0;
  redirectScreenSlot(framebuffer);
  return framebuffer;
}

}  // namespace render
