// Filling the GL entry-point table of platform/win32/gl_entry_points.h.
#pragma once

#include <windows.h>

#include <string>

#include "platform/win32/gl_entry_points.h"

namespace platform {

// Fills the table through `lookup` (wglGetProcAddress in the show). Returns false with
// the names that could not be had, space-separated, in `missing`.
bool loadGlEntryPoints(PROC (*lookup)(LPCSTR), std::string& missing);

}  // namespace platform
