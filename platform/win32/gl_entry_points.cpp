/*
 * Defines the GL entry-point table with every pointer null, then fills it by name through a
 * caller's lookup. Null and the small values some drivers return count as absent.
 */
#include "platform/win32/gl_loader.h"

#define ROADSHOW_DEFINE_GL_ENTRY_POINT(type, name) type name = nullptr;
ROADSHOW_GL_ENTRY_POINTS(ROADSHOW_DEFINE_GL_ENTRY_POINT)
#undef ROADSHOW_DEFINE_GL_ENTRY_POINT

namespace platform {
namespace {

// Some drivers answer an unknown name with a small integer instead of null.
bool isUsableEntryPoint(PROC proc) {
  const auto value = reinterpret_cast<INT_PTR>(proc);
  return value != 0 && value != 1 && value != 2 && value != 3 && value != -1;
}

}  // namespace

// Every name is looked up even after a miss, so `missing` lists all absent ones and each absent
// pointer is reset to null.
bool loadGlEntryPoints(PROC (*lookup)(LPCSTR), std::string& missing) {
  missing.clear();
#define ROADSHOW_LOAD_GL_ENTRY_POINT(type, name)         \
  {                                                      \
    const PROC proc = lookup(#name);                     \
    if (isUsableEntryPoint(proc)) {                      \
      name = reinterpret_cast<type>(reinterpret_cast<void*>(proc)); \
    } else {                                             \
      name = nullptr;                                    \
      missing += missing.empty() ? #name : " " #name;    \
    }                                                    \
  }
  ROADSHOW_GL_ENTRY_POINTS(ROADSHOW_LOAD_GL_ENTRY_POINT)
#undef ROADSHOW_LOAD_GL_ENTRY_POINT
  return missing.empty();
}

}  // namespace platform
