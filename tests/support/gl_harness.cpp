/*
 * Holds RGBA float images in GL row order, opens the headless context once per process, and draws
 * a full-screen rectangle with a compiled fragment program into RGBA32F textures attached to a new
 * framebuffer. drawAll creates one texture per input and binds input i to unit i and uImages[i].
 * It then sets uResolution followed by the caller's uniforms, draws, reads every attachment back
 * and deletes every GL object it made. A single row wider than the GL's limit is folded into
 * stacked rows, drawn, and unfolded, so tests can pass case tables of any length. Every GL call
 * here needs contextReady to have succeeded first.
 */
#include "tests/support/gl_harness.h"

#include <epoxy/gl.h>

#include <algorithm>

#include "platform/headless_gl.h"
#include "render/programs.h"

namespace gltest {

// Sizes the buffer at four floats per pixel, then writes the fill colour into each pixel.
Image::Image(int w, int h, Vec4 fill) : width(w), height(h), rgba(static_cast<std::size_t>(w * h) * 4) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) set(x, y, fill);
}

// Builds a width x 1 image with case i at pixel (i, 0). For example, three cases give a 3x1 image.
Image Image::row(const std::vector<Vec4>& pixels) {
  Image image(static_cast<int>(pixels.size()), 1);
  for (std::size_t i = 0; i < pixels.size(); ++i) image.set(static_cast<int>(i), 0, pixels[i]);
  return image;
}

// Pixel (x, y) starts at float (y * width + x) * 4, so in a 3-wide image (1, 2) starts at 28.
// Indices are not checked, so callers keep x < width and y < height.
Vec4 Image::at(int x, int y) const {
  const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
  return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

void Image::set(int x, int y, Vec4 value) {
  const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
  for (std::size_t c = 0; c < 4; ++c) rgba[i + c] = value[c];
}

// The function-local statics open the context on the first call only. Later calls return the
// stored result and reason without retrying, so a failure holds for the whole test binary.
bool contextReady(std::string& error) {
  static std::string openError;
  static const bool open = platform::openHeadlessContext(openError);
  error = openError;
  return open;
}

// Concatenates the table texts in the given order with no separator, then appends tail.
std::string joinTexts(std::initializer_list<render::TextId> texts, const std::string& tail) {
  std::string source;
  for (render::TextId id : texts) source += render::textOf(id);
  return source + tail;
}

// The origin text is pasted verbatim, so it must be a GLSL vec3 expression valid inside fields.
// The near field is used when t lies outside (s.y, s.z) and the far field when t lies outside
// (s.x, s.w). The w component is 1 for near only, 2 for far only and 3 for both.
std::string spanFieldsPrelude(const std::string& origin) {
  return "vec4 fields(vec3 p) {\n"
         "    vec3 origin = " + origin + ";\n"
         "    float t = length(p - origin);\n"
         "    vec4 s = MarchSpans(Ray(origin, (p - origin) / t));\n"
         "    bool nearHolds = t < s.y || t > s.z, farHolds = t < s.x || t > s.w;\n"
         "    vec4 m;\n"
         "    float whole = fField(p, m);\n"
         "    return vec4(whole, nearHolds ? fFieldNear(p) : whole, farHolds ? fFieldFar(p) : whole,\n"
         "                float(nearHolds) + 2.0 * float(farHolds));\n"
         "}\n";
}

// A row must fit both in a texture and in the viewport, so the smaller of the two limits wins.
int widestRow() {
  GLint texture = 0, viewport[2] = {0, 0};
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
  return std::min(texture, viewport[0]);
}

// Copies the build's link flag and log so that compiled() can fail a test with the GL's log.
Program compile(const std::string& source) {
  Program program;
  const render::ProgramBuildResult result = render::compileFragmentProgram(source.c_str(), program.name);
  program.linked = result.linked;
  program.log = result.log;
  return program;
}

namespace {

// Creates a 2D RGBA32F texture and leaves it bound to the active unit. A null data pointer leaves
// the storage unset, which suits a render target. Both filters and both wrap axes are set
// together.
GLuint makeTexture(int width, int height, const float* data, bool repeat, bool nearest) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, data);
  const GLint filter = nearest ? GL_NEAREST : GL_LINEAR;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  const GLint wrap = repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  return texture;
}

// glProgramUniform needs no current program. A name absent from the program gives location -1,
// which GL ignores. Integer uniforms take only the first value, cast from float. Float uniforms
// are chosen by value count, and any count other than 1 to 4, 9 or 16 sets nothing.
void setUniform(GLuint program, const Uniform& uniform) {
  const GLint location = glGetUniformLocation(program, uniform.name.c_str());
  const float* v = uniform.values.data();
  if (uniform.isInt) {
    glProgramUniform1i(program, location, static_cast<GLint>(v[0]));
    return;
  }
  switch (uniform.values.size()) {
    case 1: glProgramUniform1fv(program, location, 1, v); break;
    case 2: glProgramUniform2fv(program, location, 1, v); break;
    case 3: glProgramUniform3fv(program, location, 1, v); break;
    case 4: glProgramUniform4fv(program, location, 1, v); break;
    case 9: glProgramUniformMatrix3fv(program, location, 1, GL_FALSE, v); break;
    case 16: glProgramUniformMatrix4fv(program, location, 1, GL_FALSE, v); break;
    default: break;
  }
}

