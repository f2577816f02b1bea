// OpenGL for the engine: the 1.1 functions and constants of the system's GL, and the
// newer entry points of platform/gl_entry_points.h under their usual names.
#pragma once

#ifdef _WIN32
#include "platform/win32/gl_entry_points.h"
#else
#include <epoxy/gl.h>
#endif
