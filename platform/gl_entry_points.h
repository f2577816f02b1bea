// Every OpenGL entry point newer than OpenGL 1.1 that the show's engine calls, listed
// once. On Linux libepoxy resolves these names; on Windows the same names are a table
// of function pointers filled through wglGetProcAddress once the context is current
// (platform/win32/gl_entry_points.cpp), so the render code is the same on both.
// A name missing here fails the Windows build where it is used.
#pragma once

#define ROADSHOW_GL_ENTRY_POINTS(X)                          \
  X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                 \
  X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)             \
  X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus) \
  X(PFNGLCREATESHADERPROGRAMVPROC, glCreateShaderProgramv)   \
  X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)       \
  X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                 \
  X(PFNGLDRAWBUFFERSPROC, glDrawBuffers)                     \
  X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)   \
  X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)             \
  X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)         \
  X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                   \
  X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)       \
  X(PFNGLUNIFORM1FPROC, glUniform1f)                         \
  X(PFNGLUNIFORM1FVPROC, glUniform1fv)                       \
  X(PFNGLUNIFORM1IPROC, glUniform1i)                         \
  X(PFNGLUNIFORM2FPROC, glUniform2f)                         \
  X(PFNGLUNIFORM2FVPROC, glUniform2fv)                       \
  X(PFNGLUNIFORM3FVPROC, glUniform3fv)                       \
  X(PFNGLUNIFORM4FPROC, glUniform4f)                         \
  X(PFNGLUNIFORM4FVPROC, glUniform4fv)                       \
  X(PFNGLUNIFORMMATRIX3FVPROC, glUniformMatrix3fv)           \
  X(PFNGLUNIFORMMATRIX4FVPROC, glUniformMatrix4fv)           \
  X(PFNGLUSEPROGRAMPROC, glUseProgram)