// A single row laid out in rows of `width`, bottom to top, the last one padded with zeros.
Image folded(const Image& row, int width) {
  // The height rounds up. A 40000-pixel row at width 16384 gives 3 rows; the copy fills rows 0 and
  // 1 and 7232 pixels of row 2, and the rest stays zero from the constructor.
  Image image(width, (row.width + width - 1) / width);
  std::copy(row.rgba.begin(), row.rgba.end(), image.rgba.begin());
  return image;
}

// The first `count` pixels of `image`, in its row order, as one row.
Image unfolded(Image image, int count) {
  // The folded rows were filled in the same row-major order, so cutting the floats keeps exactly
  // the first count pixels.
  image.rgba.resize(static_cast<std::size_t>(count) * 4);
  image.width = count;
  image.height = 1;
  return image;
}

}  // namespace

std::vector<Image> drawAll(const Program& program, int width, int height, const std::vector<Input>& inputs,
                           const std::vector<Uniform>& uniforms, int outputs) {
  const int widest = widestRow();
  // Only single-row draws are folded; a multi-row target is drawn at the size given.
  if (height == 1 && width > widest) {
    std::vector<Input> foldedInputs = inputs;
    for (Input& input : foldedInputs)
      if (input.image.width == width && input.image.height == 1) input.image = folded(input.image, widest);
    // The nested call has width widest, so it never folds again, and uResolution there is the
    // folded size. For example, width 40000 with widest 16384 draws 16384 x 3.
    std::vector<Image> results = drawAll(program, widest, (width + widest - 1) / widest, foldedInputs, uniforms, outputs);
    for (Image& result : results) result = unfolded(std::move(result), width);
    return results;
  }

  // The position of an input in inputs decides both its texture unit and its uImages index below.
  std::vector<GLuint> inputTextures;
  for (const Input& input : inputs)
    inputTextures.push_back(
        makeTexture(input.image.width, input.image.height, input.image.rgba.data(), input.repeat, input.nearest));

  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  std::vector<GLuint> targets;
  std::vector<GLenum> drawBuffers;
  // Output k gets a clamped, linear, uninitialised texture at colour attachment k. Listing it in
  // drawBuffers sends fragment output k there.
  for (int k = 0; k < outputs; ++k) {
    targets.push_back(makeTexture(width, height, nullptr, false, false));
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(k), GL_TEXTURE_2D, targets.back(), 0);
    drawBuffers.push_back(GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(k));
  }
  glDrawBuffers(outputs, drawBuffers.data());
  glViewport(0, 0, width, height);

  glUseProgram(program.name);
  // This is set before the caller's uniforms, so a uResolution entry in uniforms overrides it.
  setUniform(program.name, {"uResolution", {static_cast<float>(width), static_cast<float>(height)}});
  for (std::size_t i = 0; i < inputTextures.size(); ++i) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
    glBindTexture(GL_TEXTURE_2D, inputTextures[i]);
    // Sampler uImages[i] is an int uniform that holds unit number i.
    setUniform(program.name, {"uImages[" + std::to_string(i) + "]", {static_cast<float>(i)}, true});
  }
  for (const Uniform& uniform : uniforms) setUniform(program.name, uniform);
  // The rectangle spans clip space from -1 to 1, so it covers the whole viewport and the program
  // runs once per pixel.
  glRecti(-1, -1, 1, 1);

  std::vector<Image> results;
  for (int k = 0; k < outputs; ++k) {
    Image image(width, height);
    // Each attachment is read bottom row first, which matches Image's layout.
    glReadBuffer(GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(k));
    glReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, image.rgba.data());
    results.push_back(std::move(image));
  }

  // Unbinds and deletes everything made above and resets the active unit to 0, so the next draw
  // starts from the same state.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(static_cast<GLsizei>(targets.size()), targets.data());
  glDeleteTextures(static_cast<GLsizei>(inputTextures.size()), inputTextures.data());
  glActiveTexture(GL_TEXTURE0);
  return results;
}

Image draw(const Program& program, int width, int height, const std::vector<Input>& inputs,
           const std::vector<Uniform>& uniforms) {
  // With outputs = 1, drawAll returns exactly one image, so front() is that attachment.
  return drawAll(program, width, height, inputs, uniforms, 1).front();
}

}  // namespace gltest
