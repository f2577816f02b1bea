// The constant render tables against the layout the passes and scenes rely on.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "render/passes.h"
#include "render/programs.h"
#include "render/targets.h"
#include "render/text_table.h"

namespace {

// The row is copied into a vector so EXPECT_EQ can compare it whole and print it on failure.
std::vector<render::TextId> rowOf(int program) {
  const auto texts = render::programTexts(program);
  return {texts.begin(), texts.end()};
}

TEST(ProgramTable, RowsFollowTheSceneSetRoles) {
  using V = std::vector<render::TextId>;
  struct Case {
    int program;
    V texts;
  };
  // Each row lists the text ids concatenated into the program's source, in order; the main
  // programs of sets A and F share ids 0, 1, 2, 11, 13, 16, 18 and 19 and differ elsewhere.
  const Case cases[] = {
      {0, {0, 1, 2, 3}},
      {3, {6}},
      {15, {29, 31}},
      {7, {0, 10, 1, 2, 11, 12, 13, 14, 15, 16, 17, 18, 19}},      // set A main
      {20, {0, 57, 1, 2, 11, 58, 59, 60, 61, 16, 62, 18, 20}},     // set B reflection
      {27, {0, 82, 21}},                                           // set C up-sampling: config after header
      {34, {0, 87, 26}},                                           // set D reflection add
      {41, {0, 1, 2, 90, 27}},                                     // set E overlay: config after libraries
      {54, {0, 1, 2, 107, 35}},                                    // set G grading
      {43, {0, 95, 1, 2, 11, 96, 13, 97, 98, 16, 99, 18, 19}},     // set F main
  };
  for (const auto& c : cases) EXPECT_EQ(rowOf(c.program), c.texts) << "program " << c.program;
}

TEST(ProgramTable, EveryProgramOpensWithAVersionLine) {
  for (int p = 0; p < render::kProgramCount; ++p) {
    // starts_with needs C++20; the loader source is held to the same version line.
    EXPECT_TRUE(render::assembleProgramSource(p).starts_with("#version 420\n")) << "program " << p;
  }
  EXPECT_TRUE(std::string_view(render::kLoaderSource).starts_with("#version 420\n"));
}

TEST(TextTable, FragmentsEndWithANewlineAndNamesAreBare) {
  int fragments = 0;
  for (int id = 0; id < render::kTextCount; ++id) {
    const std::string_view text = render::textOf(id);
    // Every id, fragment or name, must have non-empty text.
    ASSERT_FALSE(text.empty()) << id;
    if (render::isFragment(id)) {
      ++fragments;
    } else {
      // Names must be bare identifiers: no space, newline or semicolon.
      EXPECT_EQ(text.find_first_of(" \n;"), std::string_view::npos) << id;
    }
  }
  EXPECT_EQ(fragments, 61);
  // Text 15 is a lone newline, so a fragment may be nothing but its terminator.
  EXPECT_STREQ(render::textOf(15), "\n");
  EXPECT_STREQ(render::textOf(render::text::uCarTop2), "uCarTop2");
  EXPECT_STREQ(render::textOf(77), "FAR");
}

TEST(RenderTargets, SizesFollowTheScreen) {
  struct Case {
    int target;
    int screenWidth, screenHeight;
    render::Size expected;
  };
  // Target 0 stays 1024×1024 whatever the screen, and targets 1 and 7 follow it. Targets 10–15
  // halve each level, rounding down: 1366 gives 683, 341, 170, 85, 42, 21, and 720 gives 360, 180,
  // 90, 45, 22, 11. Target 21 matches target 15.
  const Case cases[] = {
      {0, 1280, 720, {1024, 1024}}, {1, 1280, 720, {1280, 720}}, {7, 1366, 768, {1366, 768}},
      {10, 1366, 768, {683, 384}},  {11, 1366, 768, {341, 192}},  {12, 1366, 768, {170, 96}},
      {13, 1366, 768, {85, 48}},    {14, 1366, 768, {42, 24}},    {15, 1366, 768, {21, 12}},
      {15, 1280, 720, {20, 11}},    {21, 1280, 720, {20, 11}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(render::targetSize(c.target, c.screenWidth, c.screenHeight), c.expected) << "target " << c.target;
  }
  // Target 7 starts at texture 7 and target 8 at texture 10, so target 7 owns textures 7–9, while
  // texture 23 belongs to target 21.
  EXPECT_EQ(render::firstTextureOf(7), 7);
  EXPECT_EQ(render::firstTextureOf(8), 10);
  EXPECT_EQ(render::targetOfTexture(9), 7);
  EXPECT_EQ(render::targetOfTexture(23), 21);
}

TEST(PassTable, BlurPassesSetTheirConstants) {
  const auto& p10 = render::kPassTable[10];
  ASSERT_EQ(p10.uniformCount, 3);
  EXPECT_EQ(p10.uniforms[1].name, render::text::g);
  EXPECT_EQ(p10.uniforms[1].offset, 0);  // g = 1
  EXPECT_EQ(render::kPassTable[11].uniformCount, 2);  // g carries over from pass 10
  const auto& p25 = render::kPassTable[25];
  ASSERT_EQ(p25.uniformCount, 3);
  EXPECT_EQ(p25.uniforms[2].name, render::text::g);
  EXPECT_EQ(p25.uniforms[2].offset, 1);  // g = 0
  // After pass 25 sets g to 0, no pass 26–48 sets it again.
  for (int pass = 26; pass <= 48; ++pass) {
    for (int u = 0; u < render::kPassTable[static_cast<std::size_t>(pass)].uniformCount; ++u) {
      EXPECT_NE(render::kPassTable[static_cast<std::size_t>(pass)].uniforms[static_cast<std::size_t>(u)].name,
                render::text::g)
          << pass;
    }
  }
  // Level 6 blur: partner target 21 reads texture 17, level target 15 reads 23.
  EXPECT_EQ(render::kPassTable[45].destination, 22);
  // The blur reads a texture of the level target and writes the partner, then reads the partner's
  // texture and writes back.
  EXPECT_EQ(render::kPassTable[45].inputs[0], 17);
  EXPECT_EQ(render::kPassTable[46].destination, 16);
  EXPECT_EQ(render::kPassTable[46].inputs[0], 23);
}

TEST(PassTable, OnlyTheReflectingSetBlursItsReflection) {
  const render::TextId configs[render::kPassListCount] = {
      render::text::SceneAConfig, render::text::SceneBConfig, render::text::SceneCConfig, render::text::SceneDConfig,
      render::text::SceneEConfig, render::text::SceneFConfig, render::text::SceneGConfig};
  for (int list = 0; list < render::kPassListCount; ++list) {
    // The config list follows list order, and a list reflects exactly when its config text defines
    // REFL_FACTOR.
    const bool defined = std::string_view(render::textOf(configs[list])).find("#define REFL_FACTOR") != std::string_view::npos;
    EXPECT_EQ(render::listReflects(list), defined) << "list " << list;
  }
  for (int pass = 0; pass < render::kPassCount; ++pass) {
    // Only passes 10–13 blur just the reflection.
    EXPECT_EQ(render::blursOnlyTheReflection(pass), pass >= 10 && pass <= 13) << "pass " << pass;
  }
}

std::vector<float> constantValues(const render::ConstUniform& u) {
  // Reads u.count floats from u.offset; pass 10's uDirection reads two values, {1, 0}.
  const auto first = render::kPassConstants.begin() + u.offset;
  return {first, first + u.count};
}

TEST(PassTable, ConstantUniformsReadTheirValues) {
  using V = std::vector<float>;
  struct Case {
    int pass;
    int uniform;
    render::TextId name;
    V values;
  };
  // g = 1 at offset 0 and g = 0 at offset 1 agree with the offsets checked in
  // BlurPassesSetTheirConstants.
  const Case cases[] = {
      {10, 0, render::text::uBlurSize, {2}}, {10, 1, render::text::g, {1}},  {10, 2, render::text::uDirection, {1, 0}},
      {11, 1, render::text::uDirection, {0, 1}}, {12, 0, render::text::uBlurSize, {3}},
      {25, 2, render::text::g, {0}},          {48, 0, render::text::uBlurSize, {3}},
      {48, 1, render::text::uDirection, {0, 1}},
  };
  for (const auto& c : cases) {
    const auto& u = render::kPassTable[static_cast<std::size_t>(c.pass)].uniforms[static_cast<std::size_t>(c.uniform)];
    EXPECT_EQ(u.name, c.name) << "pass " << c.pass << " uniform " << c.uniform;
    EXPECT_EQ(constantValues(u), c.values) << "pass " << c.pass << " uniform " << c.uniform;
  }
}

TEST(PassTable, ListsReplaceOnlyTheSceneSetPasses) {
  for (int list = 0; list < render::kPassListCount; ++list) {
    const auto* entries = render::kPassLists.data() + list * render::kPassListStride;
    // Each list opens with its length, 51, followed by 51 pass indices.
    ASSERT_EQ(entries[0], 51);
    for (int i = 0; i < 51; ++i) {
      const bool own = i == 7 || i == 8 || i == 9 || i == 14 || i == 15 || i == 50;
      // List 0 is the identity. Other lists replace positions 7, 8, 9, 14, 15 and 50 with roles
      // 0–5 at 45 + 6·list + role; for list 2, entry 14 becomes 60 and entry 50 becomes 62.
      const int expected = own && list > 0 ? 45 + 6 * list + (i <= 9 ? i - 7 : i == 14 ? 3 : i == 15 ? 4 : 5) : i;
      EXPECT_EQ(entries[1 + i], expected) << "list " << list << " entry " << i;
    }
  }
  // The set passes repeat the destinations and inputs of the set A passes.
  for (int set = 1; set <= 6; ++set) {
    const int positions[6] = {7, 8, 9, 14, 15, 50};
    for (int role = 0; role < 6; ++role) {
      const auto& own = render::kPassTable[static_cast<std::size_t>(45 + 6 * set + role)];
      const auto& a = render::kPassTable[static_cast<std::size_t>(positions[role])];
      // Set passes draw program 13 + 6·set + role; set 2's role 0 is pass 57 with program 25.
      EXPECT_EQ(own.program, 13 + 6 * set + role);
      EXPECT_EQ(own.destination, a.destination);
      EXPECT_EQ(own.inputCount, a.inputCount);
      EXPECT_EQ(own.inputs, a.inputs);
      // Set passes carry no constant uniforms of their own.
      EXPECT_EQ(own.uniformCount, 0);
    }
  }
}

TEST(PassTable, RunRule) {
  struct Case {
    int pass;
    bool warmUp;
    bool runs;
  };
  // Static targets draw only in the warm-up, per-frame targets always, and the screen pass never
  // during the warm-up.
  const Case cases[] = {
      {0, true, true},  {0, false, false},   // static target: warm-up only
      {7, true, true},  {7, false, true},    // per-frame target: always
      {50, true, false}, {50, false, true},  // the screen: never in the warm-up
  };
  for (const auto& c : cases) EXPECT_EQ(render::passRuns(c.pass, c.warmUp), c.runs) << c.pass << " " << c.warmUp;
}

}  // namespace
