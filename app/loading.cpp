#include "app/loading.h"

#include "platform/gl.h"
#include "render/programs.h"
#include "render/text_table.h"

namespace app {

void createLoaderProgram(LoadingScreen& screen) {
  const auto result = render::compileFragmentProgram(render::kLoaderSource, screen.program);
  (void)result;  // a broken loader only draws nothing useful; start-up goes on
}

void drawLoadingScreen(LoadingScreen& screen, float w) {
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // The bar also advances between warm-up passes, which leave their targets' viewports.
  glViewport(0, 0, screen.width, screen.height);
  glUseProgram(screen.program);
  glUniform4f(glGetUniformLocation(screen.program, "u"), screen.progress, static_cast<float>(screen.width),
              static_cast<float>(screen.height), w);
  glRecti(-1, -1, 1, 1);
  if (screen.present) screen.present();
}

void advanceLoading(LoadingScreen& screen) {
  screen.progress = screen.progress + kLoadingStep;
  drawLoadingScreen(screen, 1.0f);
}

}  // namespace app
