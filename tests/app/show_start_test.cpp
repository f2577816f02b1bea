// The show binary as a user starts it without a display: it must not play unseen, but
// stop at once with one line saying why.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>

namespace {

struct CommandResult {
  int exitCode;
  std::string output;
};

// Runs a command line built only from this file's own constant arguments.
CommandResult run(const std::string& command) {
  CommandResult result{-1, {}};
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  std::array<char, 4096> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe)) result.output += buffer.data();
  const int status = pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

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
