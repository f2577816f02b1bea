// Render targets: 22 framebuffers of RGBA32F textures, numbered 0 to 23 over all
// attachments. Framebuffer slot 0 is the screen, slot t + 1 is target t.
#pragma once

#include <array>
#include <cstdint>

namespace render {

struct RenderTarget {
  std::int32_t attachments;
  std::int32_t width;   // 0: the screen size
  std::int32_t height;  // used only when width is not 0
  std::int32_t divisor;
  std::int32_t isStatic;  // 1: generated once in the warm-up, repeats; 0: redrawn each frame, clamps
};

inline constexpr int kTargetCount = 22;
inline constexpr int kTextureCount = 24;

inline constexpr std::array<RenderTarget, kTargetCount> kRenderTargets = {{
    {1, 1024, 1024, 1, 1},  // 0 tiling noise
    {1, 0, 0, 1, 1},        // 1 lens-dirt pattern, screen sized
    {1, 2048, 2048, 1, 1},  // 2 star and nebula sky
    {1, 512, 512, 1, 1},    // 3 stroke-font atlas
    {1, 256, 256, 1, 1},    // 4 noise with tile mask
    {1, 128, 128, 1, 1},    // 5 random lit cells
    {1, 2048, 2048, 1, 1},  // 6 ground detail
    {3, 0, 0, 1, 0},        // 7 scene: colour+distance, reflection factor, position+normal
    {1, 0, 0, 1, 0},        // 8 full-size work buffer
    {1, 0, 0, 1, 0},        // 9 full-size work buffer
    {1, 0, 0, 2, 0},        // 10..15 bloom levels 1 to 6
    {1, 0, 0, 4, 0},
    {1, 0, 0, 8, 0},
    {1, 0, 0, 16, 0},
    {1, 0, 0, 32, 0},
    {1, 0, 0, 64, 0},
    {1, 0, 0, 2, 0},        // 16..21 blur partners of levels 1 to 6
    {1, 0, 0, 4, 0},
    {1, 0, 0, 8, 0},
    {1, 0, 0, 16, 0},
    {1, 0, 0, 32, 0},
    {1, 0, 0, 64, 0},
}};

// Targets by what they hold (indexes into kRenderTargets).
namespace target {
inline constexpr int kTilingNoise = 0;
inline constexpr int kLensDirt = 1;
inline constexpr int kSky = 2;
inline constexpr int kFontAtlas = 3;
inline constexpr int kTileMaskNoise = 4;
inline constexpr int kLitCells = 5;
inline constexpr int kGroundDetail = 6;
inline constexpr int kScene = 7;
inline constexpr int kWorkA = 8;
inline constexpr int kWorkB = 9;
inline constexpr int kBloom1 = 10;
inline constexpr int kBloom2 = 11;
inline constexpr int kBloom3 = 12;
inline constexpr int kBloom4 = 13;
inline constexpr int kBloom5 = 14;
inline constexpr int kBloom6 = 15;
inline constexpr int kPartner1 = 16;
inline constexpr int kPartner2 = 17;
inline constexpr int kPartner3 = 18;
inline constexpr int kPartner4 = 19;
inline constexpr int kPartner5 = 20;
inline constexpr int kPartner6 = 21;
}  // namespace target

// Texture numbers by what they hold: one per attachment, in target order.
namespace texture {
inline constexpr int kTilingNoise = 0;
inline constexpr int kLensDirt = 1;
inline constexpr int kSky = 2;
inline constexpr int kFontAtlas = 3;
inline constexpr int kTileMaskNoise = 4;
inline constexpr int kLitCells = 5;
inline constexpr int kGroundDetail = 6;
inline constexpr int kSceneColour = 7;      // colour, ray distance in alpha
inline constexpr int kSceneReflection = 8;  // reflection factor
inline constexpr int kScenePosition = 9;    // hit position, packed normal in alpha
inline constexpr int kWorkA = 10;
inline constexpr int kWorkB = 11;
inline constexpr int kBloom1 = 12;
inline constexpr int kBloom2 = 13;
inline constexpr int kBloom3 = 14;
inline constexpr int kBloom4 = 15;
inline constexpr int kBloom5 = 16;
inline constexpr int kBloom6 = 17;
inline constexpr int kPartner1 = 18;
inline constexpr int kPartner2 = 19;
inline constexpr int kPartner3 = 20;
inline constexpr int kPartner4 = 21;
inline constexpr int kPartner5 = 22;
inline constexpr int kPartner6 = 23;
}  // namespace texture

struct Size {
  std::int32_t width;
  std::int32_t height;
  friend bool operator==(const Size&, const Size&) = default;
};

constexpr Size targetSize(int target, std::int32_t screenWidth, std::int32_t screenHeight) {
  const RenderTarget& t = kRenderTargets[static_cast<std::size_t>(target)];
  Size size = t.width == 0 ? Size{screenWidth, screenHeight} : Size{t.width, t.height};
  return {size.width / t.divisor, size.height / t.divisor};
}

// First texture number of a target: the attachment counts of the targets before it.
constexpr int firstTextureOf(int target) {
  int n = 0;
  for (int t = 0; t < target; ++t) n += kRenderTargets[static_cast<std::size_t>(t)].attachments;
  return n;
}

// The target a texture number belongs to.
constexpr int targetOfTexture(int texture) {
  int t = 0;
  while (firstTextureOf(t + 1) <= texture) ++t;
  return t;
}

static_assert(firstTextureOf(kTargetCount) == kTextureCount);
static_assert(firstTextureOf(target::kScene) == texture::kSceneColour && firstTextureOf(target::kWorkA) == texture::kWorkA &&
              firstTextureOf(target::kWorkB) == texture::kWorkB && firstTextureOf(target::kBloom1) == texture::kBloom1 &&
              firstTextureOf(target::kBloom6) == texture::kBloom6 &&
              firstTextureOf(target::kPartner1) == texture::kPartner1 &&
              firstTextureOf(target::kPartner6) == texture::kPartner6,
              "the texture names follow the attachment counts");

void createRenderTargets(std::int32_t screenWidth, std::int32_t screenHeight);

// Draws into the first `count` (at most 8) colour attachments of the bound framebuffer.
void drawIntoAttachments(int count);

// Gives the texture bound to GL_TEXTURE_2D the filtering and wrapping of target
// `target`'s attachments (linear; static targets repeat, the others clamp).
void setTargetSampling(int target);

// Gives the screen-sized targets a new screen size (an editor's window was resized).
// Their contents are undefined until drawn again; the static one among them is drawn
// by the warm-up frame.
void resizeScreenTargets(std::int32_t screenWidth, std::int32_t screenHeight);

// GL names; the screen slot holds 0 unless a headless host redirects it.
std::uint32_t framebufferOfSlot(int slot);
std::uint32_t textureName(int texture);

// Headless hosts have no window framebuffer: they point slot 0 at one of their own.
void redirectScreenSlot(std::uint32_t framebuffer);

// Creates an 8-bit RGBA image of the screen size for the screen pass to draw into and
// redirects slot 0 to it. Returns its framebuffer, or 0 when it cannot be completed.
std::uint32_t createScreenImage(std::int32_t width, std::int32_t height);

}  // namespace render
