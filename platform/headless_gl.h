// Headless OpenGL for the capture tool and the tests: an EGL context on Mesa's
// surfaceless platform, so no X server or window is needed.
#pragma once

#include <memory>
#include <string>

#include "platform/shared_gl_context.h"

namespace platform {

// Makes a 4.2+ compatibility-profile context current on the calling thread.
// Returns false and fills `error` with one readable line when that is impossible.
bool openHeadlessContext(std::string& error);

// A context sharing the objects of the EGL context current on the calling thread, for a
// worker thread; null when there is none or EGL refuses one.
std::unique_ptr<SharedGlContext> openSharedHeadlessContext();

}  // namespace platform
