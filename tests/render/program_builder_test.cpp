// Building the program table on two threads: the calling thread's context and a worker
// thread's context that shares its objects.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <algorithm>
#include <set>
#include <thread>

#include "engine/show_start.h"
#include "platform/headless_gl.h"
#include "render/program_builder.h"
#include "render/programs.h"
#include "tests/support/gl_harness.h"

namespace {

using gltest::GlTest;

class ProgramBuilding : public GlTest {};

gltest::Program asTestProgram(const render::ProgramBuildResult& result) {
  return {render::programName(result.program), result.linked, result.log};
}

// Builds `program` from the table on a worker thread's shared context.
render::ProgramBuildResult buildOnWorker(int program) {
  auto context = platform::openSharedHeadlessContext();
  EXPECT_NE(context, nullptr);
  render::ProgramBuildResult result;
  if (!context) return result;
  std::thread worker([&] {
    if (!context->makeCurrent()) return;
    result = render::buildTableProgram(program);
    glFinish();
    context->release();
  });
  worker.join();
  return result;
}

TEST_F(ProgramBuilding, AProgramBuiltOnTheWorkerDrawsTheSamePixels) {
  // Generators draw from gl_FragCoord alone: a hash per texel and fractal noise.
  for (int program : {render::program::kLitCells, render::program::kTileMaskNoise}) {
    const auto own = render::buildTableProgram(program);
    ASSERT_TRUE(own.linked) << own.log;
    const gltest::Image expected = gltest::draw(asTestProgram(own), 64, 32);
    const auto fromWorker = buildOnWorker(program);
    ASSERT_TRUE(fromWorker.linked) << fromWorker.log;
    ASSERT_NE(render::programName(program), 0u);
    const gltest::Image drawn = gltest::draw(asTestProgram(fromWorker), 64, 32);
    EXPECT_EQ(drawn.rgba, expected.rgba) << "program " << program;
  }
}

TEST_F(ProgramBuilding, BothThreadsBuildEveryProgramOnceAndEachIsReported) {
  const auto order = engine::programBuildOrder();
  ASSERT_EQ(order.size(), static_cast<std::size_t>(render::kProgramCount));
  EXPECT_EQ(std::set<int>(order.begin(), order.end()).size(), order.size()) << "a program listed twice";
  const auto firstFrames = engine::programsOfTheFirstFrames();
  ASSERT_FALSE(firstFrames.empty());
  EXPECT_TRUE(std::equal(firstFrames.begin(), firstFrames.end(), order.begin()))
      << "the first frames' programs come first";

  render::ProgramBuilder builder(order, {}, platform::openSharedHeadlessContext());
  int reported = 0;
  builder.buildNeeded(firstFrames, [&] { ++reported; });
  for (int program : firstFrames) EXPECT_NE(render::programName(program), 0u) << "program " << program;
  EXPECT_GE(reported, static_cast<int>(firstFrames.size()));
  const auto results = builder.finish([&] { ++reported; });
  EXPECT_EQ(reported, render::kProgramCount) << "the loading bar advances once per program";
  ASSERT_EQ(results.size(), static_cast<std::size_t>(render::kProgramCount));
  std::set<std::uint32_t> names;
  for (int p = 0; p < render::kProgramCount; ++p) {
    EXPECT_EQ(results[static_cast<std::size_t>(p)].program, p);
    EXPECT_TRUE(results[static_cast<std::size_t>(p)].linked) << "program " << p << ":\n" << results[static_cast<std::size_t>(p)].log;
    names.insert(render::programName(p));
  }
  EXPECT_EQ(names.size(), static_cast<std::size_t>(render::kProgramCount)) << "every program has a name of its own";
}

TEST_F(ProgramBuilding, AFailureOnEitherThreadKeepsItsLogWithTheLine) {
  // Broken instrumentation breaks exactly the fourteen marching programs, which both
  // threads take among the others.
  render::SceneInstrumentation broken;
  broken.afterHeader = "#line 7\nthis is not glsl;\n";
  render::ProgramBuilder builder(engine::programBuildOrder(), broken, platform::openSharedHeadlessContext());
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

}  // namespace
