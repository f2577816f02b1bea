// The show binary as a user starts it without a display: it must not play unseen, but
// stop at once with one line saying why.
#include <gtest/gtest.h>

#include "tests/support/command.h"


#include <chrono>
#include <cstdio>
#include <cstdlib>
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

// The window covers the screen whether or not the display can switch to 1280 x 720, and
// the size the show renders at is the size GL draws into. On a screen smaller than the
// mode, the window once stayed 1280 x 720, centred and partly off screen, while the show
// rendered at the screen's size: the picture filled only a lower-left corner.
TEST(ShowStart, WindowCoversTheScreenAtTheSizeTheShowRendersAt) {
  if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "xvfb-run is not installed (scripts/setup.sh installs it)";
  const char* screens[] = {"640x360", "960x540", "1280x720", "1920x1080"};
  for (const std::string screen : screens) {
    const CommandResult r = run("xvfb-run -a -s '-screen 0 " + screen + "x24' " SHOW_WINDOW_PROBE " 2>&1");
    ASSERT_EQ(r.exitCode, 0) << screen << "\n" << r.output;
    int clientWidth = 0, clientHeight = 0, drawableWidth = 0, drawableHeight = 0;
    ASSERT_EQ(std::sscanf(r.output.c_str(), "client %dx%d drawable %dx%d", &clientWidth, &clientHeight, &drawableWidth,
                          &drawableHeight),
              4)
        << screen << "\n" << r.output;
    EXPECT_EQ(std::to_string(clientWidth) + "x" + std::to_string(clientHeight), screen);
    EXPECT_EQ(drawableWidth, clientWidth) << screen;
    EXPECT_EQ(drawableHeight, clientHeight) << screen;
  }
}

}  // namespace
