/*
 * Converts between the compiled song and a standard MIDI file through libsmf. Export turns each
 * stream's events into three-byte channel messages per channel, orders them by pulse and kind, and
 * writes one tempo track plus one track per channel that has messages; a text event in the tempo
 * track records the exact tempo, length and step size. Import checks the header signature, loads
 * the file, collects note and controller messages per channel while reading tempo, names and that
 * text, then pairs note-ons with note-offs per key and converts pulses to steps. SmfPtr owns each
 * file on both paths.
 */
#include "song_midi.h"

#include <smf.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "tools/common/note_name.h"

namespace songmidi {
namespace {

constexpr int kMetaTrackName = 0x03;
constexpr int kMetaText = 0x01;
constexpr int kMetaTempo = 0x51;
// Status high nibbles; the low nibble carries the channel, 0 to 15.
constexpr unsigned char kStatusNoteOff = 0x80;
constexpr unsigned char kStatusNoteOn = 0x90;
constexpr unsigned char kStatusController = 0xB0;
// A text event in the tempo track carries what MIDI itself cannot: the exact tempo, the
// song length in frames and the frames per step.
constexpr const char* kSongTextPrefix = "roadshow song:";

// Lets SmfPtr release a file with smf_delete on every return path, the early error returns
// included.
struct SmfDeleter {
  void operator()(smf_t* smf) const { smf_delete(smf); }
};
using SmfPtr = std::unique_ptr<smf_t, SmfDeleter>;

// Example: step 6 at 4 steps per beat is 1.5 beats, placed at 1.5 × kPulsesPerBeat pulses, rounded
// to the nearest pulse.
int pulseOfStep(std::uint32_t step, double stepsPerBeat) {
  return static_cast<int>(std::llround(static_cast<double>(step) * kPulsesPerBeat / stepsPerBeat));
}

// Adds a message given as raw bytes, such as a complete FF meta event, at the given pulse.
void addMeta(smf_track_t* track, int pulse, std::vector<unsigned char> bytes) {
  smf_track_add_event_pulses(track, smf_event_new_from_pointer(bytes.data(), static_cast<int>(bytes.size())), pulse);
}

void addText(smf_track_t* track, int type, const std::string& text) {
  smf_event_t* event = smf_event_new_textual(type, text.c_str());
  // A null event is skipped, so a name or text that cannot be built is left out without an error.
  if (event != nullptr) smf_track_add_event_pulses(track, event, 0);
}

struct ChannelEvent {
  int pulse;
  int rank;  // note-offs, then note-ons, then controllers within one pulse
  std::array<unsigned char, 3> bytes;
};

}  // namespace

// Takes lines of the form "channel N name"; only the first word after the number becomes the name,
// lines whose number is missing or outside 0 to kChannels − 1 are skipped, and a later line for
// the same channel replaces an earlier one.
ChannelNames readChannelNames(const std::string& songSource) {
  ChannelNames names;
  std::istringstream lines(songSource);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string head, name;
    int channel = -1;
    if (words >> head >> channel >> name && head == "channel" && channel >= 0 && channel < songc::kChannels)
      names[static_cast<std::size_t>(channel)] = name;
  }
  return names;
}

