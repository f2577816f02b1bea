/*
 * Builds a fixed sphere-march fragment program and a float framebuffer of the run's image size,
 * then times single full-screen draws of it. Timing uses either a GL elapsed-time query or the
 * process's processor time between two glFinish calls. create must succeed on a current context
 * before drawTimed is called. drawTimed binds the program, target, draw buffer, viewport and
 * resolution uniform itself, so it can follow any other pass's draw.
 */
#include "bench/frame/reference_march.h"

#include <epoxy/gl.h>

#include "bench/frame/cpu_clock.h"
#include "render/programs.h"

namespace bench {
namespace {

// A row of spheres repeated through space; every pixel takes all 150 steps (no early
// exit), so the cost depends on the image size alone.
constexpr const char* kReferenceSource = R"(#version 420
uniform vec2 uResolution;
layout(location = 0) out vec4 marched;

float spheres(vec3 p) {
    vec3 cell = mod(p, 4.0) - 2.0;
    return length(cell) - 1.0;
}

void main() {
    vec2 uv = (2.0 * gl_FragCoord.xy - uResolution) / uResolution.y;
    vec3 origin = vec3(0.3, 0.7, -3.0);
    vec3 direction = normalize(vec3(uv, 1.5));
    float t = 0.0;
    for (int i = 0; i < 150; i++) t += spheres(origin + direction * t) * 0.5 + 0.001;
    marched = vec4(vec3(exp(-0.05 * t)), t);
}
)";

}  // namespace

bool ReferenceMarch::create(std::int32_t width, std::int32_t height, std::string& error) {
  // The size is stored first because drawTimed takes its viewport and uResolution from it.
  width_ = width;
  height_ = height;
  const auto built = render::compileFragmentProgram(kReferenceSource, program_);
  if (!built.linked) {
    error = "the reference march does not build:\n" + built.log;
    return false;
  }
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  // Float channels keep the marched distance `t`, which the shader writes to alpha, without
  // clamping; no data is uploaded since every pixel is drawn over.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, nullptr);
  glGenFramebuffers(1, &framebuffer_);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    error = "the reference march's image cannot be drawn into";
    return false;
  }
  // Uses the default GPU-query timing; the returned time is dropped.
  drawTimed();  // the first draw compiles the program's machine code; not a measure
  return true;
}

double ReferenceMarch::drawTimed(bool cpuClock) {
  glUseProgram(program_);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  const GLenum attachment = GL_COLOR_ATTACHMENT0;
  glDrawBuffers(1, &attachment);
  glViewport(0, 0, width_, height_);
  glUniform2f(glGetUniformLocation(program_, "uResolution"), static_cast<float>(width_), static_cast<float>(height_));
  if (cpuClock) {
    // The first glFinish keeps work queued earlier from being charged to this draw, and the second
    // waits until the draw is done; the figure is processor time of the whole process, not GPU
    // time.
    glFinish();
    const double start = processCpuSeconds();
    // The rectangle from -1 to 1 covers the whole viewport, so the fragment shader runs once per
    // pixel of the image.
    glRecti(-1, -1, 1, 1);
    glFinish();
    return (processCpuSeconds() - start) * 1e3;
  }
  GLuint query = 0;
  glGenQueries(1, &query);
  glBeginQuery(GL_TIME_ELAPSED, query);
  glRecti(-1, -1, 1, 1);
  glEndQuery(GL_TIME_ELAPSED);
  GLuint64 ns = 0;
  // GL_QUERY_RESULT waits until the GPU has finished the query; nanoseconds become milliseconds,
  // e.g. 2,500,000 ns * 1e-6 = 2.5 ms.
  glGetQueryObjectui64v(query, GL_QUERY_RESULT, &ns);
  glDeleteQueries(1, &query);
  return static_cast<double>(ns) * 1e-6;
}

}  // namespace bench
