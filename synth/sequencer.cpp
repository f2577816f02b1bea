// Song decoding and event delivery: notes to the channel's Instruments,
// controller values to the controller table.
#include "synth/sequencer.h"

#include <cstring>

#include "synth/node.h"
#include "synth/node_types.h"

namespace synth {

namespace {

constexpr uint32_t kEndMarker = 0xFFFFFFFFu;
constexpr uint32_t kKindNoteOn = 1;
constexpr uint32_t kKindController = 3;
constexpr uint32_t kFirstInstrumentList = 51;
constexpr uint32_t kFirstNoteSwitch = 112;
constexpr uint32_t kNoteSwitchBaseNote = 60;

uint32_t readU32(const uint8_t* bytes) {
  uint32_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

struct StreamView {
  const uint8_t* data;  // the column bytes after the stream header
  uint32_t count;
  uint32_t controller;
  uint32_t kind;
  uint32_t channel;

  uint32_t eventTime(uint32_t i, uint32_t samplesPerTick) const {
    const uint32_t step = data[i] | (uint32_t(data[count + i]) << 8) | (uint32_t(data[2 * count + i]) << 16);
    return step * samplesPerTick;
  }
  uint32_t value(uint32_t i) const { return data[3 * count + i]; }
  uint32_t velocity(uint32_t i) const { return kind == kKindNoteOn ? data[4 * count + i] : 0; }
  size_t byteCount() const { return size_t(count) * (kind == kKindNoteOn ? 5 : 4); }
};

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
  uint32_t word = kFirstInstrumentList;
  for (uint32_t c = 0; c < channel && word < s.endOfConstants; ++c) word += 1 + ((s.patch[word] >> 8) & 0x7Fu);
  return nodeAtWord(word);
}

bool keyRangeHolds(const SynthNode& instrument, uint32_t note) {
  const uint32_t range = paramWord(instrument);
  return (range & 0xFFu) <= note && note <= (range >> 8);
}

}  // namespace

void decodeSongDeltas(uint8_t* song, size_t songSize) {
  if (songSize < sizeof(SongHeader)) return;
  const size_t available = songSize - sizeof(SongHeader);
  size_t length = readU32(song + 12);
  if (length > available) length = available;
  uint8_t sum = 0;
  for (size_t k = 0; k < length; ++k) {
    sum = uint8_t(sum + song[sizeof(SongHeader) + k]);
    song[sizeof(SongHeader) + k] = sum;
  }
}

bool processStream(uint32_t pos, uint32_t& ordinal) {
  SynthState& s = synthState;
  // A stream running past the data ends the song's events like the end marker.
  if (s.streamCursor + 4 > s.songSize) return false;
  const uint32_t header = readU32(s.song + s.streamCursor);
  if (header == kEndMarker) return false;
  s.streamCursor += 4;
  const StreamView stream{s.song + s.streamCursor, header & 0xFFFFu, (header >> 16) & 0xFFu, (header >> 24) & 0xFu,
                          header >> 28};
  if (s.streamCursor + stream.byteCount() > s.songSize || ordinal >= kStreamTableSize) return false;

  uint32_t& position = s.streamPositions[ordinal];
  uint32_t& time = s.streamTimes[ordinal];
  if (position < stream.count) {
    if (time == kNoStreamTime) time = stream.eventTime(position, s.samplesPerTick);
    while (time <= pos) {
      deliver(stream, position);
      ++position;
      if (position == stream.count) break;
      time = stream.eventTime(position, s.samplesPerTick);
    }
  }
  s.streamCursor += stream.byteCount();
  ++ordinal;
  return true;
}

void deliverDueEvents(uint32_t pos) {
  synthState.streamCursor = sizeof(SongHeader);
  uint32_t ordinal = 0;
  while (processStream(pos, ordinal)) {
  }
}

void noteEvent(uint32_t channel, uint32_t note, uint32_t velocity, bool on) {
  channel &= 15u;
  if (SynthNode* gate = nodeAtWord(3 * (channel + 1))) wakeChannelGate(*gate);
  SynthNode* list = instrumentList(channel);
  if (list == nullptr) return;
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
  const int32_t v = controller == 0 ? int32_t(value) - 128 : int32_t(value);
  if (controller >= kFirstNoteSwitch) {
    int32_t& noteSwitch = s.noteSwitches[channel][controller - kFirstNoteSwitch];
    const uint32_t note = controller - kFirstNoteSwitch + kNoteSwitchBaseNote;
    if (noteSwitch != 0) noteEvent(channel, note, uint32_t(v), false);
    if (v != 0) noteEvent(channel, note, uint32_t(v), true);
    noteSwitch = v;
  }
  s.controllers[channel * kControllersPerChannel + controller] = both(v / 128.0);
}

}  // namespace synth
