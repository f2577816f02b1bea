// Compiles the readable song source (content/song.txt: channels, patterns on a
// musical grid and their arrangement in sections) into the synthesizer's song
// data: the 16-byte header, the delta-coded event streams and the end marker.
//
// Musical time: bars of 4 beats; a pattern cell at bar b (from 0), cell k of a
// grid of g cells per bar falls on beat 4 (b + k / g). A beat lasts
// 60 * kSampleRate / (tempo * samplesPerTick) steps (333.417 steps at 124 bpm with
// 64-frame steps), so every event goes to the step nearest its exact beat
// position: rounding never accumulates, and events stay within half a step
// (32 frames, 0.7 ms) of the beat clock the picture runs on.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "synth/song_format.h"

namespace songc {

inline constexpr int kChannels = synth::kChannelCount;
inline constexpr int kKindNoteOff = synth::kKindNoteOff;
inline constexpr int kKindNoteOn = synth::kKindNoteOn;
inline constexpr int kKindController = synth::kKindController;
inline constexpr int kMaxQueuedPerStep = synth::kMaxQueuedNotes;
inline constexpr uint32_t kMaxStep = synth::kMaxEventStep;
using synth::kMaxEventsPerStream;
using synth::kEndMarker;
inline constexpr int kBeatsPerBar = 4;

// Ranges of the song's header values. The synthesizer renders the whole song into one
// buffer of 8 bytes a frame, so the length is kept to an hour (1.3 GB); the tempo and the
// step length are kept where the step grid still resolves the beat.
inline constexpr double kMinTempo = 1.0;
inline constexpr double kMaxTempo = 1000.0;
inline constexpr uint32_t kMaxFrames = synth::kMaxSongFrames;
inline constexpr uint32_t kMaxSamplesPerTick = 44100;
// Bars count from 1. The song's length bounds them (checked per arrangement line); this
// bound keeps bar arithmetic in range before the length is known.
inline constexpr int kMaxBars = 65536;
// Transpositions in semitones, either way.
inline constexpr int kMaxTranspose = 127;

struct Event {
  uint32_t step = 0;
  uint8_t value = 0;     // note number or controller value
  uint8_t velocity = 0;  // note-ons only
};

struct Stream {
  int channel = 0;
  int kind = kKindNoteOff;
  int controller = 0;
  std::vector<Event> events;
};

struct Song {
  float tempo = 0;
  uint32_t totalSamples = 0;
  uint32_t samplesPerTick = 0;
  std::vector<Stream> streams;
};

struct CompileResult {
  bool ok = false;
  Song song;
  std::vector<uint8_t> data;        // the encoded song data
  std::vector<std::string> errors;  // "file:line: error: ..."
};

CompileResult compileSong(std::string_view source, std::string_view fileName);

// Steps per beat and the step nearest a beat position.
double stepsPerBeat(double tempo, uint32_t samplesPerTick);
uint32_t stepAtBeat(double beat, double tempo, uint32_t samplesPerTick);

// Header, streams (in order), delta coding and end marker.
std::vector<uint8_t> encodeSong(const Song& song);
// Delta coding in place over a run of bytes, and its inverse (running sum).
void deltaEncode(std::span<uint8_t> bytes);
void deltaDecode(std::span<uint8_t> bytes);
// Reads encoded song data back into streams; false if it is malformed.
bool decodeSong(std::span<const uint8_t> data, Song& song);

// The generated C++ source defining kSongData and kSongDataSize.
std::string generateSource(std::span<const uint8_t> data, std::string_view sourceName);

}  // namespace songc
