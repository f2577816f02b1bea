// Song decoding and event delivery: notes to the channel's Instruments,
// controller values to the controller table.
#include "synth/sequencer.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "synth/node.h"
#include "synth/node_types.h"
#include "synth/synth_state.h"

namespace synth {

namespace {

// Copies the four bytes rather than casting, so a stream header may sit at any byte offset; the
// value comes out in host byte order.
uint32_t readU32(const uint8_t* bytes) {
  uint32_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

// Event i's fields live in separate columns of count bytes each, at offsets i, count+i, 2*count+i
// and so on.
struct StreamView {
  const uint8_t* data;  // the column bytes after the stream header
  uint32_t count;
  uint32_t controller;
  uint32_t kind;
  uint32_t channel;

  uint32_t eventTime(uint32_t i, uint32_t samplesPerTick) const {
    // Joins the low, middle and high time bytes; with count 2, event 1 reads data[1], data[3] and
    // data[5], so bytes 0x10, 0x02, 0x00 give step 528, or 528000 frames at 1000 samples per tick.
    const uint32_t step = data[i] | (uint32_t(data[count + i]) << 8) | (uint32_t(data[2 * count + i]) << 16);
    return step * samplesPerTick;
  }
  uint32_t value(uint32_t i) const { return data[3 * count + i]; }
  // Only note-on streams carry the fifth, velocity column.
  uint32_t velocity(uint32_t i) const { return kind == kKindNoteOn ? data[4 * count + i] : 0; }
  size_t byteCount() const { return streamColumnBytes({count, controller, kind, channel}); }
};

// Every kind other than controller becomes a note event, and only kind 1 turns a note on.
void deliver(const StreamView& stream, uint32_t i) {
  if (stream.kind == kKindController)
    controllerEvent(stream.channel, stream.value(i), stream.controller);
  else
    noteEvent(stream.channel, stream.value(i), stream.velocity(i), stream.kind == kKindNoteOn);
}

SynthNode* nodeAtWord(uint32_t word) {
  const SynthState& s = synthState;
  return word < s.endOfConstants ? s.nodeTable[word] : nullptr;
}

// The shared Sum whose inputs are the channel's Instruments.
SynthNode* instrumentList(uint32_t channel) {
  const SynthState& s = synthState;
  uint32_t word = kFirstInstrumentListWord;
  // Each channel's list is a header word followed by its inputs. With lists of 3 and 1 inputs
  // before it, channel 2 starts 4 + 2 words past the first list.
  for (uint32_t c = 0; c < channel && word < s.endOfConstants; ++c) word += 1 + headerInputCount(s.patch[word]);
  return nodeAtWord(word);
}

bool keyRangeHolds(const SynthNode& instrument, uint32_t note) {
  const uint32_t range = paramWord(instrument);
  // Both ends of the key range are inclusive.
  return (range & kKeyMask) <= note && note <= (range >> kKeyRangeHighShift);
}

}  // namespace

void decodeSongDeltas(uint8_t* song, size_t songSize) {
  if (songSize < kSongHeaderBytes) return;
  const size_t available = songSize - kSongHeaderBytes;
  // A header claiming more coded bytes than the data holds decodes only the bytes present.
  const size_t length = std::min<size_t>(readSongHeader(song).codedLength, available);
  decodeDeltas(std::span<uint8_t>(song + kSongHeaderBytes, length));
}

bool processStream(uint32_t pos, uint32_t& ordinal) {
  SynthState& s = synthState;
  // A stream running past the data ends the song's events like the end marker.
  if (s.streamCursor + kStreamHeaderBytes > s.songSize) return false;
  const uint32_t header = readU32(s.song + s.streamCursor);
  if (header == kEndMarker) return false;
  s.streamCursor += kStreamHeaderBytes;
  const StreamHeader fields = unpackStreamHeader(header);
  const StreamView stream{s.song + s.streamCursor, fields.count, fields.controller, fields.kind, fields.channel};
  // Columns running past the data, or more streams than the tables hold, end the events like the
  // end marker.
  if (s.streamCursor + stream.byteCount() > s.songSize || ordinal >= kStreamTableSize) return false;

  uint32_t& position = s.streamPositions[ordinal];
  uint32_t& time = s.streamTimes[ordinal];
  if (position < stream.count) {
    // The time of the next event is cached between calls, so a stream with nothing due costs one
    // comparison.
    if (time == kNoStreamTime) time = stream.eventTime(position, s.samplesPerTick);
    while (time <= pos) {
      deliver(stream, position);
      ++position;
      if (position == stream.count) break;
      time = stream.eventTime(position, s.samplesPerTick);
    }
  }
  // The cursor passes the columns whether or not anything was due, so the next stream is found.
  s.streamCursor += stream.byteCount();
  ++ordinal;
  return true;
}

void deliverDueEvents(uint32_t pos) {
  // The ordinal must match each stream's index in data order, so every call restarts at the first
  // stream.
  synthState.streamCursor = kSongHeaderBytes;
  uint32_t ordinal = 0;
  while (processStream(pos, ordinal)) {
  }
}

void noteEvent(uint32_t channel, uint32_t note, uint32_t velocity, bool on) {
  channel &= 15u;
  // Any note wakes the channel's gate, even when no Instrument takes it.
  if (SynthNode* gate = nodeAtWord(gateWord(channel))) wakeChannelGate(*gate);
  SynthNode* list = instrumentList(channel);
  if (list == nullptr) return;
  // Scans from the last input down; the first Instrument whose range holds the note takes it
  // alone.
  for (uint32_t i = list->inputCount; i-- > 0;) {
    SynthNode* instrument = list->inputs[i];
    if (instrument->type != kInstrument || !keyRangeHolds(*instrument, note)) continue;
    queueInstrumentNote(*instrument, note, velocity, on);
    return;
  }
}

void controllerEvent(uint32_t channel, uint32_t value, uint32_t controller) {
  SynthState& s = synthState;
  channel &= 15u;
  controller &= 127u;
  // Controller 0 is stored less 128, so a value of 200 becomes 72.
  const int32_t v = controller == 0 ? int32_t(value) - 128 : int32_t(value);
  if (controller >= kFirstNoteSwitchController) {
    int32_t& noteSwitch = s.noteSwitches[channel][controller - kFirstNoteSwitchController];
    const uint32_t note = controller - kFirstNoteSwitchController + kNoteSwitchBaseNote;
    // Switch controller 115 drives note 63. Moving it from one nonzero value to another sends an
    // off and then an on, which retriggers the note.
    if (noteSwitch != 0) noteEvent(channel, note, uint32_t(v), false);
    if (v != 0) noteEvent(channel, note, uint32_t(v), true);
    noteSwitch = v;
  }
  // Stored as v/128 in both lanes, so a value of 64 becomes 0.5.
  s.controllers[controllerEntry(channel, controller)] = both(v / 128.0);
}

}  // namespace synth
