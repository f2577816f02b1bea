#include "timeline/tables.h"

namespace timeline {
namespace {

const TimelineTables* liveTables = nullptr;

}  // namespace

void useTimelineTables(const TimelineTables* tables) { liveTables = tables; }

std::span<const Section, kSectionCount> sections() { return liveTables ? liveTables->sections : builtinSections(); }
std::span<const ParamTrack> paramTracks() { return liveTables ? liveTables->tracks : builtinParamTracks(); }
std::span<const float> floatPoolSpan() { return liveTables ? liveTables->pool : builtinFloatPool(); }

SectionTime findSection(float beats) {
  const auto table = sections();
  for (int i = 0; i < kSectionCount; ++i) {
    const Section& s = table[static_cast<std::size_t>(i)];
    // Only end beats are compared: a beat on a boundary belongs to the later section.
    if (beats < s.endBeat) return {i, beats - s.startBeat};
  }
  return {-1, 0.0f};
}

float evalKeys(std::span<const float> keys, float t) {
  const std::size_t n = keys.size();
  if (n < 4) return 0.0f;  // an empty curve: its uniform is declared by no program
  auto time = [&](std::size_t k) { return keys[4 * k + 1]; };
  auto value = [&](std::size_t k) { return keys[4 * k + 2]; };
  if (n == 4 || t <= time(0)) return value(0);

  const std::size_t keyCount = n / 4;
  std::size_t k = 1;
  while (k < keyCount - 1 && t > time(k)) ++k;
  const std::size_t a = k - 1, b = k;
  const float t0 = time(a), t1 = time(b);
  const float y0 = value(a), y1 = value(b);
  // At or past the segment's end the curve is exactly the end key's value: the polynomial
  // at u = 1 can miss it by rounding, and a last segment of zero length would divide by zero.
  if (t >= t1) return y1;
  const float m0 = keys[4 * a + 3], m1 = keys[4 * b];

  const float u = (t - t0) / (t1 - t0);
  const float d = y1 - y0;
  const float c2 = ((d + d) + d - m0 - m0) - m1;
  const float c3 = ((m0 + m1) - d) - d;
  return ((c3 * u + c2) * u + m0) * u + y0;
}

float evalCurve(CurveRef curve, float t) {
  return evalKeys(
      floatPoolSpan().subspan(static_cast<std::size_t>(curve.offset), static_cast<std::size_t>(curve.length)), t);
}

}  // namespace timeline
