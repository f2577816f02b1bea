// The show's window, GL context and keyboard, behind a small interface so that another
// platform layer (Win32 + WGL) can sit beside this one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/shared_gl_context.h"

namespace platform {

struct ScreenSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// Connects to the window system. Fails with one readable line in `error` when there
// is no display a viewer could see. Quick, so the show asks before any other work.
bool connectDisplay(std::string& error);

// Opens a borderless full-screen window of the requested mode (or the desktop's, when
// the mode cannot be had) with an OpenGL 4.2+ compatibility context and a hidden
// cursor. On failure returns false with one readable line in `error`.
bool openShowWindow(std::int32_t requestWidth, std::int32_t requestHeight, ScreenSize& client, std::string& error);

// A context sharing the show context's objects, for a worker thread that builds
// programs; null when the window system refuses one (the show then builds alone).
std::unique_ptr<SharedGlContext> openSharedShowContext();

void swapBuffers();

// Handles the window system's pending messages; never ends the program by itself.
void drainMessages();

// True when Escape is down or was pressed since the last drain, or the window was
// asked to close.
bool quitRequested();

// Milliseconds from an arbitrary start; wraps like a 32-bit tick counter.
std::uint32_t tickCount();

[[noreturn]] void exitProcess(int code);

}  // namespace platform
