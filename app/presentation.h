// The show's entry: start-up in its fixed order, then one frame after another placed by
// the playback clock until the timeline ends or Escape is pressed.
#pragma once

namespace app {

[[noreturn]] void runPresentation();

}  // namespace app
