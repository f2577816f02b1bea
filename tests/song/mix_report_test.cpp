// The mix report's figures on signals whose answers are known.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tools/song/mix_report.h"

namespace {

constexpr double kRate = 44100;

struct Tone {
  double hz;
  double amplitude;
};

// Interleaved stereo: the tones summed in both channels, plus a DC offset on the left.
std::vector<float> stereoTones(double seconds, std::initializer_list<Tone> tones, double leftOffset = 0) {
  std::vector<float> frames;
  for (size_t i = 0; i < size_t(seconds * kRate); ++i) {
    double v = 0;
    for (const Tone& tone : tones) v += tone.amplitude * std::sin(2 * M_PI * tone.hz * double(i) / kRate);
    frames.push_back(float(v + leftOffset));
    frames.push_back(float(v));
  }
  return frames;
}

song::MixReport measure(const std::vector<float>& frames, std::vector<song::BeatSpan> spans = {}) {
  song::MixReport report;
  std::string error;
  EXPECT_TRUE(song::measureMix(frames.data(), frames.size() / 2, 0.0, 2.0, spans, report, error)) << error;
  return report;
}

TEST(MixReport, SineInBothChannelsReadsItsLevelInLufsAndDbtp) {
  struct Case {
    double amplitude;
    double lufs;
  };
  // A 1 kHz sine of amplitude 1 in both channels reads 0 LUFS by the standard's design.
  for (const Case c : {Case{0.1, -20.0}, Case{0.5, -6.02}, Case{0.02, -33.98}}) {
    const song::MixReport report = measure(stereoTones(6, {{997, c.amplitude}}));
    EXPECT_NEAR(report.integrated, c.lufs, 0.15) << c.amplitude;
    EXPECT_NEAR(report.truePeak[0], 20 * std::log10(c.amplitude), 0.2) << c.amplitude;
    EXPECT_NEAR(report.truePeak[1], 20 * std::log10(c.amplitude), 0.2) << c.amplitude;
    EXPECT_NEAR(report.loudnessRange, 0.0, 0.1) << c.amplitude;
  }
}

TEST(MixReport, DcOffsetAndEnergyBelowTwentyHertzPerChannel) {
  const song::MixReport report = measure(stereoTones(10, {{8, 0.3}, {440, 0.3}}, 0.01));
  EXPECT_NEAR(report.dcOffset[0], 0.01, 1e-4);
  EXPECT_NEAR(report.dcOffset[1], 0.0, 1e-4);
  // Equal sines at 8 Hz and 440 Hz: half the energy lies below 20 Hz.
  EXPECT_NEAR(report.subsonicShare[1], 0.5, 0.03);
  EXPECT_GT(report.subsonicShare[0], report.subsonicShare[1]);  // the offset is energy at 0 Hz
  const song::MixReport clean = measure(stereoTones(10, {{440, 0.3}}));
  EXPECT_LT(clean.subsonicShare[0], 0.001);
}

TEST(MixReport, SpansTakeTheMedianShortTermLoudnessOfTheirBeats) {
  // 12 s loud then 12 s 20 dB quieter, at 2 beats a second.
  std::vector<float> frames = stereoTones(12, {{997, 0.1}});
  const std::vector<float> quiet = stereoTones(12, {{997, 0.01}});
  frames.insert(frames.end(), quiet.begin(), quiet.end());
  const song::MixReport report =
      measure(frames, {{"loud", 0, 24}, {"quiet", 24, 48}, {"past the end", 60, 70}});
  ASSERT_EQ(report.spans.size(), 3u);
  EXPECT_NEAR(report.spans[0].medianShortTerm, -20.0, 0.2);
  EXPECT_NEAR(report.spans[1].medianShortTerm, -40.0, 0.2);
  EXPECT_TRUE(std::isinf(report.spans[2].medianShortTerm));
  const std::string text = song::formatMixReport(report);
  EXPECT_NE(text.find("loud"), std::string::npos);
  EXPECT_NE(text.find("integrated loudness"), std::string::npos);
}

}  // namespace
