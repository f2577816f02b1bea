#include "timeline_tables.h"

#include "float_pool.h"
#include "render/pass_constants.h"

namespace timeline_compiler {
namespace {

// A curve as the pool holds it: (in-tangent, time, value, out-tangent) per key.
std::vector<float> flatten(const std::vector<Key>& keys) {
  std::vector<float> floats;
  for (const Key& k : keys) floats.insert(floats.end(), {k.inTangent, k.time, k.value, k.outTangent});
  return floats;
}

}  // namespace

BuiltTables buildTables(const TimelineSource& source) {
  BuiltTables tables;
  // The pool opens with the pass constants, as it always has; curves may share them.
  FloatPoolBuilder pool({render::kPassConstants.begin(), render::kPassConstants.end()});
  for (const SectionSource& section : source.sections) {
    tables.sections.push_back({section.startBeat, section.endBeat, section.passList * render::kPassListStride + 1,
                               static_cast<std::int32_t>(tables.tracks.size()),
                               static_cast<std::int32_t>(section.tracks.size())});
    for (const Track& track : section.tracks) {
      timeline::ParamTrack row{track.textId, static_cast<std::int32_t>(track.components.size()), {}};
      for (std::size_t c = 0; c < track.components.size() && c < row.curves.size(); ++c) {
        const PoolRun run = pool.add(flatten(track.components[c]));
        row.curves[c] = {run.offset, run.length};
      }
      tables.tracks.push_back(row);
    }
  }
  tables.pool = pool.pool();
  return tables;
}

}  // namespace timeline_compiler
