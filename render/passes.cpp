/*
 * Builds the pass table at compile time with constexpr helpers, checks it with static_asserts, and
 * derives the seven pass lists from it. Each entry gives its destination as a framebuffer slot,
 * its inputs as texture numbers bound to units in order, and its constant uniforms as slices of
 * kPassConstants. runPass applies one entry to the GL context and leaves the draw itself to the
 * caller. Two globals hold hooks set from outside: the observer, which is only stored and handed
 * back here, and the program waiter, which runPass calls.
 */
#include "render/passes.h"

#include <cstdio>
#include <initializer_list>
#include <utility>

#include "platform/gl.h"
#include "render/programs.h"
#include "render/targets.h"

namespace render {
namespace {

// Each constant uniform is a slice of kPassConstants {1, 0, 2, 0, 1, 3}: offset 2 with one value
// gives uBlurSize 2, and offset 5 gives 3.
constexpr ConstUniform kBlurSize2{text::uBlurSize, 2, 1};
constexpr ConstUniform kBlurSize3{text::uBlurSize, 5, 1};
// The slices overlap. kHorizontal and kGlowOn both start at offset 0, and kGlowOff's 0 is the
// second value of kHorizontal's pair.
constexpr ConstUniform kHorizontal{text::uDirection, 0, 2};  // (1, 0)
constexpr ConstUniform kVertical{text::uDirection, 3, 2};    // (0, 1)
// All blurs share program::kBlur, and a uniform keeps its value in its program. Only pass 10 sets
// g to 1 and only pass 25 sets it to 0, so passes 11 to 13 draw with g = 1 and passes 26 to 48
// with g = 0, as long as each list runs them in table order.
constexpr ConstUniform kGlowOn{text::g, 0, 1};               // g = 1
constexpr ConstUniform kGlowOff{text::g, 1, 1};              // g = 0

// pass() stores this as slot 0 and stores target t as slot t + 1, so target 0 and the screen never
// share a slot.
constexpr int kScreen = -1;

// Fills a zeroed PassDesc; inputCount and uniformCount grow as the lists are copied and end as the
// list lengths. At most 8 inputs and 3 uniforms fit. Example: target 4 with one input gives
// destination 5, inputCount 1 and uniformCount 0.
constexpr PassDesc pass(int program, int target, std::initializer_list<int> inputs,
                        std::initializer_list<ConstUniform> uniforms = {}) {
  PassDesc p{};
  p.program = program;
  p.destination = target == kScreen ? 0 : target + 1;
  for (int input : inputs) p.inputs[static_cast<std::size_t>(p.inputCount++)] = input;
  for (const ConstUniform& u : uniforms) p.uniforms[static_cast<std::size_t>(p.uniformCount++)] = u;
  return p;
}

// Blur passes differ only in target, input and constant uniforms; every one of them runs
// program::kBlur on one input.
constexpr PassDesc blur(int target, int input, std::initializer_list<ConstUniform> uniforms) {
  return pass(program::kBlur, target, {input}, uniforms);
}

// The six passes of a scene set: every set draws them with the same targets and inputs.
constexpr PassDesc sceneMain(const SceneSetPrograms& set) {
  using namespace texture;
  return pass(set.main, target::kScene, {kTilingNoise, kGroundDetail, kSky, kFontAtlas, kTileMaskNoise, kLitCells});
}
constexpr PassDesc sceneReflection(const SceneSetPrograms& set) {
  using namespace texture;
  return pass(set.reflection, target::kWorkA,
              {kTilingNoise, kGroundDetail, kSky, kFontAtlas, kTileMaskNoise, kLitCells, kSceneReflection, kScenePosition});
}
constexpr PassDesc reflectionUpsample(const SceneSetPrograms& set) {
  return pass(set.reflectionUpsample, target::kWorkB, {texture::kWorkA});
}
constexpr PassDesc reflectionAdd(const SceneSetPrograms& set) {
  return pass(set.reflectionAdd, target::kWorkA, {texture::kSceneColour, texture::kWorkB});
}
constexpr PassDesc overlay(const SceneSetPrograms& set) {
  return pass(set.overlay, target::kWorkB, {texture::kWorkA, texture::kTilingNoise, texture::kFontAtlas});
}
constexpr PassDesc grading(const SceneSetPrograms& set) { return pass(set.grading, kScreen, {texture::kWorkA}); }

// Passes 0 to 50 are the whole chain of scene set A; 51 to 86 the six own passes of
// sets B to G. The blur passes ping-pong between a target and its partner.
constexpr std::array<PassDesc, kPassCount> kPassTableValue = {{
    // 0-6: texture generators, each into its static target
    pass(program::kTilingNoise, target::kTilingNoise, {}),
    pass(program::kLensDirt, target::kLensDirt, {}),
    pass(program::kSky, target::kSky, {}),
    pass(program::kFontAtlas, target::kFontAtlas, {}),
    pass(program::kTileMaskNoise, target::kTileMaskNoise, {}),
    pass(program::kLitCells, target::kLitCells, {}),
    pass(program::kGroundDetail, target::kGroundDetail, {}),
    // 7-9: the scene, its reflection and the reflection's up-sampling
    sceneMain(program::kSetA),
    sceneReflection(program::kSetA),
    reflectionUpsample(program::kSetA),
    // 10-13: blurring the reflection
    blur(target::kWorkA, texture::kWorkB, {kBlurSize2, kGlowOn, kHorizontal}),
    blur(target::kWorkB, texture::kWorkA, {kBlurSize2, kVertical}),
    blur(target::kWorkA, texture::kWorkB, {kBlurSize3, kHorizontal}),
    blur(target::kWorkB, texture::kWorkA, {kBlurSize3, kVertical}),
    // 14-15
    reflectionAdd(program::kSetA),
    overlay(program::kSetA),
    // 16-18: antialiasing and the two depth-of-field passes, back into the scene target
    pass(program::kEdgeAntialiasing, target::kWorkA, {texture::kWorkB}),
    pass(program::kDofFirst, target::kWorkB, {texture::kWorkA}),
    pass(program::kDofSecond, target::kScene, {texture::kWorkB}),
    // 19-24: down-sampling into the six bloom levels, each from the one above
    pass(program::kDownsample, target::kBloom1, {texture::kSceneColour}),
    pass(program::kDownsample, target::kBloom2, {texture::kBloom1}),
    pass(program::kDownsample, target::kBloom3, {texture::kBloom2}),
    pass(program::kDownsample, target::kBloom4, {texture::kBloom3}),
    pass(program::kDownsample, target::kBloom5, {texture::kBloom4}),
    pass(program::kDownsample, target::kBloom6, {texture::kBloom5}),
    // 25-48: four blur passes per level, between the level and its partner
    blur(target::kPartner1, texture::kBloom1, {kBlurSize2, kHorizontal, kGlowOff}),
    blur(target::kBloom1, texture::kPartner1, {kBlurSize2, kVertical}),
    blur(target::kPartner1, texture::kBloom1, {kBlurSize3, kHorizontal}),
    blur(target::kBloom1, texture::kPartner1, {kBlurSize3, kVertical}),
    blur(target::kPartner2, texture::kBloom2, {kBlurSize2, kHorizontal}),
    blur(target::kBloom2, texture::kPartner2, {kBlurSize2, kVertical}),
    blur(target::kPartner2, texture::kBloom2, {kBlurSize3, kHorizontal}),
    blur(target::kBloom2, texture::kPartner2, {kBlurSize3, kVertical}),
    blur(target::kPartner3, texture::kBloom3, {kBlurSize2, kHorizontal}),
    blur(target::kBloom3, texture::kPartner3, {kBlurSize2, kVertical}),
    blur(target::kPartner3, texture::kBloom3, {kBlurSize3, kHorizontal}),
    blur(target::kBloom3, texture::kPartner3, {kBlurSize3, kVertical}),
    blur(target::kPartner4, texture::kBloom4, {kBlurSize2, kHorizontal}),
    blur(target::kBloom4, texture::kPartner4, {kBlurSize2, kVertical}),
    blur(target::kPartner4, texture::kBloom4, {kBlurSize3, kHorizontal}),
    blur(target::kBloom4, texture::kPartner4, {kBlurSize3, kVertical}),
    blur(target::kPartner5, texture::kBloom5, {kBlurSize2, kHorizontal}),
    blur(target::kBloom5, texture::kPartner5, {kBlurSize2, kVertical}),
    blur(target::kPartner5, texture::kBloom5, {kBlurSize3, kHorizontal}),
    blur(target::kBloom5, texture::kPartner5, {kBlurSize3, kVertical}),
    blur(target::kPartner6, texture::kBloom6, {kBlurSize2, kHorizontal}),
    blur(target::kBloom6, texture::kPartner6, {kBlurSize2, kVertical}),
    blur(target::kPartner6, texture::kBloom6, {kBlurSize3, kHorizontal}),
    blur(target::kBloom6, texture::kPartner6, {kBlurSize3, kVertical}),
    // 49: bloom composite with lens dirt
    pass(program::kBloomComposite, target::kWorkA,
         {texture::kSceneColour, texture::kBloom1, texture::kBloom2, texture::kBloom3, texture::kBloom4,
          texture::kBloom5, texture::kBloom6, texture::kLensDirt}),
    // 50: grading onto the screen
    grading(program::kSetA),
    // 51-56: set B
    sceneMain(program::kSetB), sceneReflection(program::kSetB), reflectionUpsample(program::kSetB),
    reflectionAdd(program::kSetB), overlay(program::kSetB), grading(program::kSetB),
    // 57-62: set C
    sceneMain(program::kSetC), sceneReflection(program::kSetC), reflectionUpsample(program::kSetC),
    reflectionAdd(program::kSetC), overlay(program::kSetC), grading(program::kSetC),
    // 63-68: set D
    sceneMain(program::kSetD), sceneReflection(program::kSetD), reflectionUpsample(program::kSetD),
    reflectionAdd(program::kSetD), overlay(program::kSetD), grading(program::kSetD),
    // 69-74: set E
    sceneMain(program::kSetE), sceneReflection(program::kSetE), reflectionUpsample(program::kSetE),
    reflectionAdd(program::kSetE), overlay(program::kSetE), grading(program::kSetE),
    // 75-80: set F
    sceneMain(program::kSetF), sceneReflection(program::kSetF), reflectionUpsample(program::kSetF),
    reflectionAdd(program::kSetF), overlay(program::kSetF), grading(program::kSetF),
    // 81-86: set G
    sceneMain(program::kSetG), sceneReflection(program::kSetG), reflectionUpsample(program::kSetG),
    reflectionAdd(program::kSetG), overlay(program::kSetG), grading(program::kSetG),
}};

// Compile-time check that every constant uniform's slice lies inside kPassConstants. kVertical
// needs 3 + 2 = 5 ≤ 6 and kBlurSize3 needs 5 + 1 = 6 ≤ 6; an offset of 5 with two values would
// fail the static_assert.
constexpr bool constantsLieInTheirArray() {
  for (const PassDesc& p : kPassTableValue) {
    for (int u = 0; u < p.uniformCount; ++u) {
      const ConstUniform& c = p.uniforms[static_cast<std::size_t>(u)];
      if (c.offset < 0 || c.offset + c.count > static_cast<int>(kPassConstants.size())) return false;
    }
  }
  return true;
}
static_assert(constantsLieInTheirArray());

// Each set's six passes in role order, one row per pass list; set A's lie inside its chain.
constexpr std::array<std::array<std::int32_t, 6>, kPassListCount> kSceneSetPasses = {{
    {7, 8, 9, 14, 15, 50},     // A
    {51, 52, 53, 54, 55, 56},  // B
    {57, 58, 59, 60, 61, 62},  // C
    {63, 64, 65, 66, 67, 68},  // D
    {69, 70, 71, 72, 73, 74},  // E
    {75, 76, 77, 78, 79, 80},  // F
    {81, 82, 83, 84, 85, 86},  // G
}};

// Compile-time check that pass kSceneSetPasses[s][role] runs set s's program for that role. The
// roles come in the order main, reflection, reflectionUpsample, reflectionAdd, overlay, grading,
// which is also the column order makePassLists pairs against row 0. A row pointing at another
// set's pass fails the assert.
constexpr bool passesRunTheirSetsPrograms() {
  constexpr std::array<SceneSetPrograms, kPassListCount> sets = {program::kSetA, program::kSetB, program::kSetC,
                                                                 program::kSetD, program::kSetE, program::kSetF,
                                                                 program::kSetG};
  for (std::size_t s = 0; s < sets.size(); ++s) {
    const SceneSetPrograms& set = sets[s];
    const int roles[6] = {set.main, set.reflection, set.reflectionUpsample, set.reflectionAdd, set.overlay, set.grading};
    for (std::size_t role = 0; role < 6; ++role) {
      if (kPassTableValue[static_cast<std::size_t>(kSceneSetPasses[s][role])].program != roles[role]) return false;
    }
  }
  return true;
}
static_assert(passesRunTheirSetsPrograms(), "each set's passes in the list rows run that set's programs");

// List k is set A's chain (passes 0 to 50) with set A's six passes replaced by set k's.
constexpr std::array<std::int32_t, kPassListCount * kPassListStride> makePassLists() {
  std::array<std::int32_t, kPassListCount * kPassListStride> lists{};
  for (std::size_t list = 0; list < kPassListCount; ++list) {
    // Each list takes 52 ints (kPassListStride): the count 51 at base, then the pass indexes at
    // base + 1 to base + 51. List 2 starts at 2 × 52 = 104.
    const std::size_t base = list * kPassListStride;
    lists[base] = kPassListLength;
    // The list starts as passes 0 to 50 in order, which is set A's whole chain.
    for (int i = 0; i < kPassListLength; ++i) lists[base + 1 + static_cast<std::size_t>(i)] = i;
    for (std::size_t role = 0; role < 6; ++role) {
      // Set A's positions 7, 8, 9, 14, 15 and 50 are overwritten with this list's row. For list 2
      // (set C), lists[104 + 1 + 7] becomes 57 and so on up to lists[104 + 1 + 50] = 62; list 0
      // writes back the same numbers.
      lists[base + 1 + static_cast<std::size_t>(kSceneSetPasses[0][role])] = kSceneSetPasses[list][role];
    }
  }
  return lists;
}

// nullptr means no observer; it is set through setPassObserver and read back through passObserver.
PassObserver* currentObserver = nullptr;
// Empty until setProgramWaiter stores a waiter; runPass calls it only while it is non-empty.
std::function<void(int)> programWaiter;

}  // namespace

const std::array<PassDesc, kPassCount> kPassTable = kPassTableValue;
const std::array<std::int32_t, kPassListCount * kPassListStride> kPassLists = makePassLists();

// Only list 0, set A's chain, reflects.
bool listReflects(int list) { return list == 0; }

// True for the four blurs at passes 10 to 13, whose input is kWorkA or kWorkB. The bloom blurs
// read bloom and partner textures and give false.
bool blursOnlyTheReflection(int pass) {
  const PassDesc& p = kPassTable[static_cast<std::size_t>(pass)];
  const int input = p.inputs[0];
  return p.program == program::kBlur && (input == texture::kWorkA || input == texture::kWorkB);
}

// Passes onto the screen (slot 0) run only outside the warm-up. Passes into a target whose
// isStatic is nonzero run only in the warm-up. Passes into any other target run in both.
bool passRuns(int pass, bool warmUp) {
  const int destination = kPassTable[static_cast<std::size_t>(pass)].destination;
  if (destination == 0) return !warmUp;
  return warmUp || kRenderTargets[static_cast<std::size_t>(destination - 1)].isStatic == 0;
}

bool runPass(int passIndex, float seconds, float beats, std::int32_t screenWidth, std::int32_t screenHeight,
             bool warmUp) {
  // Returns before touching any GL state, so a skipped pass leaves the context as the previous
  // pass left it.
  if (!passRuns(passIndex, warmUp)) return false;
  const PassDesc& p = kPassTable[static_cast<std::size_t>(passIndex)];
  // The waiter runs before programName and glUseProgram, so a program is never bound before it is
  // built.
  if (programWaiter) programWaiter(p.program);
  const GLuint program = programName(p.program);
  glUseProgram(program);
  glBindFramebuffer(GL_FRAMEBUFFER, framebufferOfSlot(p.destination));
  // `size` feeds uResolution and `drawn` the viewport. They differ only in the warm-up for a
  // target that is not static: the viewport is 1x1 there, while uResolution still holds the
  // target's full size.
  Size size{screenWidth, screenHeight};
  Size drawn = size;
  if (p.destination != 0) {
    const int target = p.destination - 1;
    drawIntoAttachments(kRenderTargets[static_cast<std::size_t>(target)].attachments);
    size = targetSize(target, screenWidth, screenHeight);
    drawn = warmUp && !kRenderTargets[static_cast<std::size_t>(target)].isStatic ? kWarmUpChainViewport : size;
  }
  glViewport(0, 0, drawn.width, drawn.height);
  // Locations are looked up by name on every run. A name the program does not use gives -1, and
  // glUniform calls ignore -1, so a program need not declare every standard uniform.
  glUniform2f(glGetUniformLocation(program, "uResolution"), static_cast<float>(size.width),
              static_cast<float>(size.height));
  glUniform1f(glGetUniformLocation(program, "uSeconds"), seconds);
  glUniform1f(glGetUniformLocation(program, "uBeats"), beats);
  // Inputs take units 0 to inputCount - 1; higher units keep whatever earlier passes bound there.
  for (int i = 0; i < p.inputCount; ++i) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
    glBindTexture(GL_TEXTURE_2D, textureName(p.inputs[static_cast<std::size_t>(i)]));
    char samplerName[128];
    std::snprintf(samplerName, sizeof samplerName, "uImages[%i]", i);
    glUniform1i(glGetUniformLocation(program, samplerName), i);
  }
  for (int u = 0; u < p.uniformCount; ++u) {
    const ConstUniform& c = p.uniforms[static_cast<std::size_t>(u)];
    // Passes a pointer into kPassConstants at the slice's offset: kVertical hands over
    // &kPassConstants[3] with count 2, so uDirection gets (0, 1). The static_assert above keeps
    // every slice in range.
    setUniformVector(c.count, glGetUniformLocation(program, textOf(c.name)), kPassConstants.data() + c.offset);
  }
  // True means the pass is set up; the caller issues the draw.
  return true;
}

// A count of 1, 2 or 3 picks the matching vector size; any other count, 4 included, sets a vec4
// and reads four floats.
void setUniformVector(int count, std::int32_t location, const float* values) {
  switch (count) {
    case 1: glUniform1fv(location, 1, values); break;
    case 2: glUniform2fv(location, 1, values); break;
    case 3: glUniform3fv(location, 1, values); break;
    default: glUniform4fv(location, 1, values); break;
  }
}

void setPassObserver(PassObserver* observer) { currentObserver = observer; }
PassObserver* passObserver() { return currentObserver; }

// Storing an empty function stops runPass from calling a waiter.
void setProgramWaiter(std::function<void(int program)> waiter) { programWaiter = std::move(waiter); }

}  // namespace render
