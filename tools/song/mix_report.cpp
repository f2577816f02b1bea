/*
 * Measures a rendered stereo mix and formats the figures as text. measureMix feeds the frames to
 * one libebur128 meter in 100 ms hops. Once three seconds have gone in, it reads a short-term
 * loudness after each hop and files the reading under every beat span holding the middle of its
 * window. After the last hop it takes integrated loudness, loudness range and per-channel true
 * peak from the same meter. DC offset and the subsonic share come from separate passes over the
 * raw frames, the latter through two cascaded LowPassSection filters, and formatMixReport only
 * prints the finished MixReport.
 */
#include "tools/song/mix_report.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "synth/song_format.h"

namespace song {
namespace {

constexpr unsigned kSampleRate = synth::kSampleRate;
// At 44,100 Hz this is 4,410 frames, so a short-term reading falls every 100 ms of audio.
constexpr std::size_t kShortTermHop = kSampleRate / 10;  // 100 ms
constexpr double kShortTermWindowSeconds = 3.0;
constexpr double kSubsonicCutoffHz = 20.0;

struct MeterDeleter {
  // ebur128_destroy takes the pointer's address; wrapping it in unique_ptr frees the meter on each
  // return path of measureMix.
  void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};
using Meter = std::unique_ptr<ebur128_state, MeterDeleter>;

// One second-order low-pass section (direct form I, double precision).
class LowPassSection {
 public:
  // Low-pass biquad coefficients, each divided by a0 so process needs no division; w is the cutoff
  // in radians per sample, and b2 equals b0 for this response.
  LowPassSection(double cutoffHz, double q) {
    const double w = 2 * M_PI * cutoffHz / kSampleRate;
    const double alpha = std::sin(w) / (2 * q);
    const double a0 = 1 + alpha;
    b0_ = (1 - std::cos(w)) / 2 / a0;
    b1_ = (1 - std::cos(w)) / a0;
    b2_ = b0_;
    a1_ = -2 * std::cos(w) / a0;
    a2_ = (1 - alpha) / a0;
  }
  double process(double x) {
    // The history starts at zero, so the first outputs are the filter's response to a signal
    // switching on at frame 0.
    const double y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
    x2_ = x1_;
    x1_ = x;
    y2_ = y1_;
    y1_ = y;
    return y;
  }

