#include <SDL.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/sdl/gl_context.h"
#include "platform/window.h"

namespace platform {
namespace {

// SDL video drivers that show nothing to anyone ("evdev" is the dummy one with input).
constexpr const char* kInvisibleVideoDrivers[] = {"offscreen", "dummy", "evdev"};

SDL_Window* showWindow = nullptr;
bool escapeSeen = false;

// Whether the display has the requested size among its modes, so a switch can give it.
bool displayOffersMode(std::int32_t width, std::int32_t height) {
  SDL_DisplayMode wanted{};
  wanted.w = width;
  wanted.h = height;
  SDL_DisplayMode closest{};
  return SDL_GetClosestDisplayMode(0, &wanted, &closest) != nullptr && closest.w == width && closest.h == height;
}

SDL_Window* createFullScreenWindow(std::int32_t width, std::int32_t height) {
  constexpr Uint32 common = SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_SHOWN;
  // The requested mode, as a real display-mode switch, where the display has it.
  if (displayOffersMode(width, height)) {
    SDL_Window* window = SDL_CreateWindow("Roadshow", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                          common | SDL_WINDOW_FULLSCREEN);
    if (window) return window;
  }
  // Elsewhere the window covers the desktop, made at the desktop's own size: made at the
  // requested size, an X server without a window manager keeps it at that size, centred
  // and partly off screen, while SDL reports the desktop's, so the picture lands shrunk
  // in a corner.
  SDL_DisplayMode desktop{};
  if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
    width = desktop.w;
    height = desktop.h;
  }
  return SDL_CreateWindow("Roadshow", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                          common | SDL_WINDOW_FULLSCREEN_DESKTOP);
}

// Runs `step` with stderr sent to /dev/null: while SDL probes its video drivers, the
// window-system libraries print their own complaints (libwayland about XDG_RUNTIME_DIR,
// say), and the one line the show prints should be the only one.
template <typename Step>
auto withQuietStderr(Step step) {
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved >= 0 && null >= 0) dup2(null, STDERR_FILENO);
  if (null >= 0) close(null);
  const auto result = step();
  if (saved >= 0) {
    dup2(saved, STDERR_FILENO);
    close(saved);
  }
  return result;
}

// The worker's context is made current on the show window too (a GL context needs a
// drawable here); it never draws to it.
class SdlSharedContext final : public SharedGlContext {
 public:
  SdlSharedContext(SDL_Window* window, SDL_GLContext context) : window_(window), context_(context) {}
  ~SdlSharedContext() override { SDL_GL_DeleteContext(context_); }
  bool makeCurrent() override { return SDL_GL_MakeCurrent(window_, context_) == 0; }
  void release() override { SDL_GL_MakeCurrent(window_, nullptr); }

 private:
  SDL_Window* window_;
  SDL_GLContext context_;
};

}  // namespace

bool connectDisplay(std::string& error) {
  if (withQuietStderr([] { return SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER); }) != 0) {
    error = std::string("no display is available (") + SDL_GetError() + ")";
    return false;
  }
  // Without DISPLAY or WAYLAND_DISPLAY, SDL falls back to drivers that draw into memory:
  // the show would play unseen.
  const char* driver = SDL_GetCurrentVideoDriver();
  for (const char* invisible : kInvisibleVideoDrivers) {
    if (driver != nullptr && SDL_strcasecmp(driver, invisible) == 0) {
      error = std::string("no display to show on (SDL's video driver is '") + driver +
              "'; set DISPLAY or WAYLAND_DISPLAY, or render a video with scripts/show.sh)";
      SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER);
      return false;
    }
  }
  return true;
}

bool openShowWindow(std::int32_t requestWidth, std::int32_t requestHeight, ScreenSize& client, std::string& error) {
  if (!connectDisplay(error)) return false;
  sdl::requestShowContext();
  showWindow = createFullScreenWindow(requestWidth, requestHeight);
  if (!showWindow) {
    error = std::string("no full-screen window could be opened (") + SDL_GetError() + ")";
    return false;
  }
  if (sdl::createShowContext(showWindow, error) == nullptr) return false;
  SDL_ShowCursor(SDL_DISABLE);
  int width = 0, height = 0;
  SDL_GL_GetDrawableSize(showWindow, &width, &height);
  client = {width, height};
  return true;
}

std::unique_ptr<SharedGlContext> openSharedShowContext() {
  SDL_GLContext current = SDL_GL_GetCurrentContext();
  if (showWindow == nullptr || current == nullptr) return nullptr;
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
  SDL_GLContext shared = SDL_GL_CreateContext(showWindow);  // current here until given back below
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
  SDL_GL_MakeCurrent(showWindow, current);
  if (shared == nullptr) return nullptr;
  return std::make_unique<SdlSharedContext>(showWindow, shared);
}

void swapBuffers() { SDL_GL_SwapWindow(showWindow); }

void drainMessages() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    // A close request from the window manager (Alt-F4) ends the show like Escape.
    if (event.type == SDL_QUIT) escapeSeen = true;
    if (event.type == SDL_KEYDOWN && event.key.keysym.scancode == SDL_SCANCODE_ESCAPE) escapeSeen = true;
  }
}

bool quitRequested() {
  SDL_PumpEvents();
  const Uint8* keys = SDL_GetKeyboardState(nullptr);
  const bool down = keys && keys[SDL_SCANCODE_ESCAPE];
  const bool seen = escapeSeen;
  escapeSeen = false;
  return down || seen;
}

std::uint32_t tickCount() { return SDL_GetTicks(); }

// Leaves at once without running destructors or joining the synthesizer; SDL_Quit first
// so that a switched display mode is given back to the desktop.
void exitProcess(int code) {
  SDL_Quit();
  std::_Exit(code);
}

}  // namespace platform
