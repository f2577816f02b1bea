// The song to and from a standard MIDI file, so a musician can work on it in any
// sequencer: one track per channel at the song's tempo, notes and controller changes
// as they are; and back into a song source whose patterns a person can read.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "song_compiler.h"

namespace songmidi {

// Pulses per quarter note of the files we write: fine enough that every 64-frame step
// maps to its own pulse and back (a step is about 2.9 pulses at 124 bpm).
inline constexpr int kPulsesPerBeat = 960;

// Channel names as the song source gives them ("channel 0 lead"); empty where unnamed.
using ChannelNames = std::array<std::string, songc::kChannels>;

// The channel lines of a song source.
ChannelNames readChannelNames(const std::string& songSource);

// Writes `song` as a format-1 standard MIDI file: a tempo track, then one track per
// channel that has events. False with a message when a value does not fit MIDI.
bool exportMidi(const songc::Song& song, const ChannelNames& names, const std::string& path, std::string& error);

struct ImportedNote {
  std::uint32_t on = 0, off = 0;  // steps
  int note = 0, velocity = 0;
  int offOrder = 0;  // place of the note-off among the channel's events, for ties at one step
};

struct ImportedController {
  std::uint32_t step = 0;
  int controller = 0, value = 0;
};

struct ImportedChannel {
  std::string name;
  std::vector<ImportedNote> notes;  // in the order of their note-ons
  std::vector<ImportedController> controllers;
};

struct ImportedSong {
  double tempo = 124.0;
  std::uint32_t totalSamples = 0, samplesPerTick = 64;
  std::array<ImportedChannel, songc::kChannels> channels;
  std::vector<std::string> warnings;
};

// Reads a standard MIDI file into steps of the song's grid. False with a message when
// the file cannot be read.
bool importMidi(const std::string& path, ImportedSong& song, std::string& error);

// A song source for the imported events: per channel, runs of bars become patterns on
// the coarsest grid that reproduces every event at its step; repeated runs share one
// pattern. Runs that no grid reproduces are written on the finest grid and named in
// `song.warnings`.
std::string writeSongSource(ImportedSong& song, const std::string& origin);

}  // namespace songmidi
