// Opens the show's full-screen window as the show does and prints the size the show
// would render at next to the size the GL context really draws into (its viewport at
// first use is the window system's drawable): "client WxH drawable WxH".
#include <epoxy/gl.h>

#include <cstdio>
#include <string>

#include "platform/window.h"

int main() {
  platform::ScreenSize client;
  std::string error;
  if (!platform::openShowWindow(1280, 720, client, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);
  std::printf("client %dx%d drawable %dx%d\n", client.width, client.height, viewport[2], viewport[3]);
  std::fflush(stdout);  // the exit below skips the C library's own flush
  platform::exitProcess(0);
}
