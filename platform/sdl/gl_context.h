// The OpenGL context the show's programs need, made by SDL for a window: shared by the
// show's window and the studio's.
#pragma once

#include <SDL.h>
#include <epoxy/gl.h>

#include <string>

namespace platform::sdl {

// Asks for a double-buffered 4.2 compatibility context without depth or stencil; call
// before the window is created.
inline void requestShowContext() {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
}

// Creates the context on `window` and makes it current; null with one readable line in
// `error` when that fails or the context is older than the programs need.
inline SDL_GLContext createShowContext(SDL_Window* window, std::string& error) {
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (context == nullptr || SDL_GL_MakeCurrent(window, context) != 0) {
    error = std::string("no OpenGL 4.2 compatibility context is available (") + SDL_GetError() + ")";
    if (context != nullptr) SDL_GL_DeleteContext(context);
    return nullptr;
  }
  if (epoxy_gl_version() < 42 || epoxy_is_desktop_gl() == 0) {
    error = "the OpenGL context is older than 4.2 or not desktop OpenGL";
    SDL_GL_DeleteContext(context);
    return nullptr;
  }
  return context;
}

}  // namespace platform::sdl
