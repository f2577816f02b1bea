// Imported events back into a song source: each channel's bars are cut into runs, and
// each run becomes a pattern on the coarsest grid whose cells land every event on its
// own step. Every pattern is checked by compiling it where it stands.
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <tuple>
#include <unordered_map>

#include "song_midi.h"
#include "tools/common/note_name.h"

namespace songmidi {
namespace {

using songc::kBeatsPerBar;

// Coarse grids first: the fewer cells a bar has, the easier a pattern is to read.
constexpr int kGrids[] = {1, 2, 4, 8, 16, 3, 6, 12, 32, 24, 48, 64, 96};
// Upper bound on a run's length: the growth loop stops here, and longer tries are skipped.
constexpr int kMaxPatternBars = 64;
constexpr int kMaxExtraBars = 16; // a run that no grid fits is tried again this much longer

// One attempt for `patternBody`: `grid` is cells per bar, `swing` is the fraction of a cell by
// which odd cells are delayed, and `legato` lets a note-off fall one step after a cell. The search
// only ever sets `snap` in the fallback.
struct Options {
  int grid = 16;
  double swing = 0;
  bool legato = false;
  bool snap = false;  // events off the grid move to the nearest cell
};

// One flat event as the compiler's streams hold it, for comparing.
struct FlatEvent {
  // Velocity is nonzero only for note-ons, so a comparison ignores the velocity of note-offs and
  // controllers.
  int kind, controller;
  std::uint32_t step;
  int value, velocity;
  bool operator==(const FlatEvent&) const = default;
};
using FlatStreams = std::map<std::pair<int, int>, std::vector<FlatEvent>>;  // (kind, controller)

// Converts between beats, bars and steps through the song compiler, builds pattern bodies, and
// checks each body by compiling it.
class Writer {
 public:
  explicit Writer(const ImportedSong& song) : song_(song) {}

  double stepsPerBeat() const { return songc::stepsPerBeat(song_.tempo, song_.samplesPerTick); }
  std::uint32_t stepAt(double beat) const { return songc::stepAtBeat(beat, song_.tempo, song_.samplesPerTick); }
  std::uint32_t barStep(int bar) const { return stepAt(static_cast<double>(bar) * kBeatsPerBar); }
  // The division only estimates the bar. `stepAtBeat` rounds, so both loops correct the guess
  // until `barStep(bar) <= step < barStep(bar + 1)`.
  int barOf(std::uint32_t step) const {
    int bar = static_cast<int>(step / stepsPerBeat() / kBeatsPerBar);
    while (bar > 0 && barStep(bar) > step) --bar;
    while (barStep(bar + 1) <= step) ++bar;
    return bar;
  }

  // This prefix is shared by the test compiles and the final output, so both use the same grid of
  // steps.
  std::string header() const {
    std::ostringstream s;
    s << "tempo " << song_.tempo << "\nframes " << song_.totalSamples << "\nstep " << song_.samplesPerTick << "\n";
    return s.str();
  }

  // The events of one channel that a run of bars holds, as the compiler would write them.
  FlatStreams eventsIn(const ImportedChannel& channel, int firstBar, int bars) const {
    // The run covers steps [from, to). Only notes struck inside it are taken, but their note-offs
    // are kept even when they fall at or past `to`.
    const std::uint32_t from = barStep(firstBar), to = barStep(firstBar + bars);
    FlatStreams streams;
    std::vector<const ImportedNote*> notes;
    for (const ImportedNote& n : channel.notes)
      if (n.on >= from && n.on < to) notes.push_back(&n);
    // Note-ons stay in note-on order. Note-offs are then sorted by step, and ties at one step keep
    // the file's order through `offOrder`.
    for (const ImportedNote* n : notes) streams[{songc::kKindNoteOn, 0}].push_back({songc::kKindNoteOn, 0, n->on, n->note, n->velocity});
    std::stable_sort(notes.begin(), notes.end(), [](const ImportedNote* a, const ImportedNote* b) {
      return std::tie(a->off, a->offOrder) < std::tie(b->off, b->offOrder);
    });
    for (const ImportedNote* n : notes) streams[{songc::kKindNoteOff, 0}].push_back({songc::kKindNoteOff, 0, n->off, n->note, 0});
    for (const ImportedController& c : channel.controllers)
      if (c.step >= from && c.step < to)
        streams[{songc::kKindController, c.controller}].push_back({songc::kKindController, c.controller, c.step, c.value, 0});
    return streams;
  }

