// The engine's GL entry points on Windows: opengl32 exports only OpenGL 1.1, so every
// newer function is a pointer in this table, fetched by name once a context is current
// (platform/win32/gl_loader.h). The GL headers are taken without <windows.h>, whose
// macros (FAR, NEAR, min, ...) would collide with the engine's names.
#pragma once

#ifndef APIENTRY
#define APIENTRY __stdcall
#endif
#ifndef WINGDIAPI
#define WINGDIAPI __declspec(dllimport)
#endif

#include <GL/gl.h>
#include <GL/glext.h>

#include "platform/gl_entry_points.h"

#define ROADSHOW_DECLARE_GL_ENTRY_POINT(type, name) extern type name;
ROADSHOW_GL_ENTRY_POINTS(ROADSHOW_DECLARE_GL_ENTRY_POINT)
#undef ROADSHOW_DECLARE_GL_ENTRY_POINT
