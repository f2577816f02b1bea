// The show's timeline tables built from a parsed timeline source: the section table,
// the track table and the float pool their curves live in. The build-time compiler
// writes them out as constants; the studio swaps them in while the show runs.
#pragma once

#include <vector>

#include "timeline/tables.h"
#include "timeline_source.h"

namespace timeline_compiler {

struct BuiltTables {
  std::vector<timeline::Section> sections;
  std::vector<timeline::ParamTrack> tracks;  // components past a track's count hold {0, 0}
  std::vector<float> pool;                   // opens with the pass table's constants
};

BuiltTables buildTables(const TimelineSource& source);

}  // namespace timeline_compiler
