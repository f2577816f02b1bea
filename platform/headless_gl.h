// Headless OpenGL for the capture tool and the tests: an EGL context on Mesa's
// surfaceless platform, so no X server or window is needed.
#pragma once

#include <string>

namespace platform {

// Makes a 4.2+ compatibility-profile context current on the calling thread.
// Returns false and fills `error` with one readable line when that is impossible.
bool openHeadlessContext(std::string& error);

}  // namespace platform
