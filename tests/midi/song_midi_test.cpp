/*
 * Tests the converter between the song language and Standard MIDI Files, mostly by round trips: a
 * song source is compiled, exported with `exportMidi`, read back with `importMidi`, written out as
 * source again by `writeSongSource` and recompiled, and the two compiled songs must have identical
 * streams. Other tests inspect an exported file directly through libsmf, build a foreign file with
 * libsmf and import it, and feed `importMidi` files that are not MIDI. The fixture gives every
 * test a directory of its own under the system temp folder, removed in `TearDown`, and `compile`
 * turns each compiler error into a test failure.
 */
#include <gtest/gtest.h>
#include <smf.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "song_midi.h"
#include "tools/common/read_file.h"

namespace {

namespace fs = std::filesystem;

class SongMidiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep the directories of parallel test processes and of
    // successive tests apart; `create_directories` also makes any missing parent.
    dir_ = fs::temp_directory_path() / ("midi-test-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Returns the result even when compilation failed, so callers still check `ok` themselves; each
  // error has already been reported as its own failure.
  songc::CompileResult compile(const std::string& source) {
    songc::CompileResult result = songc::compileSong(source, "test.txt");
    for (const std::string& e : result.errors) ADD_FAILURE() << e;
    return result;
  }

  // Song source → MIDI file → song source → compiled song.
  songc::CompileResult roundTrip(const std::string& source, std::string& imported, std::vector<std::string>& warnings) {
    // Export and import failures are only EXPECTed, so the trip goes on and the recompile of
    // whatever was imported shows the damage as well.
    const songc::CompileResult original = compile(source);
    const std::string midi = (dir_ / "song.mid").string();
    std::string error;
    // The names read from the source's channel lines go into the file, which is how "channel 1
    // kick" can reappear in the imported text.
    EXPECT_TRUE(songmidi::exportMidi(original.song, songmidi::readChannelNames(source), midi, error)) << error;
    songmidi::ImportedSong song;
    EXPECT_TRUE(songmidi::importMidi(midi, song, error)) << error;
    imported = songmidi::writeSongSource(song, "song.mid");
    warnings = song.warnings;
    return compile(imported);
  }

  // Streams are compared in order, not matched by key: both songs must list the same streams in
  // the same sequence. The ASSERTs on sizes leave only this helper, so the calling test goes on.
  static void expectSameStreams(const songc::Song& a, const songc::Song& b) {
    EXPECT_EQ(a.tempo, b.tempo);
    EXPECT_EQ(a.totalSamples, b.totalSamples);
    EXPECT_EQ(a.samplesPerTick, b.samplesPerTick);
    ASSERT_EQ(a.streams.size(), b.streams.size());
    for (std::size_t s = 0; s < a.streams.size(); ++s) {
      const songc::Stream& x = a.streams[s];
      const songc::Stream& y = b.streams[s];
      // `std::tie` compares the three fields at once and prints both tuples when they differ.
      EXPECT_EQ(std::tie(x.channel, x.kind, x.controller), std::tie(y.channel, y.kind, y.controller)) << "stream " << s;
      ASSERT_EQ(x.events.size(), y.events.size()) << "stream " << s << " channel " << x.channel << " kind " << x.kind;
      for (std::size_t i = 0; i < x.events.size(); ++i) {
        EXPECT_EQ(std::tie(x.events[i].step, x.events[i].value, x.events[i].velocity),
                  std::tie(y.events[i].step, y.events[i].value, y.events[i].velocity))
            << "stream " << s << " event " << i;
      }
    }
  }

  fs::path dir_;
};

TEST_F(SongMidiTest, ShippedSongRoundTripsToTheSameStreams) {
  std::string source;
  ASSERT_TRUE(toolcommon::readFile(std::string(ROADSHOW_SOURCE_DIR) + "/content/song.txt", source));
  std::string imported;
  std::vector<std::string> warnings;
  const songc::CompileResult back = roundTrip(source, imported, warnings);
  ASSERT_TRUE(back.ok);
  // The streamed message is only evaluated when the expectation fails, that is when `warnings` is
  // non-empty, so `front()` is never called on an empty vector.
  EXPECT_TRUE(warnings.empty()) << warnings.front();
  expectSameStreams(compile(source).song, back.song);
  // Readable: the channel names come back, and repeated bars share patterns.
  EXPECT_NE(imported.find("channel 1 kick"), std::string::npos);
  // The import names patterns after the channel name with a suffix, so a pattern of channel "kick"
  // starts with "kick_".
  EXPECT_NE(imported.find("pattern kick_"), std::string::npos);
}

// A shared head for the table cases: 124 bpm and three named channels, 0 lead, 3 hats and 5 pad,
// which the bodies address by name.
constexpr const char* kHeader = "tempo 124\nframes 2000000\nstep 64\nchannel 0 lead\nchannel 3 hats\nchannel 5 pad\n";

struct RoundTripCase {
  const char* name;
  const char* body;
};
// Lets gtest print the case's name instead of its bytes.
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

// Each case holds one feature of the pattern language that the import must find again.
const RoundTripCase kRoundTripCases[] = {
    {"ChordsAndHolds", "pattern a channel=pad grid=4 vel=90\n  A3+C4+E4 - - F3+A3/70\nsection s 1..2\n  a\n"},
    {"Legato", "pattern a channel=lead grid=8 legato vel=100\n  A4 B4 - C5 . E5 D5 -\nsection s 1..1\n  a\n"},
    {"SwingAndAccents", "pattern a channel=hats grid=16 swing=0.08 vel=85\n  F#2: xoXoxoxo.oxoxoXo\nsection s 1..2\n  a\n"},
    {"ControllerRampAcrossBars",
     "pattern a channel=hats grid=1 bars=4\n  cc1: 90 ~ ~ 0\npattern b channel=hats grid=4\n  C3: x..x\n"
     "section s 1..4\n  a\n  b\n"},
    {"ControllerZeroAndSteps", "pattern a channel=lead grid=4\n  cc0: 0 64 . 127\n  cc7: 3 . 100 .\nsection s 1..1\n  a\n"},
    {"TriplesAndTransposition",
     "pattern a channel=lead grid=12 vel=64\n  C4 . . E4 . . G4 - - C5 . .\nsection s 1..3\n  a +5\n  a @3 once -12\n"},
    {"OverlappingNotesOfOnePitch",
     "pattern a channel=pad grid=4\n  C4 - - .\n  . C4 - -\nsection s 1..1\n  a\n"},
};

class RoundTripTable : public SongMidiTest, public ::testing::WithParamInterface<RoundTripCase> {};

// Any import warning counts as a failure here, since each case is meant to be expressible exactly.
TEST_P(RoundTripTable, GivesTheSameStreams) {
  const std::string source = std::string(kHeader) + GetParam().body;
  std::string imported;
  std::vector<std::string> warnings;
  const songc::CompileResult back = roundTrip(source, imported, warnings);
  ASSERT_TRUE(back.ok) << imported;
  for (const std::string& w : warnings) ADD_FAILURE() << w;
  expectSameStreams(compile(source).song, back.song);
}

// The generator makes names such as `GivesTheSameStreams/Legato` from each case's name.
INSTANTIATE_TEST_SUITE_P(Patterns, RoundTripTable, ::testing::ValuesIn(kRoundTripCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Lets `unique_ptr` free an `smf_t` with `smf_delete` on every exit, including failed ASSERTs.
struct SmfDeleter {
  void operator()(smf_t* smf) const { smf_delete(smf); }
};

TEST_F(SongMidiTest, ExportWritesOneTrackPerChannelAtTheSongTempoWithControllers) {
  const std::string source = std::string(kHeader) +
                             "pattern a channel=lead grid=4\n  C4 . E4 .\n  cc1: 10 . 20 .\n"
                             "pattern b channel=pad grid=1\n  A3\nsection s 1..1\n  a\n  b\n";
  const std::string midi = (dir_ / "out.mid").string();
  std::string error;
  ASSERT_TRUE(songmidi::exportMidi(compile(source).song, songmidi::readChannelNames(source), midi, error)) << error;
  std::unique_ptr<smf_t, SmfDeleter> smf(smf_load(midi.c_str()));
  ASSERT_TRUE(smf);
  // Channel 3 (hats) has no events in this song and gets no track.
  EXPECT_EQ(smf->number_of_tracks, 3);  // tempo, lead, pad
  // One quarter note at 124 bpm lasts 60,000,000 / 124 = 483,870.97 microseconds, rounded to
  // 483871.
  EXPECT_EQ(smf_get_tempo_by_pulses(smf.get(), 0)->microseconds_per_quarter_note, 483871);  // 124 bpm
  int controllers = 0, noteOns = 0;
  std::set<int> channels;
  // Walks the events of all tracks in time order. The low nibble of a status byte is the MIDI
  // channel; the high nibble 0xB0 marks a controller change and 0x90 a note-on.
  while (smf_event_t* e = smf_get_next_event(smf.get())) {
    if (smf_event_is_metadata(e)) continue;
    channels.insert(e->midi_buffer[0] & 0x0F);
    if ((e->midi_buffer[0] & 0xF0) == 0xB0) ++controllers;
    if ((e->midi_buffer[0] & 0xF0) == 0x90) ++noteOns;
  }
  // cc1 carries 10 and 20; C4, E4 and A3 give the three note-ons.
  EXPECT_EQ(controllers, 2);
  EXPECT_EQ(noteOns, 3);
  EXPECT_EQ(channels, (std::set<int>{0, 5}));
}

// A controller value of 200 lies outside MIDI's 0..127 data byte. The export must fail, name the
// value and leave no file behind.
TEST_F(SongMidiTest, ExportRefusesValuesMidiCannotCarry) {
  const std::string source = std::string(kHeader) + "pattern a channel=lead grid=1\n  cc2: 200\nsection s 1..1\n  a\n";
  std::string error;
  EXPECT_FALSE(songmidi::exportMidi(compile(source).song, {}, (dir_ / "x.mid").string(), error));
  EXPECT_NE(error.find("200"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(dir_ / "x.mid"));
}

// The file is built by hand: 480 pulses per quarter on MIDI channel 2 (status 0x92), note 60 from
// pulse 0 to 480, a pitch bend (0xE2) at pulse 10, and note 64 starting 7 pulses after the beat.
TEST_F(SongMidiTest, ImportOfAForeignFileSnapsAndSaysSo) {
  // As a sequencer writes it: 480 pulses a beat, a note a little off the grid, a pitch bend.
  {
    // The inner block deletes the `smf_t` once it is saved, before the import reads the file.
    std::unique_ptr<smf_t, SmfDeleter> smf(smf_new());
    ASSERT_EQ(smf_set_ppqn(smf.get(), 480), 0);
    smf_track_t* track = smf_track_new();
    smf_add_track(smf.get(), track);
    smf_track_add_event_pulses(track, smf_event_new_from_bytes(0x92, 60, 100), 0);
    smf_track_add_event_pulses(track, smf_event_new_from_bytes(0xE2, 0, 64), 10);
    smf_track_add_event_pulses(track, smf_event_new_from_bytes(0x82, 60, 0), 480);
    smf_track_add_event_pulses(track, smf_event_new_from_bytes(0x92, 64, 90), 487);
    // A note-on with velocity 0 ends the note, as MIDI allows in place of a note-off.
    smf_track_add_event_pulses(track, smf_event_new_from_bytes(0x92, 64, 0), 960);
    ASSERT_EQ(smf_save(smf.get(), (dir_ / "foreign.mid").c_str()), 0);
  }
  songmidi::ImportedSong song;
  std::string error;
  ASSERT_TRUE(songmidi::importMidi((dir_ / "foreign.mid").string(), song, error)) << error;
  EXPECT_DOUBLE_EQ(song.tempo, 120.0);  // no tempo event: MIDI's default
  // Both notes arrive on channel 2, and the pitch bend adds none.
  ASSERT_EQ(song.channels[2].notes.size(), 2u);
  const std::string source = songmidi::writeSongSource(song, "foreign.mid");
  const songc::CompileResult back = compile(source);
  ASSERT_TRUE(back.ok) << source;
  EXPECT_FALSE(song.warnings.empty());  // the pitch bend and the moved note are named
  std::size_t noteOns = 0;
  // Note-ons may be spread over several streams of channel 2, so every matching stream's events
  // are summed.
  for (const songc::Stream& s : back.song.streams)
    if (s.channel == 2 && s.kind == songc::kKindNoteOn) noteOns += s.events.size();
  EXPECT_EQ(noteOns, 2u);  // the note off the grid is moved, not lost
}

TEST_F(SongMidiTest, ImportRejectsWhatIsNoMidiFile) {
  struct Case {
    const char* name;
    const char* contents;  // nullptr: the file is not there
    const char* says;
  };
  const Case cases[] = {
      {"text.mid", "tempo 124\n", "MThd"},
      {"empty.mid", "", "MThd"},
      {"short.mid", "MTh", "MThd"},
      {"missing.mid", nullptr, "cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir_ / c.name;
    // The temporary stream is flushed and closed at the end of this statement, before the import
    // opens the file; a null `contents` creates no file at all.
    if (c.contents) std::ofstream(path, std::ios::binary) << c.contents;
    songmidi::ImportedSong song;
    std::string error;
    EXPECT_FALSE(songmidi::importMidi(path.string(), song, error));
    // Each error must name the file and the reason, either the missing "MThd" header or the
    // unreadable file.
    EXPECT_NE(error.find(c.name), std::string::npos) << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

}  // namespace