  // Takes the compiled song's streams for one channel and puts them in the same shape as
  // `eventsIn`: controller 0 for kinds other than controllers, and velocity only on note-ons, so
  // `==` compares like with like.
  static FlatStreams flatten(const songc::Song& song, int channel) {
    FlatStreams streams;
    for (const songc::Stream& s : song.streams) {
      if (s.channel != channel || s.events.empty()) continue;
      const int controller = s.kind == songc::kKindController ? s.controller : 0;
      for (const songc::Event& e : s.events)
        streams[{s.kind, controller}].push_back(
            {s.kind, controller, e.step, e.value, s.kind == songc::kKindNoteOn ? e.velocity : 0});
    }
    return streams;
  }

  // The body of a pattern (options after the channel, then the lanes), or nothing when
  // the options cannot place every event of the run.
  std::optional<std::string> patternBody(const ImportedChannel& channel, int firstBar, int bars, const Options& o) const;

  // Wraps the body in a small song: the header, one pattern `p` on this channel, and a section
  // over the run's bars numbered from 1, played once. The body counts only if that song compiles
  // and yields exactly the expected events.
  bool reproduces(const std::string& body, int channel, int firstBar, int bars, const FlatStreams& expected) const {
    std::ostringstream source;
    source << header() << "pattern p channel=" << channel << " " << body << "section s " << firstBar + 1 << ".."
           << firstBar + bars << "\n  p once\n";
    const songc::CompileResult result = songc::compileSong(source.str(), "import");
    return result.ok && flatten(result.song, channel) == expected;
  }

