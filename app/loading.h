// The loading screen: a frame with a striped bar that grows with the progress of the
// program builds, redrawn and presented after every build step.
#pragma once

#include <cstdint>

namespace app {

inline constexpr float kLoadingStep = 0.025f;

struct LoadingScreen {
  std::uint32_t program = 0;
  float progress = 0.0f;  // loadProgress
  std::int32_t width = 0;
  std::int32_t height = 0;
  void (*present)() = nullptr;  // buffer swap of the host
};

void createLoaderProgram(LoadingScreen& screen);
void drawLoadingScreen(LoadingScreen& screen, float w);
void advanceLoading(LoadingScreen& screen);

}  // namespace app
