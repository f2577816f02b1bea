// The show's window on Windows: a display-mode switch, one borderless full-screen
// window, a WGL 4.2 compatibility context and the GL entry-point table.
#include "platform/window.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "platform/win32/gl_loader.h"

#include <GL/wglext.h>

namespace platform {
namespace {

constexpr char kWindowClass[] = "RoadshowShow";
constexpr int kRequiredGlVersion = 42;  // major * 10 + minor
constexpr int kContextAttributes[] = {WGL_CONTEXT_MAJOR_VERSION_ARB, 4,
                                     WGL_CONTEXT_MINOR_VERSION_ARB, 2,
                                     WGL_CONTEXT_PROFILE_MASK_ARB, WGL_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB,
                                     0};

struct ShowWindow {
  HWND window = nullptr;
  HDC deviceContext = nullptr;
  HGLRC context = nullptr;
  bool displaySwitched = false;
  bool quitSeen = false;
};

// The one window of the process.
ShowWindow show;

// Close requests (Alt-F4, the task bar) end the show like Escape; everything else takes
// the default handling.
LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      show.quitSeen = true;
      return 0;
    case WM_SETCURSOR:
      SetCursor(nullptr);
      return TRUE;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

bool switchDisplayMode(std::int32_t width, std::int32_t height) {
  DEVMODEA mode{};
  mode.dmSize = sizeof mode;
  // Only the size: the display keeps its colour depth and refresh rate, and scales the
  // mode to the panel its own way.
  mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFIXEDOUTPUT;
  mode.dmPelsWidth = static_cast<DWORD>(width);
  mode.dmPelsHeight = static_cast<DWORD>(height);
  mode.dmDisplayFixedOutput = DMDFO_DEFAULT;
  return ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN) == DISP_CHANGE_SUCCESSFUL;
}

HWND createFullScreenWindow() {
  WNDCLASSA windowClass{};
  windowClass.style = CS_OWNDC;
  windowClass.lpfnWndProc = windowProcedure;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = kWindowClass;
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  RegisterClassA(&windowClass);
  // A popup the size of the screen at whatever mode the display now has (a maximised
  // zero-size popup stays 1 x 1 under some window systems).
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  HWND window = CreateWindowExA(WS_EX_TOPMOST, kWindowClass, "Roadshow", WS_POPUP | WS_VISIBLE, 0, 0, width, height,
                                nullptr, nullptr, windowClass.hInstance, nullptr);
  if (window) {
    SetForegroundWindow(window);
    SetFocus(window);
  }
  return window;
}

bool choosePixelFormat(HDC deviceContext) {
  PIXELFORMATDESCRIPTOR request{};
  request.nSize = sizeof request;
  request.nVersion = 1;
  request.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  request.iPixelType = PFD_TYPE_RGBA;
  request.cColorBits = 32;
  request.iLayerType = PFD_MAIN_PLANE;
  const int format = ChoosePixelFormat(deviceContext, &request);
  return format != 0 && SetPixelFormat(deviceContext, format, &request);
}

// A 4.2 compatibility context needs wglCreateContextAttribsARB, which only a current
// legacy context can hand out; the legacy context is dropped afterwards.
HGLRC createCompatibilityContext(HDC deviceContext, std::string& error) {
  HGLRC legacy = wglCreateContext(deviceContext);
  if (!legacy || !wglMakeCurrent(deviceContext, legacy)) {
    error = "no OpenGL context could be created on the window";
    return nullptr;
  }
  const auto createContextAttribs = reinterpret_cast<PFNWGLCREATECONTEXTATTRIBSARBPROC>(
      reinterpret_cast<void*>(wglGetProcAddress("wglCreateContextAttribsARB")));
  if (!createContextAttribs) {
    error = "the OpenGL driver offers no wglCreateContextAttribsARB, so no 4.2 compatibility context";
    return nullptr;
  }
  HGLRC context = createContextAttribs(deviceContext, nullptr, kContextAttributes);
  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(legacy);
  if (!context || !wglMakeCurrent(deviceContext, context)) {
    error = "no OpenGL 4.2 compatibility context is available";
    return nullptr;
  }
  return context;
}

int contextGlVersion() {
  const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  int major = 0, minor = 0;
  if (!version || std::sscanf(version, "%d.%d", &major, &minor) != 2) return 0;
  return major * 10 + minor;
}

PROC lookupGlEntryPoint(LPCSTR name) { return wglGetProcAddress(name); }

// A program started from Explorer has nowhere to print; it tells the user in a box.
void tellUserWhenNoConsole(const std::string& error) {
  const HANDLE errorOutput = GetStdHandle(STD_ERROR_HANDLE);
  if (errorOutput != nullptr && errorOutput != INVALID_HANDLE_VALUE) return;
  MessageBoxA(nullptr, error.c_str(), "Roadshow", MB_OK | MB_ICONERROR);
}

bool openWindowAndContext(std::int32_t requestWidth, std::int32_t requestHeight, ScreenSize& client,
                          std::string& error) {
  show.displaySwitched = switchDisplayMode(requestWidth, requestHeight);
  show.window = createFullScreenWindow();
  if (!show.window) {
    error = "no full-screen window could be opened";
    return false;
  }
  ShowCursor(FALSE);
  show.deviceContext = GetDC(show.window);
  if (!show.deviceContext || !choosePixelFormat(show.deviceContext)) {
    error = "the window offers no double-buffered RGBA OpenGL pixel format";
    return false;
  }
  show.context = createCompatibilityContext(show.deviceContext, error);
  if (!show.context) return false;
  if (contextGlVersion() < kRequiredGlVersion) {
    error = "the OpenGL context is older than 4.2";
    return false;
  }
  std::string missing;
  if (!loadGlEntryPoints(lookupGlEntryPoint, missing)) {
    error = "the OpenGL driver lacks " + missing;
    return false;
  }
  RECT area{};
  GetClientRect(show.window, &area);
  client = {area.right - area.left, area.bottom - area.top};
  return true;
}

}  // namespace

