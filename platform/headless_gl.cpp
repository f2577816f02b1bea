/*
 * Opens headless EGL contexts. openSurfacelessDisplay prefers Mesa's surfaceless platform and
 * falls back to the default display. openHeadlessContext initialises it, creates a 4.2
 * compatibility context and makes it current with no surface. openSharedHeadlessContext must come
 * afterwards on that same thread: it creates a second context sharing that one's objects, wrapped
 * in EglSharedContext for a worker.
 */
#include "platform/headless_gl.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstring>

namespace platform {
namespace {

EGLDisplay openSurfacelessDisplay() {
  // Looked up at run time; null when EGL lacks the extension, in which case the default display is
  // used.
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (getPlatformDisplay) {
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display != EGL_NO_DISPLAY) return display;
  }
  return eglGetDisplay(EGL_DEFAULT_DISPLAY);
}

// Used by both context creations, so the worker's context asks for the same version and profile as
// the first.
constexpr EGLint kContextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 4,
                                      EGL_CONTEXT_MINOR_VERSION, 2,
                                      EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                      EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                      EGL_NONE};

class EglSharedContext final : public SharedGlContext {
 public:
  EglSharedContext(EGLDisplay display, EGLContext context) : display_(display), context_(context) {}
  ~EglSharedContext() override { eglDestroyContext(display_, context_); }
  bool makeCurrent() override {
    // The bound API is per-thread EGL state, so the worker binds desktop OpenGL itself before
    // making the context current.
    return eglBindAPI(EGL_OPENGL_API) && eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_);
  }
  // Only unbinds; the context is destroyed by the destructor.
  void release() override { eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT); }

 private:
  EGLDisplay display_;
  EGLContext context_;
};

}  // namespace

bool openHeadlessContext(std::string& error) {
  EGLDisplay display = openSurfacelessDisplay();
  EGLint major = 0, minor = 0;
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
    error = "no EGL display could be opened (is Mesa's libegl-mesa0 installed?)";
    return false;
  }
  if (!eglBindAPI(EGL_OPENGL_API)) {
    error = "EGL cannot bind the desktop OpenGL API";
    return false;
  }
  // A surface type of 0 asks for configs without requiring any surface kind, since the context
  // never draws to one.
  const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, 0, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint configCount = 0;
  eglChooseConfig(display, configAttribs, &config, 1, &configCount);
  // When no config matches, the context is created without one.
  EGLContext context = eglCreateContext(display, configCount > 0 ? config : EGL_NO_CONFIG_KHR,
                                        EGL_NO_CONTEXT, kContextAttribs);
  if (context == EGL_NO_CONTEXT) {
    error = "EGL cannot create an OpenGL 4.2 compatibility context";
    return false;
  }
  if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
    error = "EGL cannot make a surfaceless context current";
    return false;
  }
  // epoxy_gl_version gives major times ten plus minor: 4.6 gives 46 and passes, while 3.3 gives 33
  // and fails.
  if (epoxy_gl_version() < 42) {
    error = "the OpenGL context is older than 4.2";
    return false;
  }
  return true;
}

std::unique_ptr<SharedGlContext> openSharedHeadlessContext() {
  const EGLDisplay display = eglGetCurrentDisplay();
  const EGLContext current = eglGetCurrentContext();
  if (display == EGL_NO_DISPLAY || current == EGL_NO_CONTEXT) return nullptr;
  // The same configuration as the current context (none, when it was made without one).
  EGLint configId = 0, configCount = 0;
  EGLConfig config = EGL_NO_CONFIG_KHR;
  eglQueryContext(display, current, EGL_CONFIG_ID, &configId);
  if (configId != 0) {
    const EGLint byId[] = {EGL_CONFIG_ID, configId, EGL_NONE};
    if (!eglChooseConfig(display, byId, &config, 1, &configCount) || configCount == 0) config = EGL_NO_CONFIG_KHR;
  }
  // Passing the current context as the share context is what lets the worker see its programs and
  // textures.
  const EGLContext shared = eglCreateContext(display, config, current, kContextAttribs);
  if (shared == EGL_NO_CONTEXT) return nullptr;
  return std::make_unique<EglSharedContext>(display, shared);
}

}  // namespace platform
