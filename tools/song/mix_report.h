// The figures a mix is judged by, measured on rendered stereo frames: loudness after
// EBU R 128 (libebur128), true peak, and per channel the DC offset and the share of
// energy below 20 Hz; short-term loudness summarised as medians over spans of beats.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace song {

struct BeatSpan {
  std::string name;
  double fromBeat = 0;
  double toBeat = 0;  // first beat not in the span
};

struct SpanLoudness {
  BeatSpan span;
  double medianShortTerm = 0;  // LUFS; -inf when the span holds no measurement
};

struct MixReport {
  double integrated = 0;     // LUFS
  double loudnessRange = 0;  // LU
  double truePeak[2] = {};   // dBTP per channel
  double dcOffset[2] = {};   // mean sample value per channel
  double subsonicShare[2] = {};  // fraction of the channel's energy below 20 Hz
  std::vector<SpanLoudness> spans;
};

// frames: interleaved stereo at 44,100 Hz whose first frame lies at firstSecond of the
// song; beatsPerSecond places the spans. Short-term loudness (3 s windows) is taken
// every 100 ms and counted for the span holding the middle of its window.
// False with the reason in error when the meter cannot be made.
bool measureMix(const float* frames, std::size_t frameCount, double firstSecond, double beatsPerSecond,
                const std::vector<BeatSpan>& spans, MixReport& report, std::string& error);

// The report as the tool prints it.
std::string formatMixReport(const MixReport& report);

}  // namespace song
