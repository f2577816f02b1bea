// A second OpenGL context that shares programs, textures and buffers with the one
// current on the thread that made it, so that a worker thread can build programs while
// the first thread draws. Made on the thread whose context it shares; made current and
// released on the worker.
#pragma once

namespace platform {

class SharedGlContext {
 public:
  virtual ~SharedGlContext() = default;
  // On the worker thread: makes this context current there; false when that fails.
  virtual bool makeCurrent() = 0;
  // On the worker thread, before it ends: leaves no context current there.
  virtual void release() = 0;
};

}  // namespace platform