 private:
  const ImportedSong& song_;
};

// Shorthand for a note's velocity against the pattern's. With a pattern velocity of 100: 100 gives
// "", 127 gives "!", 50 gives "?", and 80 gives "/80".
std::string velocitySuffix(int velocity, int patternVelocity) {
  if (velocity == patternVelocity) return "";
  if (velocity == std::min(127, patternVelocity + 27)) return "!";
  if (velocity == std::max(1, patternVelocity / 2)) return "?";
  return "/" + std::to_string(velocity);
}

// The same velocity scheme for drum lanes, using x, X, o and otherwise "x/" with the number.
std::string drumCell(int velocity, int patternVelocity) {
  if (velocity == patternVelocity) return "x";
  if (velocity == std::min(127, patternVelocity + 27)) return "X";
  if (velocity == std::max(1, patternVelocity / 2)) return "o";
  return "x/" + std::to_string(velocity);
}

// Cells of a bar joined: drum runs written solid ("x...x..."), others spaced.
std::string joinLane(const std::vector<std::string>& cells, int grid) {
  // `cells` holds `grid` cells per bar, and bars are separated by " |". A bar is written without
  // spaces only when grid >= 4 and every cell is one of x X o . -; for example grid 4 with x . x -
  // gives " x.x-".
  std::ostringstream s;
  for (std::size_t bar = 0; bar * grid < cells.size(); ++bar) {
    if (bar > 0) s << " |";
    const auto first = cells.begin() + static_cast<std::ptrdiff_t>(bar * grid);
    const bool solid = grid >= 4 && std::all_of(first, first + grid, [](const std::string& c) {
                         return c.size() == 1 && std::string("xXo.-").find(c) != std::string::npos;
                       });
    if (solid) {
      s << " ";
      for (auto c = first; c != first + grid; ++c) s << *c;
    } else {
      for (auto c = first; c != first + grid; ++c) s << " " << *c;
    }
  }
  return s.str();
}

// A chord of notes struck and ended together with one velocity: one cell of a lane.
struct NoteGroup {
  // These are cell indices inside the run. `offCell` may equal the cell count, which means the
  // note ends on the run's last boundary.
  int onCell, offCell;
  bool endsIntoNote;  // legato: the note-off comes one step after the next note of its lane
  int velocity;
  std::vector<int> notes;
};

std::optional<std::string> Writer::patternBody(const ImportedChannel& channel, int firstBar, int bars,
                                               const Options& o) const {
  // `cellStep` has one more entry than there are cells, and its last entry is the run's end
  // boundary.
  const int cells = o.grid * bars;
  const double cellBeats = static_cast<double>(kBeatsPerBar) / o.grid;
  std::vector<std::uint32_t> cellStep(static_cast<std::size_t>(cells) + 1);
  std::unordered_map<std::uint32_t, int> cellAt;
  for (int k = 0; k <= cells; ++k) {
    double beat = static_cast<double>(firstBar) * kBeatsPerBar + k * cellBeats;
    // Swing delays only odd cells and never the final boundary. With swing 0.5, cell 3 starts 3.5
    // cells after the run's start.
    if (k % 2 == 1 && k < cells) beat += o.swing * cellBeats;
    cellStep[static_cast<std::size_t>(k)] = stepAt(beat);
    // Each cell must map to its own step. If two cells round to the same step, the grid is too
    // fine for this step length and the attempt fails.
    if (!cellAt.emplace(cellStep[static_cast<std::size_t>(k)], k).second) return std::nullopt;
  }
  const std::uint32_t from = cellStep.front(), to = cellStep.back();
  // The cell an event's step falls on; nothing when it falls between cells.
  auto cellOf = [&](std::uint32_t step) -> std::optional<int> {
    // Without `snap`, an event counts only on an exact cell step. With it, the nearest boundary
    // wins, ties go to the earlier one, and the run's end can be returned; callers reject that for
    // onsets.
    if (auto at = cellAt.find(step); at != cellAt.end()) return at->second;
    if (!o.snap) return std::nullopt;
    const auto nearest = std::min_element(cellStep.begin(), cellStep.end(), [&](std::uint32_t a, std::uint32_t b) {
      return std::llabs(static_cast<long long>(a) - step) < std::llabs(static_cast<long long>(b) - step);
    });
    return static_cast<int>(nearest - cellStep.begin());
  };

  // Notes into chord groups, in the order they were struck.
  std::vector<NoteGroup> groups;
  std::map<int, int> velocityCount;
  for (const ImportedNote& n : channel.notes) {
    if (n.on < from || n.on >= to) continue;
    const std::optional<int> on = cellOf(n.on);
    // An onset between cells, or one on the end boundary, means this grid cannot hold the run.
    if (!on || *on >= cells) return std::nullopt;
    int offCell = -1;
    bool intoNote = false;
    if (const std::optional<int> off = cellOf(n.off)) {
      offCell = *off;
    } else if (auto early = cellAt.find(n.off - 1); o.legato && early != cellAt.end() && early->second < cells) {
      offCell = early->second;
      intoNote = true;
    }
    if (o.snap && offCell <= *on) offCell = *on + 1;
    // A note must last at least one cell. With `snap`, a zero-length note is stretched to one cell
    // instead of rejected.
    if (offCell <= *on) return std::nullopt;
    // This counts notes, not groups, so every note of a chord counts toward the pattern velocity.
    ++velocityCount[n.velocity];
    auto same = std::find_if(groups.begin(), groups.end(), [&](const NoteGroup& g) {
      return g.onCell == *on && g.offCell == offCell && g.endsIntoNote == intoNote && g.velocity == n.velocity;
    });
    // A note joins an existing group only when that group is the one pushed last, so chords are
    // built from consecutive note-ons.
    if (same != groups.end() && &*same == &groups.back()) same->notes.push_back(n.note);
    else groups.push_back({*on, offCell, intoNote, n.velocity, {n.note}});
  }
  int velocity = 100;
  // The pattern velocity is the most common note velocity. Ties go to the lowest, because the map
  // is ordered and `max_element` keeps the first maximum: {90:2, 100:2, 110:1} gives 90. It is 100
  // when the run has no notes.
  if (!velocityCount.empty())
    velocity = std::max_element(velocityCount.begin(), velocityCount.end(),
                                [](const auto& a, const auto& b) { return a.second < b.second; })->first;

  // Groups into lanes: a lane sounds one group at a time; a group ends where the lane's
  // next cell is not a hold.
  std::vector<std::vector<const NoteGroup*>> lanes;
  // Groups are placed first-fit. A group may not start before the lane's last group ends. After an
  // end-into-note group, it must start exactly at that group's off cell. Under legato, a start
  // exactly at a plain end is refused.
  for (const NoteGroup& g : groups) {
    auto fits = [&](const std::vector<const NoteGroup*>& lane) {
      const NoteGroup& last = *lane.back();
      if (g.onCell < last.offCell) return false;
      if (last.endsIntoNote) return g.onCell == last.offCell;
      return !(o.legato && g.onCell == last.offCell);
    };
    auto lane = std::find_if(lanes.begin(), lanes.end(), fits);
    if (lane == lanes.end()) lanes.push_back({&g});
    else lane->push_back(&g);
  }

  std::ostringstream body;
  body << "grid=" << o.grid << " bars=" << bars << " vel=" << velocity;
  if (o.swing > 0) body << " swing=" << o.swing;
  if (o.legato) body << " legato";
  body << "\n";
  for (const auto& lane : lanes) {
    for (std::size_t i = 0; i < lane.size(); ++i)
      if (lane[i]->endsIntoNote && (i + 1 == lane.size() || lane[i + 1]->onCell != lane[i]->offCell)) return std::nullopt;
    // A lane is a drum lane when every group is one note of the same pitch. It is written with
    // that pitch as a prefix and x, X, o cells.
    const bool drum = std::all_of(lane.begin(), lane.end(), [&](const NoteGroup* g) {
      return g->notes.size() == 1 && g->notes[0] == lane.front()->notes[0];
    });
    std::vector<std::string> text(static_cast<std::size_t>(cells), ".");
    for (const NoteGroup* g : lane) {
      std::string cell;
      if (drum) {
        cell = drumCell(g->velocity, velocity);
      } else {
        for (int note : g->notes) cell += (cell.empty() ? "" : "+") + toolcommon::noteName(note);
        cell += velocitySuffix(g->velocity, velocity);
      }
      text[static_cast<std::size_t>(g->onCell)] = cell;
      // Cells after the onset are written as holds up to, but not including, the off cell, which
      // stays free for the next group.
      for (int k = g->onCell + 1; k < g->offCell; ++k) text[static_cast<std::size_t>(k)] = "-";
    }
    body << "  " << (drum ? toolcommon::noteName(lane.front()->notes[0]) + ":" : std::string()) << joinLane(text, o.grid)
         << "\n";
  }

  // Controller lanes: values on cells, '~' where the compiler's ramp between two values
  // yields exactly the changes in between.
  std::map<int, std::vector<const ImportedController*>> controllers;
  for (const ImportedController& c : channel.controllers)
    if (c.step >= from && c.step < to) controllers[c.controller].push_back(&c);
  for (const auto& [number, events] : controllers) {
    std::vector<std::string> text(static_cast<std::size_t>(cells), ".");
    // Recomputes the ramp the compiler would emit from event i to event j: linear and rounded with
    // `lround`. Every change on the way, meaning a value that differs from the previous one and
    // from the end value, must be exactly the next imported event at that step, and all events
    // between i and j must be used. For example, 0 at step 0 to 4 at step 4 needs the events 1, 2
    // and 3 at steps 1, 2 and 3.
    auto rampMatches = [&](std::size_t i, std::size_t j) {
      const std::uint32_t s0 = events[i]->step, s1 = events[j]->step;
      const int v0 = events[i]->value, v1 = events[j]->value;
      std::size_t next = i + 1;
      int last = v0;
      for (std::uint32_t s = s0 + 1; s < s1; ++s) {
        const int v = static_cast<int>(std::lround(v0 + (v1 - v0) * double(s - s0) / double(s1 - s0)));
        if (v != last && v != v1) {
          if (next == j || events[next]->step != s || events[next]->value != v) return false;
          ++next;
        }
        last = v;
      }
      return next == j;
    };
    for (std::size_t i = 0; i < events.size();) {
      const std::optional<int> at = cellOf(events[i]->step);
      if (!at || *at >= cells) return std::nullopt;
      if (text[static_cast<std::size_t>(*at)] != ".") {
        if (!o.snap) return std::nullopt;
        ++i;  // two values snapped onto one cell: the later one is dropped
        continue;
      }
      text[static_cast<std::size_t>(*at)] = std::to_string(events[i]->value);
      std::size_t rampEnd = 0;
      // Looks for the longest ramp first, from the last event down to i+2, so a ramp has at least
      // one event inside it. The end event must sit exactly on a cell at least two cells later.
      for (std::size_t j = events.size() - 1; j > i + 1 && rampEnd == 0; --j) {
        const auto end = cellAt.find(events[j]->step);
        if (end != cellAt.end() && end->second < cells && end->second > *at + 1 && rampMatches(i, j)) rampEnd = j;
      }
      if (rampEnd == 0) {
        ++i;
        continue;
      }
      const int endCell = cellAt.at(events[rampEnd]->step);
      for (int k = *at + 1; k < endCell; ++k) text[static_cast<std::size_t>(k)] = "~";
      // The ramp's end event is handled next, so its value is written as the ramp's target.
      i = rampEnd;
    }
    body << "  cc" << number << ":" << joinLane(text, o.grid) << "\n";
  }
  return body.str();
}

// Swing values worth trying for a grid: the offsets of events that fall off the grid.
std::vector<double> swingCandidates(const std::vector<double>& beats, int grid) {
  // Collects each event's offset inside its cell, rounded to hundredths, but only for odd cells,
  // which are the ones swing delays. For example, with half-beat cells, beat 0.8 is cell 1.6, so
  // it adds 0.6. At most three values are added besides 0.
  std::set<double> swings = {0.0};
  const double cellBeats = static_cast<double>(kBeatsPerBar) / grid;
  for (double beat : beats) {
    const double cell = beat / cellBeats;
    const double fraction = cell - std::floor(cell);
    const double swing = std::round(fraction * 100.0) / 100.0;
    if (swing > 0 && swing < 1 && static_cast<long long>(std::floor(cell)) % 2 == 1) swings.insert(swing);
    if (swings.size() > 3) break;
  }
  return {swings.begin(), swings.end()};
}

struct Run {
  int firstBar = 0, bars = 1;
  std::string body;  // empty: no grid fits
};

// Keeps only letters, digits and underscores, so "lead 2" becomes "lead2". An empty result, or one
// starting with a digit, becomes "ch" and the channel number.
std::string channelName(const ImportedChannel& channel, int number) {
  std::string name;
  for (char c : channel.name)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') name += c;
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) name = "ch" + std::to_string(number);
  return name;
}

}  // namespace