bool exportMidi(const songc::Song& song, const ChannelNames& names, const std::string& path, std::string& error) {
  SmfPtr smf(smf_new());
  // The resolution is set to kPulsesPerBeat, the unit pulseOfStep converts steps into.
  if (!smf || smf_set_ppqn(smf.get(), kPulsesPerBeat) != 0) {
    error = "cannot create a MIDI file";
    return false;
  }
  const double stepsPerBeat = songc::stepsPerBeat(song.tempo, song.samplesPerTick);

  std::array<std::vector<ChannelEvent>, songc::kChannels> channels;
  for (const songc::Stream& stream : song.streams) {
    const auto channel = static_cast<unsigned char>(stream.channel);
    for (const songc::Event& e : stream.events) {
      const int pulse = pulseOfStep(e.step, stepsPerBeat);
      // The value is a note number or controller value; above 127 the export stops with the
      // stream's channel and step in the message, and no file is saved.
      if (e.value > 127) {
        error = "channel " + std::to_string(stream.channel) + " step " + std::to_string(e.step) + ": value " +
                std::to_string(e.value) + " does not fit a MIDI data byte (0 to 127)";
        return false;
      }
      if (stream.kind == songc::kKindController) {
        // Rank 2 puts controllers after notes at the same pulse; the controller number comes from
        // the stream, the value from the event.
        channels[channel].push_back({pulse, 2, {static_cast<unsigned char>(kStatusController | channel),
                                                static_cast<unsigned char>(stream.controller), e.value}});
      } else if (stream.kind == songc::kKindNoteOn) {
        // A velocity of 0 would read back as a note-off, so it is refused along with values above
        // 127.
        if (e.velocity == 0 || e.velocity > 127) {
          error = "channel " + std::to_string(stream.channel) + " step " + std::to_string(e.step) +
                  ": note-on velocity " + std::to_string(e.velocity) + " cannot be written (MIDI takes 1 to 127)";
          return false;
        }
        channels[channel].push_back({pulse, 1, {static_cast<unsigned char>(kStatusNoteOn | channel), e.value, e.velocity}});
      } else {
        // Any kind other than controller or note-on is written as a note-off with velocity 0 and
        // rank 0.
        channels[channel].push_back({pulse, 0, {static_cast<unsigned char>(kStatusNoteOff | channel), e.value, 0}});
      }
    }
  }

  smf_track_t* tempoTrack = smf_track_new();
  smf_add_track(smf.get(), tempoTrack);
  std::ostringstream header;
  // Example: tempo 120, 2,646,000 frames and step 5,512 give "roadshow song: tempo 120 frames
  // 2646000 step 5512", which readSongText reads back as key and value pairs.
  header << kSongTextPrefix << " tempo " << song.tempo << " frames " << song.totalSamples << " step "
         << song.samplesPerTick;
  addText(tempoTrack, kMetaTrackName, "tempo");
  addText(tempoTrack, kMetaText, header.str());
  // Example: 120 bpm is 500,000 microseconds per beat, written below big-endian in three bytes as
  // 07 A1 20.
  const auto microsPerBeat = static_cast<std::uint32_t>(std::lround(60e6 / song.tempo));
  addMeta(tempoTrack, 0, {0xFF, kMetaTempo, 3, static_cast<unsigned char>(microsPerBeat >> 16),
                          static_cast<unsigned char>(microsPerBeat >> 8), static_cast<unsigned char>(microsPerBeat)});
  // Time signature: numerator 4, denominator 2², 24 MIDI clocks per click and 8 thirty-second
  // notes per quarter.
  addMeta(tempoTrack, 0, {0xFF, 0x58, 4, 4, 2, 24, 8});  // 4/4

  for (int channel = 0; channel < songc::kChannels; ++channel) {
    auto& events = channels[static_cast<std::size_t>(channel)];
    if (events.empty()) continue;
    // Stream order is kept within each kind; at one pulse offs go first so a note
    // struck again is ended before it starts anew.
    std::stable_sort(events.begin(), events.end(), [](const ChannelEvent& a, const ChannelEvent& b) {
      return std::tie(a.pulse, a.rank) < std::tie(b.pulse, b.rank);
    });
    smf_track_t* track = smf_track_new();
    smf_add_track(smf.get(), track);
    const std::string& name = names[static_cast<std::size_t>(channel)];
    // Tracks are named from the song source, or "channel N" when the source names none, so import
    // can restore the names.
    addText(track, kMetaTrackName, name.empty() ? "channel " + std::to_string(channel) : name);
    for (const ChannelEvent& e : events)
      smf_track_add_event_pulses(track, smf_event_new_from_bytes(e.bytes[0], e.bytes[1], e.bytes[2]), e.pulse);
  }
  // Nothing reaches disk before this call, so every earlier error leaves path untouched.
  if (smf_save(smf.get(), path.c_str()) != 0) {
    error = path + ": cannot write the MIDI file";
    return false;
  }
  return true;
}