 private:
  double b0_, b1_, b2_, a1_, a2_;
  double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

// Share of one channel's energy that a fourth-order Butterworth low-pass at 20 Hz lets
// through (DC included).
double subsonicShare(const float* frames, std::size_t frameCount, int channel) {
  // Cascading two sections with these two Q values gives the fourth-order Butterworth response;
  // each section keeps its own history.
  LowPassSection first(kSubsonicCutoffHz, 0.5411961001461970);
  LowPassSection second(kSubsonicCutoffHz, 1.3065629648763766);
  double total = 0, low = 0;
  for (std::size_t i = 0; i < frameCount; ++i) {
    // Frames are interleaved, so channel 0 reads the even indices and channel 1 the odd ones.
    const double x = frames[2 * i + channel];
    const double y = second.process(first.process(x));
    total += x * x;
    low += y * y;
  }
  // A silent or empty channel has no energy to divide by and reports 0.
  return total > 0 ? low / total : 0.0;
}

double median(std::vector<double> values) {
  // A span that received no reading yields -inf, which formatMixReport prints as such.
  if (values.empty()) return -INFINITY;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  // An even count averages the two middle values: {-14, -12, -10, -8} gives -11.
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

bool measureMix(const float* frames, std::size_t frameCount, double firstSecond, double beatsPerSecond,
                const std::vector<BeatSpan>& spans, MixReport& report, std::string& error) {
  Meter meter(ebur128_init(2, kSampleRate, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_S |
                                               EBUR128_MODE_TRUE_PEAK));
  if (!meter) {
    error = "cannot create the loudness meter";
    return false;
  }
  std::vector<std::vector<double>> shortTerm(spans.size());
  // The last hop is shorter than 4,410 frames when frameCount is not a multiple of it.
  for (std::size_t done = 0; done < frameCount;) {
    const std::size_t count = std::min(kShortTermHop, frameCount - done);
    ebur128_add_frames_float(meter.get(), frames + 2 * done, count);
    done += count;
    const double windowEnd = firstSecond + static_cast<double>(done) / kSampleRate;
    // Only whole windows: the first 3 s would read quieter than they sound.
    if (static_cast<double>(done) / kSampleRate < kShortTermWindowSeconds) continue;
    double loudness = 0;
    if (ebur128_loudness_shortterm(meter.get(), &loudness) != EBUR128_SUCCESS || !std::isfinite(loudness)) continue;
    // Example: with firstSecond 0 and 132,300 frames done, the window covers 0 to 3 s, its middle
    // is 1.5 s, and at 2 beats per second that is beat 3.
    const double middleBeat = (windowEnd - kShortTermWindowSeconds / 2) * beatsPerSecond;
    // Spans may overlap; a reading counts for each span whose range contains its middle beat.
    for (std::size_t s = 0; s < spans.size(); ++s)
      if (middleBeat >= spans[s].fromBeat && middleBeat < spans[s].toBeat) shortTerm[s].push_back(loudness);
  }
  ebur128_loudness_global(meter.get(), &report.integrated);
  ebur128_loudness_range(meter.get(), &report.loudnessRange);
  for (int channel = 0; channel < 2; ++channel) {
    double peak = 0;
    ebur128_true_peak(meter.get(), static_cast<unsigned>(channel), &peak);
    // Linear peak to decibels; a zero peak becomes -inf instead of taking log10(0).
    report.truePeak[channel] = peak > 0 ? 20 * std::log10(peak) : -INFINITY;
    double sum = 0;
    for (std::size_t i = 0; i < frameCount; ++i) sum += frames[2 * i + channel];
    // Mean sample value; zero frames give 0 instead of dividing by zero.
    report.dcOffset[channel] = frameCount ? sum / static_cast<double>(frameCount) : 0.0;
    report.subsonicShare[channel] = subsonicShare(frames, frameCount, channel);
  }
  report.spans.clear();
  for (std::size_t s = 0; s < spans.size(); ++s) report.spans.push_back({spans[s], median(shortTerm[s])});
  return true;
}

std::string formatMixReport(const MixReport& report) {
  std::string text;
  char line[160];
  const auto add = [&](const char* format, auto... values) {
    std::snprintf(line, sizeof line, format, values...);
    text += line;
  };
  // Only the magnitude of the offset sets its level; a zero offset prints as -inf.
  const auto dcDecibels = [](double dc) { return dc != 0 ? 20 * std::log10(std::abs(dc)) : -INFINITY; };
  add("integrated loudness  %7.2f LUFS\n", report.integrated);
  add("loudness range       %7.2f LU\n", report.loudnessRange);
  add("true peak            %7.2f dBTP left  %7.2f dBTP right\n", report.truePeak[0], report.truePeak[1]);
  add("DC offset            %+.6f (%.1f dBFS) left  %+.6f (%.1f dBFS) right\n", report.dcOffset[0],
      dcDecibels(report.dcOffset[0]), report.dcOffset[1], dcDecibels(report.dcOffset[1]));
  add("energy below 20 Hz   %6.2f %% left  %6.2f %% right\n", 100 * report.subsonicShare[0],
      100 * report.subsonicShare[1]);
  add("median short-term loudness:\n");
  for (const SpanLoudness& s : report.spans)
    add("  %-12s beats %6.1f-%6.1f  %7.2f LUFS\n", s.span.name.c_str(), s.span.fromBeat, s.span.toBeat,
        s.medianShortTerm);
  return text;
}

}  // namespace song