std::string writeSongSource(ImportedSong& song, const std::string& origin) {
  Writer writer(song);
  std::ostringstream patterns, arrangement;
  std::map<std::string, std::string> patternNames;  // body (with channel) -> name
  int lastBar = 0;
  std::array<std::string, songc::kChannels> names;
  std::set<std::string> used;
  for (int c = 0; c < songc::kChannels; ++c) {
    names[static_cast<std::size_t>(c)] = channelName(song.channels[static_cast<std::size_t>(c)], c);
    // A name already taken by an earlier channel falls back to "ch" and the channel number.
    if (!used.insert(names[static_cast<std::size_t>(c)]).second) names[static_cast<std::size_t>(c)] = "ch" + std::to_string(c);
  }

  for (int c = 0; c < songc::kChannels; ++c) {
    const ImportedChannel& channel = song.channels[static_cast<std::size_t>(c)];
    std::set<int> busyBars;
    // The bars that hold any event, in ascending order. Each run starts at the first busy bar not
    // covered by the run before it.
    for (const ImportedNote& n : channel.notes) busyBars.insert(writer.barOf(n.on));
    for (const ImportedController& e : channel.controllers) busyBars.insert(writer.barOf(e.step));
    std::vector<Run> runs;
    for (auto bar = busyBars.begin(); bar != busyBars.end();) {
      Run run{*bar, 1, {}};
      // Notes that sound past the run's end pull the next bars in.
      for (bool grew = true; grew && run.bars < kMaxPatternBars;) {
        grew = false;
        const std::uint32_t from = writer.barStep(run.firstBar), to = writer.barStep(run.firstBar + run.bars);
        for (const ImportedNote& n : channel.notes)
          if (n.on >= from && n.on < to && n.off > to) grew = true;
        if (grew) ++run.bars;
      }
      // Tries lengths from the grown length to 16 bars longer, without going over the cap. For
      // each length it tries grids in `kGrids` order, swings in ascending order starting at 0, and
      // legato off before on. The first body that compiles back to the same events wins and fixes
      // the run's length.
      for (int extra = 0; extra <= kMaxExtraBars && run.body.empty(); ++extra) {
        const int bars = run.bars + extra;
        if (bars > kMaxPatternBars) break;
        const FlatStreams expected = writer.eventsIn(channel, run.firstBar, bars);
        std::vector<double> beats;
        for (const auto& [key, events] : expected)
          for (const FlatEvent& e : events) beats.push_back(e.step / writer.stepsPerBeat());
        for (int grid : kGrids) {
          if (!run.body.empty()) break;
          for (double swing : swingCandidates(beats, grid)) {
            if (!run.body.empty()) break;
            for (bool legato : {false, true}) {
              const auto body = writer.patternBody(channel, run.firstBar, bars, {grid, swing, legato});
              if (body && writer.reproduces(*body, c, run.firstBar, bars, expected)) {
                run.body = *body;
                run.bars = bars;
                break;
              }
            }
          }
        }
      }
      // Fallback: the finest grid, with snapping and no swing. This body is not checked by
      // compiling it.
      if (run.body.empty()) {
        song.warnings.push_back("channel " + std::to_string(c) + " bar " + std::to_string(run.firstBar + 1) +
                                ": no grid places every event on its step; events moved to the nearest cell of the finest grid");
        for (bool legato : {false, true}) {
          if (auto body = writer.patternBody(channel, run.firstBar, run.bars, {96, 0, legato, true})) {
            run.body = *body;
            break;
          }
        }
        if (run.body.empty()) {
          song.warnings.push_back("channel " + std::to_string(c) + " bar " + std::to_string(run.firstBar + 1) +
                                  ": events left out");
        }
      }
      const int end = run.firstBar + run.bars;
      if (!run.body.empty()) runs.push_back(run);
      while (bar != busyBars.end() && *bar < end) ++bar;
    }

    // Repeats share one pattern; back-to-back repeats become one looping entry.
    for (std::size_t i = 0; i < runs.size();) {
      // The key includes the channel name, so equal bodies on different channels get separate
      // patterns. Names are numbered across all channels.
      const std::string key = names[static_cast<std::size_t>(c)] + " " + runs[i].body;
      auto [it, fresh] = patternNames.emplace(key, names[static_cast<std::size_t>(c)] + "_" +
                                                       std::to_string(patternNames.size() + 1));
      if (fresh) patterns << "pattern " << it->second << " channel=" << names[static_cast<std::size_t>(c)] << " "
                          << runs[i].body << "\n";
      std::size_t j = i + 1;
      while (j < runs.size() && runs[j].body == runs[i].body && runs[j].firstBar == runs[j - 1].firstBar + runs[i].bars) ++j;
      const int from = runs[i].firstBar + 1, to = runs[j - 1].firstBar + runs[j - 1].bars;
      arrangement << "  " << it->second << " @" << from << ".." << to << "\n";
      lastBar = std::max(lastBar, to);
      i = j;
    }
  }

  std::ostringstream out;
  out << "# Song source imported from " << origin << " by roadshow-midi.\n"
      << "# Each channel's bars are cut into runs; each run is a pattern on the coarsest grid\n"
      << "# that places every event on its step, and repeated runs share one pattern.\n\n"
      << writer.header() << "\n";
  for (int c = 0; c < songc::kChannels; ++c) out << "channel " << c << " " << names[static_cast<std::size_t>(c)] << "\n";
  // The section reaches the last bar used by any run, and is at least 1 bar long.
  out << "\n" << patterns.str() << "section song 1.." << std::max(lastBar, 1) << "\n" << arrangement.str();
  return out.str();
}

}  // namespace songmidi