namespace {

struct RawChannelEvent {
  int pulse;
  // Import ranks by file order alone, unlike export's kind rank, so the position of each note-off
  // survives into offOrder.
  int order;  // file order: track, then event
  unsigned char status, data1, data2;
};

// Reads whitespace-separated key and number pairs after the prefix; unknown keys and values of
// zero or less are ignored, and reading stops at the first value that is not a number. Only tempo
// sets haveTempo, so a tempo here outranks any tempo meta event.
void readSongText(const std::string& text, ImportedSong& song, bool& haveTempo) {
  std::istringstream words(text.substr(std::string(kSongTextPrefix).size()));
  std::string key;
  double value = 0;
  while (words >> key >> value) {
    if (key == "tempo" && value > 0) {
      song.tempo = value;
      haveTempo = true;
    } else if (key == "frames" && value > 0) {
      // The value is read as a double and truncated, so "frames 1000.9" gives 1000.
      song.totalSamples = static_cast<std::uint32_t>(value);
    } else if (key == "step" && value > 0) {
      song.samplesPerTick = static_cast<std::uint32_t>(value);
    }
  }
}

// libsmf refuses a file without the header chunk only after allocating state it then keeps;
// looking for the signature first gives a plainer message and leaks nothing.
bool startsWithMidiHeader(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  char signature[4] = {};
  if (!in.read(signature, sizeof signature) || std::string_view(signature, sizeof signature) != "MThd") {
    error = path + ": not a standard MIDI file (it does not start with an MThd header)";
    return false;
  }
  return true;
}

}  // namespace

