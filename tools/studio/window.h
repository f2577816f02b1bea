// The studio's window: a resizable SDL window with the show's GL context, keys and
// mouse mapped to the studio's key names, and the song played from the transport.
#pragma once

#include <string>

#include "studio.h"

namespace studio {

// Opens the window, starts the studio in it, runs the script's commands (if any) and
// then the user's keys until the window closes. Returns the process exit code.
int runWindow(Studio& studio, const StudioOptions& options, const std::string& script);

}  // namespace studio