// A Windows session always has a desktop to show on; what it cannot give (a window, a
// pixel format, a 4.2 context) openShowWindow reports.
bool connectDisplay(std::string&) { return true; }

bool openShowWindow(std::int32_t requestWidth, std::int32_t requestHeight, ScreenSize& client, std::string& error) {
  if (openWindowAndContext(requestWidth, requestHeight, client, error)) return true;
  tellUserWhenNoConsole("Roadshow cannot start: " + error + ".");
  return false;
}

// Made current on the show window's device context by the worker; it never draws there.
class WglSharedContext final : public SharedGlContext {
 public:
  WglSharedContext(HDC deviceContext, HGLRC context) : deviceContext_(deviceContext), context_(context) {}
  ~WglSharedContext() override { wglDeleteContext(context_); }
  bool makeCurrent() override { return wglMakeCurrent(deviceContext_, context_) != FALSE; }
  void release() override { wglMakeCurrent(nullptr, nullptr); }

 private:
  HDC deviceContext_;
  HGLRC context_;
};

std::unique_ptr<SharedGlContext> openSharedShowContext() {
  if (!show.context) return nullptr;
  const auto createContextAttribs = reinterpret_cast<PFNWGLCREATECONTEXTATTRIBSARBPROC>(
      reinterpret_cast<void*>(wglGetProcAddress("wglCreateContextAttribsARB")));
  if (!createContextAttribs) return nullptr;
  HGLRC shared = createContextAttribs(show.deviceContext, show.context, kContextAttributes);
  if (!shared) return nullptr;
  return std::make_unique<WglSharedContext>(show.deviceContext, shared);
}

void swapBuffers() { SwapBuffers(show.deviceContext); }

void drainMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    // A WM_QUIT only ends this drain; the show ends by Escape, a close request or its end.
    if (message.message == WM_QUIT) break;
    if (message.message == WM_KEYDOWN && message.wParam == VK_ESCAPE) show.quitSeen = true;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

bool quitRequested() {
  const bool escapeDown = (GetAsyncKeyState(VK_ESCAPE) & 0x8000) != 0;
  const bool seen = show.quitSeen;
  show.quitSeen = false;
  return escapeDown || seen;
}

std::uint32_t tickCount() { return GetTickCount(); }

// Leaves at once without running destructors or joining the synthesizer; the desktop's
// display mode is given back first.
void exitProcess(int code) {
  if (show.displaySwitched) ChangeDisplaySettingsA(nullptr, 0);
  std::fflush(stdout);
  std::fflush(stderr);
  ExitProcess(static_cast<UINT>(code));
}

}  // namespace platform
