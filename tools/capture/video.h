// Video capture: frames at exact times through the frame driver, muxed by the ffmpeg
// command with the soundtrack of the same stretch.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace capture {

class Engine;

struct VideoRequest {
  std::string path;
  double fromBeat = 0.0;
  double toBeat = 0.0;
  double fps = 60.0;
  float beatsPerSecond = 0.0f;
};

// Before any work: whether a video can be written to `path` (its folder, and ffmpeg with
// the format its extension names). On failure, one line in `error`.
bool checkVideoOutput(const std::string& path, std::string& error);

// Renders the frames and the soundtrack through ffmpeg. Only a complete video appears at
// the path; on failure nothing does.
bool renderVideo(Engine& engine, const VideoRequest& request, std::string& error);

// Renders the built-in song's frames [first, first + count) into interleaved stereo floats.
bool renderSoundtrack(std::size_t firstFrame, std::size_t frameCount, std::vector<float>& frames, std::string& error);

}  // namespace capture
