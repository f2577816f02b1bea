// roadshow-midi: the song to and from a standard MIDI file.
//
//   roadshow-midi export OUT.mid [--song content/song.txt]
//   roadshow-midi import IN.mid OUT.txt
#include <CLI/CLI.hpp>

#include <cstdio>
#include <fstream>
#include <string>

#include "song_midi.h"
#include "tools/common/read_file.h"

namespace {

// Compiles the song source, prints every compiler message, then writes the song as MIDI with
// channel names read from that same source text; the result is the process exit code, 1 on any
// failure.
int exportSong(const std::string& songPath, const std::string& out) {
  std::string source;
  if (!toolcommon::readFile(songPath, source)) {
    std::fprintf(stderr, "%s: error: cannot read the song source\n", songPath.c_str());
    return 1;
  }
  const songc::CompileResult song = songc::compileSong(source, songPath);
  // Messages are printed before ok is checked, so they appear whether or not compilation
  // succeeded.
  for (const std::string& e : song.errors) std::fprintf(stderr, "%s\n", e.c_str());
  if (!song.ok) return 1;
  std::string error;
  if (!songmidi::exportMidi(song.song, songmidi::readChannelNames(source), out, error)) {
    std::fprintf(stderr, "roadshow-midi: %s\n", error.c_str());
    return 1;
  }
  std::size_t events = 0;
  // The count covers every stream of the compiled song, controllers as well as notes.
  for (const songc::Stream& s : song.song.streams) events += s.events.size();
  std::printf("wrote %s: %zu events at %g bpm, %d pulses per beat\n", out.c_str(), events,
              static_cast<double>(song.song.tempo), songmidi::kPulsesPerBeat);
  return 0;
}

// Turns a MIDI file into song source and replaces out only after that source is shown to compile,
// writing through a temporary file.
int importSong(const std::string& in, const std::string& out) {
  songmidi::ImportedSong song;
  std::string error;
  if (!songmidi::importMidi(in, song, error)) {
    std::fprintf(stderr, "roadshow-midi: %s\n", error.c_str());
    return 1;
  }
  const std::string source = songmidi::writeSongSource(song, in);
  for (const std::string& w : song.warnings) std::fprintf(stderr, "%s: warning: %s\n", in.c_str(), w.c_str());
  // The written source must compile: check before anything is replaced.
  const songc::CompileResult check = songc::compileSong(source, out);
  for (const std::string& e : check.errors) std::fprintf(stderr, "%s\n", e.c_str());
  if (!check.ok) {
    std::fprintf(stderr, "roadshow-midi: the imported song does not compile; %s left as it was\n", out.c_str());
    return 1;
  }
  // A failed write returns before the rename, so out keeps its old contents; the partial file may
  // be left behind.
  const std::string temporary = out + ".part";
  {
    std::ofstream file(temporary, std::ios::binary);
    file << source;
    // The inner block closes the stream before the rename; flush reports a failed write through
    // the stream state.
    if (!file.flush()) {
      std::fprintf(stderr, "%s: error: cannot write\n", temporary.c_str());
      return 1;
    }
  }
  if (std::rename(temporary.c_str(), out.c_str()) != 0) {
    std::fprintf(stderr, "%s: error: cannot write\n", out.c_str());
    return 1;
  }
  std::size_t events = 0;
  // Counting from check.song counts the compiled form of exactly what was written.
  for (const songc::Stream& s : check.song.streams) events += s.events.size();
  std::printf("wrote %s: %zu events\n", out.c_str(), events);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"The song to and from a standard MIDI file"};
  // Exactly one subcommand must be given, so the dispatch below needs no case for none.
  app.require_subcommand(1);
  // The default path is built from the compile-time ROADSHOW_SOURCE_DIR, so export finds the song
  // from any working directory.
  std::string songPath = std::string(ROADSHOW_SOURCE_DIR) + "/content/song.txt";
  std::string midiOut, midiIn, songOut;
  CLI::App* exportCommand = app.add_subcommand("export", "write the song as a standard MIDI file");
  exportCommand->add_option("OUT", midiOut, "the MIDI file to write")->required();
  // The existence check runs only when --song is given; the default path is not checked until it
  // is read.
  exportCommand->add_option("--song", songPath, "the song source")->check(CLI::ExistingFile);
  CLI::App* importCommand = app.add_subcommand("import", "write a song source from a standard MIDI file");
  importCommand->add_option("IN", midiIn, "the MIDI file to read")->required()->check(CLI::ExistingFile);
  importCommand->add_option("OUT", songOut, "the song source to write")->required();
  CLI11_PARSE(app, argc, argv);
  // A subcommand tests true when it was used; with one required, the other branch can only be
  // import.
  if (*exportCommand) return exportSong(songPath, midiOut);
  return importSong(midiIn, songOut);
}
