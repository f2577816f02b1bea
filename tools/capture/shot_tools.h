// The choreography tools of roadshow-capture: the contact sheet with its shot metrics,
// and the flash count of a rendered video.
#pragma once

#include <cstdint>
#include <string>

namespace capture {

struct ContactSheetRequest {
  std::string path;      // the PNG to write
  std::string sections;  // "all", or numbers and ranges: "0,3,9-12"
  std::int32_t width = 0, height = 0;
  double fps = 60.0;
  float beatsPerSecond = 0.0f;
};

// Renders the sheet, writes it and prints the shot metrics. Returns the exit code.
int runContactSheet(const ContactSheetRequest& request);

// Counts the large-area flashes of a video that starts at `fromBeat`, prints the most
// in any one second per section, and returns 1 when any second has more than three.
int runFlashReport(const std::string& videoPath, double fromBeat, double fps, float beatsPerSecond);

}  // namespace capture
