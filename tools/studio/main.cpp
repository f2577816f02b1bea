// roadshow-studio: the show's engine and content as an editor, in a window or headless
// (EGL) under a script.
//
//   roadshow-studio [--source-root DIR] [--size WxH] [--headless] [--script FILE]
//                   [--keys FILE] [--no-audio] [--hud]
#include <CLI/CLI.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "studio.h"
#include "tools/common/screen_size.h"
#include "window.h"

namespace {

// Runs the commands of a script (or standard input) in order; a bad command names its
// line and stops the run.
int runScript(studio::Studio& studio, std::istream& in, const std::string& name) {
  std::string line;
  for (int number = 1; !studio.quitRequested() && std::getline(in, line); ++number) {
    std::string error;
    if (!studio.runCommand(line, error)) {
      std::fprintf(stderr, "%s:%d: %s\n", name.c_str(), number, error.c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"The show as an editor: transport, HUD, hot reload, free camera, scripting"};
  std::string root = ROADSHOW_SOURCE_DIR, size = "1280x720", script, keys;
  bool headless = false, noAudio = false, hud = false;
  app.add_option("--source-root", root, "the tree whose shaders/ and content/ are watched and compiled")
      ->check(CLI::ExistingDirectory);
  app.add_option("--size", size, "rendering size WxH");
  app.add_flag("--headless", headless, "no window: render through EGL, run the script, exit");
  app.add_option("--script", script, "commands to run (headless: standard input when not given)")
      ->check(CLI::ExistingFile);
  app.add_option("--keys", keys, "K appends the camera key lines to this file");
  app.add_flag("--no-audio", noAudio, "do not render the song (the transport runs silent)");
  app.add_flag("--hud", hud, "start with the HUD shown (a window always does)");
  CLI11_PARSE(app, argc, argv);

  studio::StudioOptions options;
  options.tree.root = root;
  options.headless = headless;
  options.audio = !noAudio;
  options.showHud = hud || !headless;
  options.keysFile = keys;
  if (!toolcommon::parseScreenSize(size, options.width, options.height)) {
    std::fprintf(stderr, "roadshow-studio: --size must be %s, got '%s'\n", toolcommon::screenSizeRule().c_str(), size.c_str());
    return 2;
  }

  studio::Studio studio;
  std::string error;
  if (!headless) return studio::runWindow(studio, options, script);
  if (!studio.start(options, error)) {
    std::fprintf(stderr, "roadshow-studio: %s\n", error.c_str());
    return 1;
  }
  if (script.empty()) return runScript(studio, std::cin, "<stdin>");
  std::ifstream in(script);
  return runScript(studio, in, script);
}
