// Contact sheets and shot metrics: every chosen section at its quarter, middle and
// three-quarter points, labelled, in one image; and numbers that say how each shot moves,
// how it differs from the one before and how bright it is.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace capture {

struct SheetStill {
  int section = 0;
  double beat = 0.0;
  std::vector<std::uint8_t> rgba;  // top row first
};

// The quarter, middle and three-quarter beats of a section.
std::array<double, 3> sheetBeats(double startBeat, double endBeat);

struct SheetImage {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
};

// Lays out the stills (three per section, in order) two sections to a row, each still
// labelled with its section number and beat.
SheetImage composeContactSheet(const std::vector<SheetStill>& stills, int stillWidth, int stillHeight);

struct ShotMetrics {
  int section = 0;
  double motion = 0.0;         // mean absolute difference between the quarter stills (0-255)
  double cutDifference = -1.0; // from the previous section's middle still (0-255), -1 for none
  double lumaMean = 0.0;       // over the three stills (0-255)
  double lumaSpread = 0.0;     // standard deviation of luma over the three stills
};

std::vector<ShotMetrics> measureShots(const std::vector<SheetStill>& stills, int stillWidth, int stillHeight);

std::string formatShotMetrics(const std::vector<ShotMetrics>& metrics);

}  // namespace capture
