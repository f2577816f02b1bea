// The timeline: 38 sections (shots) in beats, each with its pass list and its run of
// animated uniform tracks whose curves live in one float pool. All constant data,
// compiled at build time from content/timeline.txt.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace timeline {

struct Section {
  float startBeat;
  float endBeat;                // first beat no longer in the section
  std::int32_t firstPassEntry;  // index into the pass-list array; the count is the word before it
  std::int32_t firstTrack;
  std::int32_t trackCount;
};

struct CurveRef {
  std::int32_t offset;  // into the float pool, in floats
  std::int32_t length;  // floats, a multiple of 4: (in-tangent, time, value, out-tangent) per key
};

struct ParamTrack {
  std::int32_t name;               // TextId of the uniform
  std::int32_t components;         // 1 to 4
  std::array<CurveRef, 4> curves;  // unused components hold {0, 0}
};

inline constexpr int kSectionCount = 38;
inline constexpr int kTrackCount = 740;  // every canyon section sets the overlay's rainbow and credits

std::span<const Section, kSectionCount> sections();
std::span<const ParamTrack> paramTracks();
std::span<const float> floatPoolSpan();

// The compiled-in tables (generated from content/timeline.txt).
std::span<const Section, kSectionCount> builtinSections();
std::span<const ParamTrack> builtinParamTracks();
std::span<const float> builtinFloatPool();

// Tables an editor compiled itself and swaps in between frames; the show never does.
// The caller keeps them alive while they are in use; nullptr goes back to the built-in.
struct TimelineTables {
  std::span<const Section, kSectionCount> sections;
  std::span<const ParamTrack> tracks;
  std::span<const float> pool;
};
void useTimelineTables(const TimelineTables* tables);
inline const float* floatPool() { return floatPoolSpan().data(); }

struct SectionTime {
  int section;  // -1 at or beyond the end of the timeline
  float local;  // beats since the section's start
};

SectionTime findSection(float beats);
float evalCurve(CurveRef curve, float t);

// The same evaluation on a run of keys held anywhere (evalCurve reads them from the pool).
float evalKeys(std::span<const float> keys, float t);

}  // namespace timeline