bool importMidi(const std::string& path, ImportedSong& song, std::string& error) {
  // Checking the signature first keeps libsmf from ever loading a file that is not MIDI at all.
  if (!startsWithMidiHeader(path, error)) return false;
  SmfPtr smf(smf_load(path.c_str()));
  if (!smf) {
    error = path + ": not a readable standard MIDI file";
    return false;
  }
  // stepOf divides pulses by ppqn to get beats; a non-positive division means SMPTE timing, which
  // has no beats.
  if (smf->ppqn <= 0) {
    error = path + ": times in SMPTE frames are not supported; save the file with beats (pulses per quarter note)";
    return false;
  }
  bool haveTempo = false, haveSongText = false;
  std::optional<int> microsPerBeat;
  std::array<std::vector<RawChannelEvent>, songc::kChannels> raw;
  std::array<std::string, songc::kChannels> names;
  int order = 0, ignored = 0;
  // libsmf numbers tracks and events from 1, so both loops run through the count inclusive.
  for (int t = 1; t <= smf->number_of_tracks; ++t) {
    smf_track_t* track = smf_get_track_by_number(smf.get(), t);
    std::string trackName;
    for (int n = 1; n <= track->number_of_events; ++n) {
      smf_event_t* e = smf_track_get_event_by_number(track, n);
      const unsigned char* b = e->midi_buffer;
      if (e->midi_buffer_length < 1) continue;
      if (smf_event_is_metadata(e)) {
        // Meta events are FF followed by their type byte, so anything shorter has no type to read.
        if (e->midi_buffer_length < 2) continue;
        if (b[1] == kMetaTempo && e->midi_buffer_length >= 6) {
          // The three data bytes after FF 51 03, big-endian: 07 A1 20 gives 500,000.
          const int micros = b[3] << 16 | b[4] << 8 | b[5];
          // The first tempo wins; each later one that differs adds a warning and is otherwise
          // ignored.
          if (microsPerBeat && *microsPerBeat != micros)
            song.warnings.push_back("tempo changes are ignored; the song keeps one tempo");
          else microsPerBeat = micros;
        } else if (b[1] == kMetaTrackName || b[1] == kMetaText) {
          // Ownership of the extracted text passes here, and it is released with free on every
          // path out of this block.
          std::unique_ptr<char, decltype(&free)> text(smf_event_extract_text(e), &free);
          if (!text) continue;
          const std::string s(text.get());
          // A starts-with test: the song text is recognised in any track and in either text or
          // name events.
          if (s.rfind(kSongTextPrefix, 0) == 0) {
            readSongText(s, song, haveTempo);
            haveSongText = true;
          } else if (b[1] == kMetaTrackName) {
            // A track name applies to the channel messages that follow it in that track; the first
            // named track to use a channel names it.
            trackName = s;
          }
        }
        continue;
      }
      const unsigned char kind = b[0] & 0xF0;
      const int channel = b[0] & 0x0F;
      // Only note-on, note-off and controller messages with both data bytes are kept; program
      // changes, pitch bends and other channel events are counted as ignored.
      if ((kind == kStatusNoteOn || kind == kStatusNoteOff || kind == kStatusController) && e->midi_buffer_length >= 3) {
        raw[static_cast<std::size_t>(channel)].push_back({e->time_pulses, order++, b[0], b[1], b[2]});
        if (!trackName.empty() && names[static_cast<std::size_t>(channel)].empty())
          names[static_cast<std::size_t>(channel)] = trackName;
      } else {
        ++ignored;
      }
    }
  }
  if (ignored > 0) song.warnings.push_back(std::to_string(ignored) + " MIDI events other than notes and controller changes were ignored");
  // Example: 500,000 µs gives round(120,000) / 1000 = 120 bpm; the tempo keeps three decimals.
  if (!haveTempo && microsPerBeat) song.tempo = std::round(60e9 / *microsPerBeat) / 1000.0;
  if (!haveTempo && !microsPerBeat) {
    song.tempo = 120.0;
    song.warnings.push_back("the file gives no tempo; MIDI's default of 120 bpm is used");
  }

  const double ppqn = smf->ppqn;
  // stepOf reads song.tempo and samplesPerTick, so it is defined only after the tempo is settled
  // above.
  auto stepOf = [&](int pulse) { return songc::stepAtBeat(pulse / ppqn, song.tempo, song.samplesPerTick); };
  std::uint32_t lastStep = 0;
  for (int channel = 0; channel < songc::kChannels; ++channel) {
    auto& events = raw[static_cast<std::size_t>(channel)];
    // Sorting by pulse alone is stable, so events at the same pulse keep file order.
    std::stable_sort(events.begin(), events.end(),
                     [](const RawChannelEvent& a, const RawChannelEvent& b) { return a.pulse < b.pulse; });
    ImportedChannel& out = song.channels[static_cast<std::size_t>(channel)];
    out.name = names[static_cast<std::size_t>(channel)];
    // For each key, a first-in first-out queue of indices into out.notes for notes still sounding.
    std::array<std::deque<std::size_t>, 128> open;
    int unmatchedOffs = 0;
    for (const RawChannelEvent& e : events) {
      const std::uint32_t step = stepOf(e.pulse);
      lastStep = std::max(lastStep, step);
      const unsigned char kind = e.status & 0xF0;
      if (kind == kStatusController) {
        out.controllers.push_back({step, e.data1, e.data2});
      } else if (kind == kStatusNoteOn && e.data2 > 0) {
        open[e.data1].push_back(out.notes.size());
        out.notes.push_back({step, 0, e.data1, e.data2});
      } else if (open[e.data1].empty()) {
        ++unmatchedOffs;
      } else {
        // The earliest still-sounding note of this key ends here, so overlapping strikes of one
        // key end in the order they began.
        out.notes[open[e.data1].front()].off = step;
        out.notes[open[e.data1].front()].offOrder = e.order;
        open[e.data1].pop_front();
      }
    }
    int unended = 0;
    for (auto& queue : open) {
      for (std::size_t i : queue) {
        ImportedNote& note = out.notes[i];
        // Open notes end one beat after they start, truncated to whole steps; their offOrder
        // continues past every file event, so they sort after all real offs.
        note.off = note.on + static_cast<std::uint32_t>(songc::stepsPerBeat(song.tempo, song.samplesPerTick));
        note.offOrder = order++;
        ++unended;
      }
    }
    if (unmatchedOffs > 0)
      song.warnings.push_back("channel " + std::to_string(channel) + ": " + std::to_string(unmatchedOffs) +
                              " note-offs without a sounding note were dropped");
    if (unended > 0)
      song.warnings.push_back("channel " + std::to_string(channel) + ": " + std::to_string(unended) +
                              " notes never ended; each now lasts one beat");
  }
  // Without the song text, or when it gave no usable frame count, the length is derived from the
  // last event.
  if (!haveSongText || song.totalSamples == 0) {
    // Two seconds past the last event lets the last notes ring out.
    song.totalSamples = (lastStep + 1) * song.samplesPerTick + 2 * 44100;
  }
  return true;
}

}  // namespace songmidi
