// The song data the synthesizer plays, as the song compiler writes it and the
// sequencer reads it: a 16-byte header, the event streams (delta-coded byte by
// byte) and an uncoded end marker. All values are little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace synth {

// Frames per second of the song buffer and of every signal in the synthesizer.
inline constexpr int kSampleRate = 44100;

inline constexpr int kChannelCount = 16;
inline constexpr int kControllersPerChannel = 128;

// ---------------------------------------------------------------------------
// Header

struct SongHeader {
  float tempo;              // beats per minute
  uint32_t totalSamples;    // frames to render and play
  uint32_t samplesPerTick;  // frames per step, the unit of event times
  uint32_t codedLength;     // delta-coded bytes after the header
};
static_assert(sizeof(SongHeader) == 16);
inline constexpr size_t kSongHeaderBytes = sizeof(SongHeader);

// The header at the front of song data of at least kSongHeaderBytes bytes.
inline SongHeader readSongHeader(const uint8_t* data) {
  SongHeader header;
  std::memcpy(&header, data, sizeof header);
  return header;
}

inline std::array<uint8_t, kSongHeaderBytes> songHeaderBytes(const SongHeader& header) {
  std::array<uint8_t, kSongHeaderBytes> bytes;
  std::memcpy(bytes.data(), &header, sizeof header);
  return bytes;
}

// ---------------------------------------------------------------------------
// Event streams. Each holds all events of one kind for one channel: a header
// word, then the events' times (in steps) as three columns of low, middle and
// high bytes, a column of values and, for note-ons, a column of velocities.

inline constexpr uint32_t kKindNoteOff = 0;  // any kind other than 1 and 3 acts as a note-off
inline constexpr uint32_t kKindNoteOn = 1;
inline constexpr uint32_t kKindController = 3;

struct StreamHeader {
  uint32_t count;       // events, bits 0-15
  uint32_t controller;  // bits 16-23, controller streams only
  uint32_t kind;        // bits 24-27
  uint32_t channel;     // bits 28-31
};

inline constexpr uint32_t packStreamHeader(const StreamHeader& h) {
  return (h.count & 0xFFFFu) | (h.controller & 0xFFu) << 16 | (h.kind & 0xFu) << 24 | h.channel << 28;
}
inline constexpr StreamHeader unpackStreamHeader(uint32_t word) {
  return {word & 0xFFFFu, (word >> 16) & 0xFFu, (word >> 24) & 0xFu, word >> 28};
}

inline constexpr size_t kStreamHeaderBytes = 4;
inline constexpr uint32_t kMaxEventsPerStream = 0xFFFF;
// The longest song the synthesizer renders: one hour, a song buffer of 1.3 GB.
inline constexpr uint32_t kMaxSongFrames = 158'760'000;
inline constexpr uint32_t kMaxEventStep = (1u << 24) - 1;  // three time bytes

// Bytes of a stream's columns after its header word.
inline constexpr size_t streamColumnBytes(const StreamHeader& h) {
  return size_t(h.count) * (h.kind == kKindNoteOn ? 5 : 4);
}

// After the last stream, not delta-coded.
inline constexpr uint32_t kEndMarker = 0xFFFFFFFFu;

// Controllers 112-127 switch notes 60-75 on and off; controller 0 is stored
// less 128.
inline constexpr uint32_t kFirstNoteSwitchController = 112;
inline constexpr uint32_t kNoteSwitchBaseNote = 60;

// An Instrument queues at most this many note-ons and as many note-offs
// between two control ticks, that is within one step.
inline constexpr int kMaxQueuedNotes = 32;

// ---------------------------------------------------------------------------
// Delta coding of the stream bytes: stored byte k is the difference (mod 256)
// between decoded bytes k and k-1, decoded byte -1 being 0.

inline void encodeDeltas(std::span<uint8_t> bytes) {
  uint8_t previous = 0;
  for (uint8_t& b : bytes) {
    const uint8_t decoded = b;
    b = uint8_t(decoded - previous);
    previous = decoded;
  }
}

inline void decodeDeltas(std::span<uint8_t> bytes) {
  uint8_t sum = 0;
  for (uint8_t& b : bytes) b = sum = uint8_t(sum + b);
}

}  // namespace synth
