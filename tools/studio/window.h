// The studio in a window: the platform's editor window, drawn at the window's size
// (following resizes), its keys and mouse mapped to the studio's key names, and the
// song played through the platform's audio output from the transport.
#pragma once

#include <string>

#include "studio.h"

namespace studio {

// Opens the window, starts the studio in it at the window's size (`options`' size is
// the window's first), runs the script's commands (if any, `wait` in wall time) and the
// user's keys until the window closes. Returns the process exit code.
int runWindow(Studio& studio, StudioOptions options, const std::string& script);

}  // namespace studio
