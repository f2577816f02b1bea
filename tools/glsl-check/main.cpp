// Compiles one fragment program, given as the fragment files to join in order,
// with the same call the show uses, and prints the GL's log. Exit code 0 on success.
#include <epoxy/gl.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/headless_gl.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: glsl-check FRAGMENT.glsl...   (joined in order, compiled as one fragment program)\n";
    return 2;
  }
  std::string source;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::cerr << "glsl-check: cannot read " << argv[i] << "\n";
      return 2;
    }
    std::ostringstream text;
    text << in.rdbuf();
    source += text.str();
  }
  std::string error;
  if (!platform::openHeadlessContext(error)) {
    std::cerr << "glsl-check: " << error << "\n";
    return 2;
  }
  const char* text = source.c_str();
  GLuint program = glCreateShaderProgramv(GL_FRAGMENT_SHADER, 1, &text);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  GLint length = 0;
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
  std::string log(static_cast<size_t>(length > 0 ? length : 0), '\0');
  if (length > 0) glGetProgramInfoLog(program, length, nullptr, log.data());
  if (!log.empty()) std::cerr << log << "\n";
  std::cout << (linked ? "ok" : "FAILED") << "\n";
  return linked ? 0 : 1;
}
