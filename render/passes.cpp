#include "render/passes.h"

#include <cstdio>

#include "platform/gl.h"
#include "render/programs.h"
#include "render/targets.h"
#include "timeline/tables.h"

namespace render {
namespace {

// Constant uniform values at the start of the float pool: 1, 0, 2, 0, 1, 3.
constexpr ConstUniform kBlurSize2{text::uBlurSize, 2, 1};
constexpr ConstUniform kBlurSize3{text::uBlurSize, 5, 1};
constexpr ConstUniform kHorizontal{text::uDirection, 0, 2};  // (1, 0)
constexpr ConstUniform kVertical{text::uDirection, 3, 2};    // (0, 1)
constexpr ConstUniform kGlowOn{text::g, 0, 1};               // g = 1
constexpr ConstUniform kGlowOff{text::g, 1, 1};              // g = 0

constexpr int kBlurProgram = 10;
constexpr int kSceneRolePositions[6] = {7, 8, 9, 14, 15, 50};  // list positions of a set's own passes

constexpr PassDesc pass(int program, int target, std::initializer_list<int> inputs,
                        std::initializer_list<ConstUniform> uniforms = {}) {
  PassDesc p{};
  p.program = program;
  p.destination = target < 0 ? 0 : target + 1;
  for (int input : inputs) p.inputs[static_cast<std::size_t>(p.inputCount++)] = input;
  for (const ConstUniform& u : uniforms) p.uniforms[static_cast<std::size_t>(p.uniformCount++)] = u;
  return p;
}

constexpr int kScreen = -1;

// The six passes a scene set runs with its own programs, in role order; they repeat the
// destinations and inputs of passes 7, 8, 9, 14, 15 and 50.
constexpr std::array<PassDesc, 6> scenePasses(int firstProgram) {
  const int p = firstProgram;
  return {pass(p, 7, {0, 6, 2, 3, 4, 5}), pass(p + 1, 8, {0, 6, 2, 3, 4, 5, 8, 9}), pass(p + 2, 9, {10}),
          pass(p + 3, 8, {7, 11}),        pass(p + 4, 9, {10, 0, 3}),             pass(p + 5, kScreen, {10})};
}

constexpr std::array<PassDesc, kPassCount> makePassTable() {
  std::array<PassDesc, kPassCount> t{};
  for (int g = 0; g < 7; ++g) t[static_cast<std::size_t>(g)] = pass(g, g, {});  // texture generators
  const int setAPrograms[6] = {7, 8, 9, 11, 12, 18};
  auto setA = scenePasses(0);
  for (int role = 0; role < 6; ++role) {
    setA[static_cast<std::size_t>(role)].program = setAPrograms[role];
    t[static_cast<std::size_t>(kSceneRolePositions[role])] = setA[static_cast<std::size_t>(role)];
  }
  t[10] = pass(kBlurProgram, 8, {11}, {kBlurSize2, kGlowOn, kHorizontal});
  t[11] = pass(kBlurProgram, 9, {10}, {kBlurSize2, kVertical});
  t[12] = pass(kBlurProgram, 8, {11}, {kBlurSize3, kHorizontal});
  t[13] = pass(kBlurProgram, 9, {10}, {kBlurSize3, kVertical});
  t[16] = pass(13, 8, {11});  // edge antialiasing
  t[17] = pass(14, 9, {10});  // depth of field 1
  t[18] = pass(15, 7, {11});  // depth of field 2
  // Down-sampling into the six bloom levels, each from the one above.
  t[19] = pass(16, 10, {7});
  for (int level = 2; level <= 6; ++level) t[static_cast<std::size_t>(18 + level)] = pass(16, 9 + level, {10 + level});
  // Four blur passes per level, between the level and its partner target.
  for (int level = 1; level <= 6; ++level) {
    const int levelTarget = 9 + level, partnerTarget = 15 + level;
    const int levelTexture = 11 + level, partnerTexture = 17 + level;
    const auto first = static_cast<std::size_t>(21 + 4 * level);
    t[first] = level == 1 ? pass(kBlurProgram, partnerTarget, {levelTexture}, {kBlurSize2, kHorizontal, kGlowOff})
                          : pass(kBlurProgram, partnerTarget, {levelTexture}, {kBlurSize2, kHorizontal});
    t[first + 1] = pass(kBlurProgram, levelTarget, {partnerTexture}, {kBlurSize2, kVertical});
    t[first + 2] = pass(kBlurProgram, partnerTarget, {levelTexture}, {kBlurSize3, kHorizontal});
    t[first + 3] = pass(kBlurProgram, levelTarget, {partnerTexture}, {kBlurSize3, kVertical});
  }
  t[49] = pass(17, 8, {7, 12, 13, 14, 15, 16, 17, 1});  // bloom composite with lens dirt
  for (int set = 1; set <= 6; ++set) {
    const auto own = scenePasses(13 + 6 * set);
    for (int role = 0; role < 6; ++role) t[static_cast<std::size_t>(45 + 6 * set + role)] = own[static_cast<std::size_t>(role)];
  }
  return t;
}

constexpr std::array<std::int32_t, kPassListCount * kPassListStride> makePassLists() {
  std::array<std::int32_t, kPassListCount * kPassListStride> lists{};
  for (int list = 0; list < kPassListCount; ++list) {
    const auto base = static_cast<std::size_t>(list * kPassListStride);
    lists[base] = kPassListLength;
    for (int i = 0; i < kPassListLength; ++i) lists[base + 1 + static_cast<std::size_t>(i)] = i;
    if (list == 0) continue;
    for (int role = 0; role < 6; ++role) {
      lists[base + 1 + static_cast<std::size_t>(kSceneRolePositions[role])] = 45 + 6 * list + role;
    }
  }
  return lists;
}

constexpr std::array<GLenum, 8> kAttachmentEnums = {
    GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2, GL_COLOR_ATTACHMENT3,
    GL_COLOR_ATTACHMENT4, GL_COLOR_ATTACHMENT5, GL_COLOR_ATTACHMENT6, GL_COLOR_ATTACHMENT7};

PassObserver* currentObserver = nullptr;

}  // namespace

constexpr auto kPassTableValue = makePassTable();
const std::array<PassDesc, kPassCount> kPassTable = kPassTableValue;
const std::array<std::int32_t, kPassListCount * kPassListStride> kPassLists = makePassLists();

bool passRuns(int pass, bool warmUp) {
  const int destination = kPassTable[static_cast<std::size_t>(pass)].destination;
  if (destination == 0) return !warmUp;
  return warmUp || kRenderTargets[static_cast<std::size_t>(destination - 1)].isStatic == 0;
}

bool runPass(int passIndex, float seconds, float beats, std::int32_t screenWidth, std::int32_t screenHeight,
             bool warmUp) {
  if (!passRuns(passIndex, warmUp)) return false;
  const PassDesc& p = kPassTable[static_cast<std::size_t>(passIndex)];
  const GLuint program = programName(p.program);
  glUseProgram(program);
  glBindFramebuffer(GL_FRAMEBUFFER, framebufferOfSlot(p.destination));
  Size size{screenWidth, screenHeight};
  if (p.destination != 0) {
    const int target = p.destination - 1;
    glDrawBuffers(kRenderTargets[static_cast<std::size_t>(target)].attachments, kAttachmentEnums.data());
    size = targetSize(target, screenWidth, screenHeight);
  }
  glViewport(0, 0, size.width, size.height);
  glUniform2f(glGetUniformLocation(program, "uResolution"), static_cast<float>(size.width),
              static_cast<float>(size.height));
  glUniform1f(glGetUniformLocation(program, "uSeconds"), seconds);
  glUniform1f(glGetUniformLocation(program, "uBeats"), beats);
  for (int i = 0; i < p.inputCount; ++i) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
    glBindTexture(GL_TEXTURE_2D, textureName(p.inputs[static_cast<std::size_t>(i)]));
    char samplerName[128];
    std::snprintf(samplerName, sizeof samplerName, "uImages[%i]", i);
    glUniform1i(glGetUniformLocation(program, samplerName), i);
  }
  for (int u = 0; u < p.uniformCount; ++u) {
    const ConstUniform& c = p.uniforms[static_cast<std::size_t>(u)];
    setUniformVector(c.count, glGetUniformLocation(program, textOf(c.name)),
                     timeline::floatPool() + c.offset);
  }
  return true;
}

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

}  // namespace render
