// The show binary as a user starts it without a display: it must not play unseen, but
// stop at once with one line saying why.
#include <gtest/gtest.h>

#include "tests/support/command.h"


#include <chrono>
#include <string>

namespace {

using testsupport::CommandResult;
CommandResult run(const std::string& command) { return testsupport::runCommand(command); }

TEST(ShowStart, WithoutADisplayExitsAtOnceWithOneLine) {
  // Both SDL's own fallback and a driver asked for by name draw where nobody sees.
  const char* environments[] = {"env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER",
                                "env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen",
                                "env SDL_VIDEODRIVER=dummy"};
  for (const char* environment : environments) {
    const auto start = std::chrono::steady_clock::now();
    const CommandResult r = run(std::string(environment) + " " + ROADSHOW_SHOW);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_NE(r.exitCode, 0) << environment;
    EXPECT_EQ(r.output.rfind("roadshow: no display", 0), 0u) << environment << "\n" << r.output;
    EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << "more than one line:\n" << r.output;
    // The synthesizer's set-up alone takes longer than this on the slowest machine.
    EXPECT_LT(seconds, 20.0) << environment << ": the show did work before refusing";
  }
}

}  // namespace
