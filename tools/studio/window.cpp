#include "window.h"

#include <SDL.h>

#include <cstdio>

namespace studio {

int runWindow(Studio&, const StudioOptions&, const std::string&) {
  std::fprintf(stderr, "roadshow-studio: the window is not built yet; use --headless\n");
  return 1;
}

}  // namespace studio
