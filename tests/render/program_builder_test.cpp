// Building the program table on two threads: the calling thread's context and a worker
// thread's context that shares its objects.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <functional>
#include <set>
#include <thread>

#include "engine/show_start.h"
#include "platform/headless_gl.h"
#include "render/pass_rehearsal.h"
#include "render/passes.h"
#include "render/program_builder.h"
#include "render/programs.h"
#include "render/targets.h"
#include "tests/support/gl_harness.h"

namespace {

using gltest::GlTest;

class ProgramBuilding : public GlTest {};

// The GL name comes from programName for the result's program index, not from the result itself,
// so drawing uses whatever name the table currently holds for that program.
gltest::Program asTestProgram(const render::ProgramBuildResult& result) {
  return {render::programName(result.program), result.linked, result.log};
}

// Builds `program` from the table on a worker thread's shared context.
render::ProgramBuildResult buildOnWorker(int program) {
  // EXPECT_NE records a failure but does not return, so a null context falls through to the check
  // below and yields a default result, which the caller's ASSERT on linked then reports.
  auto context = platform::openSharedHeadlessContext();
  EXPECT_NE(context, nullptr);
  render::ProgramBuildResult result;
  if (!context) return result;
  // The lambda captures context and result by reference, which is sound only because join() below
  // runs before either leaves scope; if makeCurrent fails, result stays default.
  std::thread worker([&] {
    if (!context->makeCurrent()) return;
    result = render::buildTableProgram(program);
    // glFinish waits until the compile and link commands issued on the worker have completed
    // before the context is released and the calling thread draws with the shared program.
    glFinish();
    context->release();
  });
  worker.join();
  return result;
}

// For each generator, draws with the calling thread's build, rebuilds on the worker, then requires
// byte-identical RGBA, so the shared-context build must leave a working program in the same table
// slot.
TEST_F(ProgramBuilding, AProgramBuiltOnTheWorkerDrawsTheSamePixels) {
  // Generators draw from gl_FragCoord alone: a hash per texel and fractal noise.
  for (int program : {render::program::kLitCells, render::program::kTileMaskNoise}) {
    const auto own = render::buildTableProgram(program);
    ASSERT_TRUE(own.linked) << own.log;
    // The expected image is captured before the worker rebuilds the program.
    const gltest::Image expected = gltest::draw(asTestProgram(own), 64, 32);
    const auto fromWorker = buildOnWorker(program);
    ASSERT_TRUE(fromWorker.linked) << fromWorker.log;
    // asTestProgram below draws with whatever programName returns after the worker build, so that
    // name must be nonzero.
    ASSERT_NE(render::programName(program), 0u);
    const gltest::Image drawn = gltest::draw(asTestProgram(fromWorker), 64, 32);
    EXPECT_EQ(drawn.rgba, expected.rgba) << "program " << program;
  }
}

// First checks the build order itself, then drives a ProgramBuilder through buildNeeded and finish
// and counts its progress callbacks.
TEST_F(ProgramBuilding, BothThreadsBuildEveryProgramOnceAndEachIsReported) {
  const auto order = engine::programBuildOrder();
  ASSERT_EQ(order.size(), static_cast<std::size_t>(render::kProgramCount));
  // Collapsing the order into a set shrinks it if any program appears twice.
  EXPECT_EQ(std::set<int>(order.begin(), order.end()).size(), order.size()) << "a program listed twice";
  for (std::size_t i = 1; i < order.size(); ++i) {
    // The order must be non-increasing in source length; equal lengths in a row pass.
    EXPECT_GE(render::programSourceLength(order[i - 1]), render::programSourceLength(order[i]))
        << "the longest first: program " << order[i - 1] << " before " << order[i];
  }
  // This ties the length used for ordering to the actual assembled text, at least for the first
  // program.
  EXPECT_EQ(render::programSourceLength(order.front()), render::assembleProgramSource(order.front()).size());
  const auto firstFrames = engine::programsOfTheFirstFrames();
  ASSERT_FALSE(firstFrames.empty());

  // The empty braces are default scene instrumentation; the shared context is handed to the
  // builder for its worker.
  render::ProgramBuilder builder(order, {}, platform::openSharedHeadlessContext());
  int reported = 0;
  // The worker may finish other programs while the first-frame ones build, so the callback count
  // may exceed firstFrames.size(), hence GE rather than EQ.
  builder.buildNeeded(firstFrames, [&] { ++reported; });
  for (int program : firstFrames) EXPECT_NE(render::programName(program), 0u) << "program " << program;
  EXPECT_GE(reported, static_cast<int>(firstFrames.size()));
  const auto results = builder.finish([&] { ++reported; });
  // Reports from buildNeeded and finish together must equal the program count: each program is
  // reported once across both calls.
  EXPECT_EQ(reported, render::kProgramCount) << "the loading bar advances once per program";
  ASSERT_EQ(results.size(), static_cast<std::size_t>(render::kProgramCount));
  std::set<std::uint32_t> names;
  for (int p = 0; p < render::kProgramCount; ++p) {
    // Results are indexed by program number, not by build order.
    EXPECT_EQ(results[static_cast<std::size_t>(p)].program, p);
    EXPECT_TRUE(results[static_cast<std::size_t>(p)].linked) << "program " << p << ":\n" << results[static_cast<std::size_t>(p)].log;
    names.insert(render::programName(p));
  }
  EXPECT_EQ(names.size(), static_cast<std::size_t>(render::kProgramCount)) << "every program has a name of its own";
}

using render::BuildState;

// States are indexed by program number, needed lists program numbers, and expected is the program
// to take or -1.
struct NextProgramCase {
  const char* what;
  std::vector<BuildState> states;  // of programs 0 to 4
  std::vector<int> needed;
  int expected;
};

TEST(NextProgramToBuild, FollowsTheOrderAndTakesNeededProgramsOutOfTurn) {
  constexpr auto W = BuildState::Waiting, B = BuildState::Building, D = BuildState::Built;
  // Worked case: needed {3} with 3 Building scans the order 3, 1, …; 3 is taken, 1 is Waiting, so
  // 1 is chosen.
  const std::vector<int> order = {3, 1, 4, 0, 2};
  // Needed programs are taken first in the order's sequence, not the needed list's. Any needed
  // program still Building elsewhere lets the caller help with a waiting one, or wait if none.
  // With every needed program Built, -1 is returned even though others wait.
  const std::vector<NextProgramCase> cases = {
      {"the worker takes the first waiting", {W, W, W, W, W}, {}, 3},
      {"the worker skips what is taken or built", {W, W, W, B, D}, {}, 1},
      {"the worker finds nothing left", {D, B, D, D, B}, {}, -1},
      {"a needed program out of turn", {W, W, W, W, W}, {0}, 0},
      {"the first needed in the order", {W, W, W, W, W}, {2, 0}, 0},
      {"needed ones being built elsewhere: help with the first waiting", {W, W, W, B, W}, {3}, 1},
      {"needed one built, another in hand elsewhere: help", {D, W, B, D, W}, {0, 2}, 1},
      {"nothing waiting while a needed one is in hand: wait", {D, D, B, D, D}, {2}, -1},
      {"every needed one built: nothing to take", {D, W, W, W, D}, {0, 4}, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(render::nextProgramToBuild(order, c.states, c.needed), c.expected) << c.what;
  }
}

TEST_F(ProgramBuilding, AFailureOnEitherThreadKeepsItsLogWithTheLine) {
  // Broken instrumentation breaks exactly the fourteen marching programs, which both
  // threads take among the others.
  render::SceneInstrumentation broken;
  // The injected text sets the line to 7 before an invalid statement, so the log check below
  // expects the error reported as ":7(".
  broken.afterHeader = "#line 7\nthis is not glsl;\n";
  // Per the checks below, only marching programs are expected to fail under this instrumentation;
  // every other program must still link.
  render::ProgramBuilder builder(engine::programBuildOrder(), broken, platform::openSharedHeadlessContext());
  // finish with an empty callback builds every program without a prior buildNeeded.
  const auto results = builder.finish({});
  for (const auto& result : results) {
    if (!render::isMarchingProgram(result.program)) {
      EXPECT_TRUE(result.linked) << "program " << result.program << ":\n" << result.log;
      continue;
    }
    EXPECT_FALSE(result.linked) << "program " << result.program;
    EXPECT_NE(result.log.find(":7("), std::string::npos) << "program " << result.program << ":\n" << result.log;
  }
}


// Runs `work` on a worker thread made current on a context sharing the test's objects.
void onWorker(const std::function<void()>& work) {
  auto context = platform::openSharedHeadlessContext();
  // ASSERT_NE returns only from onWorker, so a missing context skips the work rather than ending
  // the calling test.
  ASSERT_NE(context, nullptr);
  // Unlike buildOnWorker, no glFinish runs before release.
  std::thread worker([&] {
    if (!context->makeCurrent()) return;
    work();
    context->release();
  });
  worker.join();
}

// The first pass of the table that draws `program`.
int firstPassOf(int program) {
  // A linear scan of the pass table; -1 when no pass draws the program, which callers guard with
  // ASSERT_GE.
  for (int pass = 0; pass < render::kPassCount; ++pass) {
    if (render::kPassTable[static_cast<std::size_t>(pass)].program == program) return pass;
  }
  return -1;
}

class Rehearsal : public GlTest {};

TEST_F(Rehearsal, ProgramsDrawTheSamePixelsAfterTheWorkerRehearsedThem) {
  // A generator, which draws from gl_FragCoord alone, and the down-sampling, which
  // reads its input through uImages[0]: the rehearsal sets that sampler on the worker.
  gltest::Image input(32, 16);
  // Each texel differs, red up to 0.93 and green up to 0.75, so reading through the wrong sampler
  // unit would change the down-sampled pixels.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) input.set(x, y, {0.03f * float(x), 0.05f * float(y), 0.5f, 1.0f});
  struct Case {
    int program;
    std::vector<gltest::Input> inputs;
  };
  const std::vector<Case> cases = {{render::program::kLitCells, {}},
                                   {render::program::kDownsample, {{input}}}};
  for (const Case& c : cases) {
    const auto built = render::buildTableProgram(c.program);
    ASSERT_TRUE(built.linked) << built.log;
    const gltest::Image before = gltest::draw(asTestProgram(built), 16, 8, c.inputs);
    const int pass = firstPassOf(c.program);
    ASSERT_GE(pass, 0);
    ASSERT_TRUE(render::passCanBeRehearsed(pass));
    // The rehearsal runs at 1280×720 on the worker while the test draws at 16×8. Uniform values
    // belong to the program object, which the contexts share, so a sampler the worker leaves
    // pointing elsewhere shows up in after.
    onWorker([&] { render::rehearseDraw(render::passDrawState(pass), 1280, 720); });
    const gltest::Image after = gltest::draw(asTestProgram(built), 16, 8, c.inputs);
    EXPECT_EQ(after.rgba, before.rgba) << "program " << c.program;
  }
}

TEST_F(Rehearsal, LeavesTheCallingContextsStateAsItWas) {
  // The bloom composite reads eight inputs: every unit a pass binds is touched.
  const auto built = render::buildTableProgram(render::program::kBloomComposite);
  ASSERT_TRUE(built.linked) << built.log;
  const GLuint program = render::programName(render::program::kBloomComposite);
  // Distinct textures on units 0–7, then unit 3 left active, so a changed binding on any unit, or
  // a changed active unit, alters the snapshot.
  std::array<GLuint, 8> textures{};
  glGenTextures(8, textures.data());
  for (int i = 0; i < 8; ++i) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
    glBindTexture(GL_TEXTURE_2D, textures[static_cast<std::size_t>(i)]);
  }
  glActiveTexture(GL_TEXTURE3);
  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glUseProgram(program);
  const GLint resolution = glGetUniformLocation(program, "uResolution");
  ASSERT_GE(resolution, 0);
  // 7 and 9 are distinctive values, so a rehearsal that rewrites uResolution is detected.
  glUniform2f(resolution, 7.0f, 9.0f);
  glViewport(1, 2, 30, 40);
  glScissor(3, 4, 5, 6);
  glDisable(GL_BLEND);
  glDisable(GL_SCISSOR_TEST);
  // A non-default blend function with blending and scissor test disabled, so enabling either or
  // changing the function is caught.
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

  struct Query {
    GLenum name;
    int count;
  };
  // Viewport and scissor box return four integers each; every other query returns one.
  const std::vector<Query> queries = {{GL_CURRENT_PROGRAM, 1}, {GL_FRAMEBUFFER_BINDING, 1}, {GL_VIEWPORT, 4},
                                      {GL_SCISSOR_BOX, 4},     {GL_ACTIVE_TEXTURE, 1},      {GL_BLEND_SRC_RGB, 1},
                                      {GL_BLEND_DST_RGB, 1},   {GL_BLEND, 1},               {GL_SCISSOR_TEST, 1}};
  // The snapshot switches the active unit to read each binding, then restores the unit, so taking
  // it does not itself change GL_ACTIVE_TEXTURE.
  auto snapshot = [&] {
    std::vector<GLint> values;
    for (const Query& q : queries) {
      std::array<GLint, 4> v{};
      glGetIntegerv(q.name, v.data());
      values.insert(values.end(), v.begin(), v.begin() + q.count);
    }
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    for (int i = 0; i < 8; ++i) {
      glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
      GLint bound = 0;
      glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
      values.push_back(bound);
    }
    glActiveTexture(static_cast<GLenum>(active));
    float size[2] = {};
    glGetUniformfv(program, resolution, size);
    // The integer cast is exact for 7 and 9.
    values.push_back(static_cast<GLint>(size[0]));
    values.push_back(static_cast<GLint>(size[1]));
    return values;
  };
  const std::vector<GLint> before = snapshot();
  // The lens-dirt blob sum draws with additive blending and a scissor box.
  render::DrawState blending = render::passDrawState(firstPassOf(render::program::kBloomComposite));
  for (bool additive : {false, true}) {
    blending.additiveBlend = additive;
    render::rehearseDraw(blending, 1280, 720);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(snapshot(), before) << (additive ? "with" : "without") << " blending";
  }
  // Unbinding before deleting leaves the fixture's context with no current program or framebuffer
  // from this test.
  glUseProgram(0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(8, textures.data());
}

TEST(RehearsalState, FollowsThePassTable) {
  // The scene pass: three attachments, six inputs among them the sky and the ground detail.
  const int scene = firstPassOf(render::program::kSetB.main);
  const render::DrawState state = render::passDrawState(scene);
  EXPECT_EQ(state.attachments, 3);
  EXPECT_EQ(state.inputCount, 6);
  EXPECT_EQ(state.inputTargets[2], render::target::kSky);
  EXPECT_EQ(state.inputTargets[1], render::target::kGroundDetail);
  EXPECT_FALSE(state.additiveBlend);
  // The grading draws to the screen, whose format only the window system knows.
  EXPECT_FALSE(render::passCanBeRehearsed(firstPassOf(render::program::kSetB.grading)));
  EXPECT_TRUE(render::passCanBeRehearsed(scene));
}

}  // namespace
