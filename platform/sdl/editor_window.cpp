/*
 * SDL back end of the editor window. The one window and its context live in file globals that
 * every other call uses, so openEditorWindow must succeed first. Opening shares connectDisplay and
 * the context helpers with the show's window. The context attributes are set before the window is
 * created, and the context is created after it. nextEditorInput turns SDL events into EditorInput
 * values. closeEditorWindow resets the globals, so the window can be opened again.
 */
#include <SDL.h>

#include "platform/editor_window.h"
#include "platform/sdl/gl_context.h"

namespace platform {
namespace {

SDL_Window* editorWindow = nullptr;
SDL_GLContext editorContext = nullptr;

// Key names by SDL key code, for the keys that are not letters or digits.
struct NamedKey {
  SDL_Keycode code;
  const char* name;
};
// The keypad entries give the same names as the main keys, so both read alike.
constexpr NamedKey kNamedKeys[] = {
    {SDLK_SPACE, "space"},     {SDLK_LEFT, "left"},         {SDLK_RIGHT, "right"},   {SDLK_UP, "up"},
    {SDLK_DOWN, "down"},       {SDLK_PAGEUP, "pageup"},     {SDLK_PAGEDOWN, "pagedown"}, {SDLK_HOME, "home"},
    {SDLK_END, "end"},         {SDLK_RETURN, "enter"},      {SDLK_KP_ENTER, "enter"}, {SDLK_BACKSPACE, "backspace"},
    {SDLK_ESCAPE, "escape"},   {SDLK_PERIOD, "."},          {SDLK_KP_PERIOD, "."},   {SDLK_KP_0, "0"},
    {SDLK_KP_1, "1"},          {SDLK_KP_2, "2"},            {SDLK_KP_3, "3"},        {SDLK_KP_4, "4"},
    {SDLK_KP_5, "5"},          {SDLK_KP_6, "6"},            {SDLK_KP_7, "7"},        {SDLK_KP_8, "8"},
    {SDLK_KP_9, "9"},
};

// SDL keycodes for letters and digits equal their lower-case ASCII characters: SDLK_a casts to
// 'a'. Shift does not change the keycode, so Shift+A still names "a" and Shift is reported
// separately.
std::string keyName(SDL_Keycode code) {
  if ((code >= SDLK_a && code <= SDLK_z) || (code >= SDLK_0 && code <= SDLK_9)) {
    return std::string(1, static_cast<char>(code));
  }
  for (const NamedKey& k : kNamedKeys)
    if (k.code == code) return k.name;
  return {};
}

}  // namespace

bool openEditorWindow(const char* title, std::int32_t width, std::int32_t height, std::int32_t minimumSide,
                      std::string& error) {
  if (!connectDisplay(error)) return false;
  sdl::requestShowContext();
  editorWindow = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                  SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
  if (editorWindow == nullptr) {
    error = std::string("no window could be opened (") + SDL_GetError() + ")";
    return false;
  }
  SDL_SetWindowMinimumSize(editorWindow, minimumSide, minimumSide);
  editorContext = sdl::createShowContext(editorWindow, error);
  if (editorContext == nullptr) {
    // Destroys the window just made; `error` was already filled by createShowContext.
    closeEditorWindow();
    return false;
  }
  return true;
}

ScreenSize editorDrawableSize() {
  int width = 0, height = 0;
  SDL_GL_GetDrawableSize(editorWindow, &width, &height);
  return {width, height};
}

bool nextEditorInput(EditorInput& input) {
  // Ignored events, such as unnamed keys, continue the loop, so one call returns the next
  // reportable input or false once the queue is empty. `input` is reset for each event so that
  // fields from an earlier event do not carry over.
  for (SDL_Event event; SDL_PollEvent(&event);) {
    input = {};
    switch (event.type) {
      case SDL_QUIT:
        input.kind = EditorInput::Kind::kClose;
        return true;
      case SDL_KEYDOWN:
        input.key = keyName(event.key.keysym.sym);
        if (input.key.empty()) break;
        input.kind = EditorInput::Kind::kKey;
        input.shift = (event.key.keysym.mod & KMOD_SHIFT) != 0;
        return true;
      case SDL_MOUSEMOTION:
        input.kind = EditorInput::Kind::kMouseMotion;
        // Relative motion, which keeps coming in relative mouse mode even at the window's edges.
        input.dx = event.motion.xrel;
        input.dy = event.motion.yrel;
        return true;
      default:
        break;
    }
  }
  return false;
}

bool editorLetterHeld(char letter) {
  if (letter < 'a' || letter > 'z') return false;
  const Uint8* held = SDL_GetKeyboardState(nullptr);
  // The keyboard state is indexed by scancode, so the letter goes through the current layout to
  // find its scancode.
  return held != nullptr && held[SDL_GetScancodeFromKey(static_cast<SDL_Keycode>(letter))] != 0;
}

bool editorShiftHeld() { return (SDL_GetModState() & KMOD_SHIFT) != 0; }

void captureEditorMouse(bool captured) { SDL_SetRelativeMouseMode(captured ? SDL_TRUE : SDL_FALSE); }

void resizeEditorWindow(std::int32_t width, std::int32_t height) { SDL_SetWindowSize(editorWindow, width, height); }

void swapEditorWindow() { SDL_GL_SwapWindow(editorWindow); }

void closeEditorWindow() {
  // The null checks let this run after a failed open or twice in a row.
  if (editorContext != nullptr) SDL_GL_DeleteContext(editorContext);
  if (editorWindow != nullptr) SDL_DestroyWindow(editorWindow);
  editorContext = nullptr;
  editorWindow = nullptr;
}

}  // namespace platform
