// The editor's window (the studio): resizable, with an OpenGL 4.2+ compatibility
// context, its key presses by name and the mouse. One window at a time; a back end per
// platform sits beside this header, as for the show's window.
#pragma once

#include <cstdint>
#include <string>

#include "platform/window.h"

namespace platform {

struct EditorInput {
  enum class Kind { kKey, kMouseMotion, kClose };
  Kind kind = Kind::kKey;
  // kKey: "space", "left", "right", "up", "down", "pageup", "pagedown", "home", "end",
  // "enter", "backspace", "escape", ".", a digit or a lower-case letter (the keypad's
  // digits, point and Enter read as the others). Other keys are not reported.
  std::string key;
  bool shift = false;  // held with the key
  // kMouseMotion: pixels moved; while the mouse is captured, however far it goes.
  std::int32_t dx = 0, dy = 0;
};

// Connects to the display (refused, as for the show, where nobody could see the window)
// and opens a resizable window with `width` x `height` pixels to draw on, never
// smaller than `minimumSide` each way. False with one readable line in `error`.
bool openEditorWindow(const char* title, std::int32_t width, std::int32_t height, std::int32_t minimumSide,
                      std::string& error);

// The pixels to draw on now: follows the user's resizing.
ScreenSize editorDrawableSize();

// The next pending input, false when there is none.
bool nextEditorInput(EditorInput& input);

// Whether a letter key ('a' to 'z') or Shift is held at this moment.
bool editorLetterHeld(char letter);
bool editorShiftHeld();

// Captured, the pointer is hidden and motion keeps coming at the window's edges.
void captureEditorMouse(bool captured);

// Asks for a new size of the area drawn on (the window system may refuse or adjust it;
// editorDrawableSize tells what came of it).
void resizeEditorWindow(std::int32_t width, std::int32_t height);

void swapEditorWindow();
void closeEditorWindow();

}  // namespace platform
