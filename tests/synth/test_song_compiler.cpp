// The song compiler: musical time to steps, stream layout, delta coding and
// the file:line messages for what the song limits forbid.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <span>
#include <string>

#include "content/builtin_song.h"
#include "song_compiler.h"

namespace {

const std::string kHeader =
    "tempo 124\nframes 11910546\nstep 64\nchannel 0 lead\nchannel 5 drums\n";  // 5 lines

// Every compile gets the same header prepended and the name "s.txt", which begins each error as
// "s.txt:N: error: ".
songc::CompileResult compile(const std::string& body) { return songc::compileSong(kHeader + body, "s.txt"); }

// Finds the stream by channel and kind, and by controller number only when the kind is a
// controller.
const songc::Stream& stream(const songc::Song& song, int channel, int kind, int controller = 0) {
  for (const auto& s : song.streams)
    if (s.channel == channel && s.kind == kind && (kind != songc::kKindController || s.controller == controller))
      return s;
  // When nothing matches, the test is marked failed but keeps running, and callers get this empty
  // stream back.
  static const songc::Stream none;
  ADD_FAILURE() << "no stream for channel " << channel << " kind " << kind;
  return none;
}

// Converts beats to steps at 124 bpm with 64 frames a step: beats × 60 s / 124 × 44100 frames/s /
// 64, rounded to the nearest step, so 1 beat is 2646000 / 7936 = 333.42, which becomes 333.
uint32_t step(double beat) { return static_cast<uint32_t>(std::llround(beat * 60 * 44100 / (124.0 * 64))); }

TEST(SongCompiler, MusicalTimeMapsToTheNearestStep) {
  // 60 × 44100 / (124 × 64) = 333.4173 steps per beat.
  EXPECT_NEAR(songc::stepsPerBeat(124, 64), 333.4173, 1e-4);
  EXPECT_EQ(songc::stepAtBeat(0, 124, 64), 0u);
  EXPECT_EQ(songc::stepAtBeat(1, 124, 64), 333u);
  EXPECT_EQ(songc::stepAtBeat(1.5, 124, 64), 500u);   // 500.13
  EXPECT_EQ(songc::stepAtBeat(3, 124, 64), 1000u);    // 1000.25
  // 556 × 333.4173 = 185380.02. With four beats a bar, 556 is the first beat of bar 140.
  EXPECT_EQ(songc::stepAtBeat(556, 124, 64), 185380u);
}

TEST(SongCompiler, EventsLandOnTheirSteps) {
  auto r = compile(
      "pattern p channel=lead grid=16 bars=2 vel=90\n"
      "  . . . . C4 - - . . . . . . . . . | E4+G4 . . . . . . . . . . . . . A4! B4/33\n"
      "section s 3..4\n"
      "  p once +2\n");
  // On failure the first compile error is printed with the assertion.
  ASSERT_TRUE(r.ok) << r.errors[0];
  const auto& on = stream(r.song, 0, songc::kKindNoteOn).events;
  const auto& off = stream(r.song, 0, songc::kKindNoteOff).events;
  // Section starts at bar 3, i.e. beat 8; a 16-cell grid is a quarter beat per cell.
  ASSERT_EQ(on.size(), 5u);
  // C4 sits in cell 4, and 4 × 0.25 = 1 beat into the section.
  EXPECT_EQ(on[0].step, step(8 + 1));
  EXPECT_EQ(on[0].value, 62);  // C4 + 2
  EXPECT_EQ(on[0].velocity, 90);
  // The second bar of the pattern starts four beats later, at beat 12. The chord's two notes both
  // start there.
  EXPECT_EQ(on[1].step, step(12));
  // E4 is 64, since C4 is 60 (62 − 2), and the transpose adds 2.
  EXPECT_EQ(on[1].value, 66);
  EXPECT_EQ(on[2].value, 69);
  // A4! is in cell 14 of the second bar: 14 × 0.25 = 3.5 beats.
  EXPECT_EQ(on[3].step, step(12 + 3.5));
  EXPECT_EQ(on[3].velocity, 117);  // accent
  EXPECT_EQ(on[4].velocity, 33);
  ASSERT_EQ(off.size(), 5u);
  EXPECT_EQ(off[0].step, step(8 + 1.75));  // held for three cells
  EXPECT_EQ(off[0].value, 62);
  // E4 has no hold marks, so it ends after one cell, 0.25 beats.
  EXPECT_EQ(off[1].step, step(12.25));
  EXPECT_EQ(off[3].step, step(12 + 3.75));  // A4 ends where B4 starts
  EXPECT_EQ(off[4].step, step(16));         // B4 ends with the pattern
}

// The drum lane "x.x.X.xo" hits cells 0, 2, 4, 6 and 7. With 8 cells a bar, a cell is half a beat.
// The drum pattern repeats in each bar of the three-bar section, while "@3" places the lead
// pattern in bar 3 alone.
TEST(SongCompiler, LoopsSwingLegatoAndDrumLanes) {
  auto r = compile(
      "pattern beat channel=drums grid=8 note=C2 swing=0.5\n"
      "  x.x.X.xo\n"
      "pattern line channel=lead grid=4 legato\n"
      "  C3 D3 - .\n"
      "section s 1..3\n"
      "  beat\n"
      "  line @3\n");
  ASSERT_TRUE(r.ok) << r.errors[0];
  const auto& drums = stream(r.song, 5, songc::kKindNoteOn).events;
  ASSERT_EQ(drums.size(), 15u);  // 5 hits in each of 3 bars
  EXPECT_EQ(drums[5].step, step(4));
  // Hit 2 is the capital X in cell 4.
  EXPECT_EQ(drums[2].velocity, 127);
  // Hit 4 is the 'o' in cell 7.
  EXPECT_EQ(drums[4].velocity, 50);
  EXPECT_EQ(drums[4].step, step(3.5 + 0.25));  // odd cell, half a cell late
  const auto& on = stream(r.song, 0, songc::kKindNoteOn).events;
  const auto& off = stream(r.song, 0, songc::kKindNoteOff).events;
  ASSERT_EQ(on.size(), 2u);
  // "@3" starts the pattern at bar 3, which is beat 8; with grid=4 each cell is one beat.
  EXPECT_EQ(on[0].step, step(8));
  EXPECT_EQ(on[1].step, step(9));
  // Legato: C3 is released one step after D3 starts, so the two overlap.
  EXPECT_EQ(off[0].step, step(9) + 1);
  // D3 is held through cell 2 by "-", so it ends at the end of that cell: 8 + 3 = 11.
  EXPECT_EQ(off[1].step, step(11));
}

TEST(SongCompiler, ControllerRampsAndStreamOrder) {
  auto r = compile(
      "pattern sweep channel=lead grid=4\n"
      "  cc1: 0 ~ ~ 120\n"
      "  cc50: 127 - . 0\n"
      "pattern n channel=lead grid=4\n"
      "  C4 . . .\n"
      "section s 1..1\n  sweep\n  n\n");
  ASSERT_TRUE(r.ok) << r.errors[0];
  // Streams: every channel's note-offs and note-ons, its controllers after them.
  ASSERT_EQ(r.song.streams.size(), 32u + 2);
  // Channel 0's controllers follow its two note streams at indices 2 and 3, with cc1 before cc50.
  EXPECT_EQ(r.song.streams[2].kind, songc::kKindController);
  EXPECT_EQ(r.song.streams[2].controller, 1);
  EXPECT_EQ(r.song.streams[3].controller, 50);
  const auto& ramp = r.song.streams[2].events;
  EXPECT_EQ(ramp.front().step, 0u);
  EXPECT_EQ(ramp.front().value, 0);
  EXPECT_EQ(ramp.back().step, step(3));
  EXPECT_EQ(ramp.back().value, 120);
  // A ramp from 0 at cell 0 to 120 at cell 3 yields 121 events, each one value higher and at a
  // later step.
  for (size_t i = 1; i < ramp.size(); ++i) {
    EXPECT_GT(ramp[i].step, ramp[i - 1].step);
    EXPECT_EQ(ramp[i].value, ramp[i - 1].value + 1);  // one event per value change
  }
  const auto& hold = r.song.streams[3].events;
  // "-" holds 127 without a new event and "." adds none, so only the 127 at step 0 and the 0 at
  // beat 3 remain.
  ASSERT_EQ(hold.size(), 2u);
  EXPECT_EQ(hold[1].step, step(3));
}

// Encoding keeps the first byte and stores each later byte as its difference from the one before,
// modulo 256. Decoding adds the differences back up. The fixed seed makes the data repeatable.
TEST(SongCompiler, DeltaCodingRoundTrip) {
  std::mt19937 random(7);
  std::vector<uint8_t> bytes(1000);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  auto coded = bytes;
  songc::deltaEncode(coded);
  EXPECT_EQ(coded[0], bytes[0]);
  EXPECT_EQ(static_cast<uint8_t>(coded[1] + bytes[0]), bytes[1]);
  songc::deltaDecode(coded);
  EXPECT_EQ(coded, bytes);
}

TEST(SongCompiler, HeaderAndEncodedStreams) {
  auto r = compile("pattern n channel=drums grid=4\n  C4 D4/7 . .\nsection s 2..2\n  n\n");
  ASSERT_TRUE(r.ok) << r.errors[0];
  const auto& d = r.data;
  float tempo;
  uint32_t total, perStep, coded;
  // Header fields are copied out bytewise in host byte order: tempo as a float, then the total
  // frames, frames per step and the coded length.
  std::memcpy(&tempo, &d[0], 4);
  std::memcpy(&total, &d[4], 4);
  std::memcpy(&perStep, &d[8], 4);
  std::memcpy(&coded, &d[12], 4);
  EXPECT_EQ(tempo, 124.0f);
  EXPECT_EQ(total, 11910546u);
  EXPECT_EQ(perStep, 64u);
  // 16 header bytes, the delta-coded stream bytes, then 4 trailing bytes.
  ASSERT_EQ(d.size(), 16 + coded + 4u);
  EXPECT_EQ(d[d.size() - 1], 0xFF);
  EXPECT_EQ(d[d.size() - 4], 0xFF);
  // Decode by hand: 10 empty streams for channels 0-4, then channel 5's note-offs.
  std::vector<uint8_t> bytes(d.begin() + 16, d.begin() + 16 + coded);
  songc::deltaDecode(bytes);
  // Channels 0 to 4 each have an empty note-off and note-on stream, and each takes only its 4-byte
  // header.
  size_t at = 10 * 4;
  uint32_t header;
  std::memcpy(&header, &bytes[at], 4);
  // A stream header packs the event count in the low 24 bits, the kind from bit 24 and the channel
  // from bit 28. Here that is 2 note-offs on channel 5.
  EXPECT_EQ(header, 2u | 0u << 24 | 5u << 28);
  // The two note-off events take 4 bytes each, so the note-on header sits 8 bytes past the first
  // event.
  std::memcpy(&header, &bytes[at + 4 + 4 * 2], 4);
  EXPECT_EQ(header, 2u | 1u << 24 | 5u << 28);
  const size_t on = at + 4 + 8 + 4;
  // Note-on bytes are stored plane by plane: with two events, event 1's three step bytes are at
  // offsets 1, 3 and 5, its note at 7 and its velocity at 9.
  const uint32_t second = bytes[on + 1] | bytes[on + 3] << 8 | bytes[on + 5] << 16;
  // D4 is in cell 1 of bar 2: beat 4 + 1.
  EXPECT_EQ(second, step(5));
  EXPECT_EQ(bytes[on + 7], 62);  // D4
  EXPECT_EQ(bytes[on + 9], 7);   // its velocity
  // And the whole thing round-trips.
  songc::Song back;
  // Decoding the whole file must give back every stream's events with the same step, value and
  // velocity.
  ASSERT_TRUE(songc::decodeSong(d, back));
  ASSERT_EQ(back.streams.size(), r.song.streams.size());
  for (size_t i = 0; i < back.streams.size(); ++i) {
    ASSERT_EQ(back.streams[i].events.size(), r.song.streams[i].events.size());
    for (size_t j = 0; j < back.streams[i].events.size(); ++j) {
      EXPECT_EQ(back.streams[i].events[j].step, r.song.streams[i].events[j].step);
      EXPECT_EQ(back.streams[i].events[j].value, r.song.streams[i].events[j].value);
      EXPECT_EQ(back.streams[i].events[j].velocity, r.song.streams[i].events[j].velocity);
    }
  }
}

// Numbers outside their field, each named in the message at its own line. The header
// lines are replaced one at a time in an otherwise good song.
TEST(SongCompiler, RejectsNumbersOutsideTheirField) {
  const std::string body = "pattern p channel=lead grid=4\n  C4 . . .\nsection s 1..1\n  p\n";
  struct Case {
    std::string from, to;  // a piece of the good song and what replaces it
    int line;              // of the song
    std::string message;
  };
  const Case cases[] = {
      {"tempo 124", "tempo nan", 1, "tempo 'nan'"},
      {"tempo 124", "tempo inf", 1, "tempo 'inf'"},
      {"tempo 124", "tempo -inf", 1, "tempo '-inf'"},
      {"tempo 124", "tempo 1e999", 1, "tempo '1e999'"},
      {"tempo 124", "tempo 1e-300", 1, "tempo '1e-300'"},
      {"tempo 124", "tempo 0", 1, "tempo '0'"},
      {"frames 11910546", "frames 4294967295", 2, "'4294967295'"},
      {"frames 11910546", "frames 2147483648", 2, "'2147483648'"},
      {"frames 11910546", "frames 99999999999999999999", 2, "'99999999999999999999'"},
      {"frames 11910546", "frames 0", 2, "'0'"},
      {"frames 11910546", "frames 1.5", 2, "'1.5'"},
      {"step 64", "step 0", 3, "'0'"},
      {"step 64", "step 4294967360", 3, "'4294967360'"},
      {"grid=4", "grid=4 swing=nan", 6, "swing 'nan'"},
      {"grid=4", "grid=4 swing=inf", 6, "swing 'inf'"},
      {"grid=4", "grid=4 bars=4294967297", 6, "'bars'"},
      {"section s 1..1", "section s 1..2147483647", 8, "'1..2147483647'"},
      {"section s 1..1", "section s 4294967297..4294967297", 8, "'4294967297..4294967297'"},
      {"section s 1..1\n  p", "section s 1..65536\n  p", 9, "bar 65536 starts after the end of the song"},
      {"  p\n", "  p +2147483647\n", 9, "'+2147483647'"},
      {"  p\n", "  p -2147483648\n", 9, "'-2147483648'"},
      {"  C4 . . .", "  C2147483647 . . .", 7, "'C2147483647'"},
      {"  C4 . . .", "  C4/4294967297 . . .", 7, "'C4/4294967297'"},
  };
  // Only the first occurrence of each piece is replaced. The ASSERT_NE stops a case whose piece is
  // not in the song.
  for (const Case& c : cases) {
    std::string source = kHeader + body;
    const auto at = source.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.from;
    source.replace(at, c.from.size(), c.to);
    auto r = songc::compileSong(source, "s.txt");
    ASSERT_FALSE(r.ok) << c.to;
    ASSERT_FALSE(r.errors.empty());
    const std::string where = "s.txt:" + std::to_string(c.line) + ": error: ";
    // rfind with position 0 is a prefix test: the message must start with the file, line and
    // "error:".
    EXPECT_EQ(r.errors[0].rfind(where, 0), 0u) << r.errors[0] << " (expected " << where << ")";
    EXPECT_NE(r.errors[0].find(c.message), std::string::npos) << r.errors[0];
    // A bad number must produce exactly one error, not a cascade of follow-on errors.
    EXPECT_EQ(r.errors.size(), 1u) << c.to << ": " << r.errors.back();
  }
}

TEST(SongCompiler, RejectsWhatTheLimitsForbid) {
  // grid=1 makes the whole bar one cell, so every note of the chord starts on the same step.
  std::string crowd = "pattern crowd channel=lead grid=1\n  ";
  // Builds "C0+C1+…+C7+C0+…", 33 names in all.
  for (int n = 0; n < 33; ++n) crowd += (n ? "+" : "") + std::string("C") + std::to_string(n % 8) ;
  // 33 notes in one chord (octaves repeat, still 33 note-ons in one step).
  crowd += "\nsection s 1..1\n  crowd\n";
  struct Case {
    std::string body;
    int line;  // relative to the first body line
    std::string message;
  };
  // Bar 141 starts at beat 560, step 186714. The song has 11910546 / 64 = 186102 steps, while bar
  // 140 at step 185380 still fits. G9 is 127, so +5 makes it 132.
  const Case cases[] = {
      {"section s 1..1\n  nothing\n", 1, "unknown pattern 'nothing'"},
      {"pattern p channel=lead grid=4\n  C4 . . | . . . . .\n", 1, "bar 1 has 3 cells"},
      {"pattern p channel=lead grid=4\n  C4 . .\n", 1, "lane has 3 cells"},
      {"pattern p channel=lead grid=4\n  G9 . . .\nsection s 1..1\n  p +5\n", 3, "outside 0 to 127"},
      {"pattern p channel=99 grid=4\n", 0, "channel 99 is out of range"},
      {"pattern p channel=lead grid=4\n  cc128: 1 . . .\n", 1, "out of range (cc0 to cc127)"},
      {"pattern p channel=lead grid=4\n  cc7: 1 . . 256\n", 1, "from 0 to 255"},
      {"pattern p channel=lead grid=4\n  C4/0 . . .\n", 1, "velocity"},
      {"pattern p channel=lead grid=4\n  cc7: 1 ~ ~ .\n", 1, "ramp"},
      {"pattern p channel=lead grid=4\n  C4 . . .\nsection s 141..141\n  p\n", 3, "after the end of the song"},
      {crowd, 3, "at most 32 fit in one step"},
      {"pattern p channel=lead grid=4\n  x . . .\n", 1, "needs a note"},
      {"pattern p channel=lead grid=4\n  C4 . . .\nsection s 1..2\n  p @2..3\n", 3, "outside the section"},
      {"bogus 1\n", 0, "unexpected 'bogus'"},
  };
  for (const Case& c : cases) {
    auto r = compile(c.body);
    ASSERT_FALSE(r.ok) << c.body;
    ASSERT_FALSE(r.errors.empty());
    const std::string where = "s.txt:" + std::to_string(6 + c.line) + ": error: ";
    EXPECT_EQ(r.errors[0].rfind(where, 0), 0u) << r.errors[0] << " (expected " << where << ")";
    EXPECT_NE(r.errors[0].find(c.message), std::string::npos) << r.errors[0];
  }
}

TEST(SongCompiler, BuiltInSongHasTheShowTiming) {
  songc::Song song;
  // The shipped song must decode with the same tempo, length and step size as the test header.
  ASSERT_TRUE(songc::decodeSong(std::span(kSongData, kSongDataSize), song));
  EXPECT_EQ(song.tempo, 124.0f);
  EXPECT_EQ(song.totalSamples, 11910546u);
  EXPECT_EQ(song.samplesPerTick, 64u);
  ASSERT_GE(song.streams.size(), 32u);
  // Per channel in order: note-offs, note-ons, then its controllers.
  int notes = 0, channel = -1;
  for (size_t i = 0; i < song.streams.size(); ++i) {
    const auto& s = song.streams[i];
    if (s.kind == songc::kKindNoteOff) {
      EXPECT_EQ(s.channel, channel + 1);
      channel = s.channel;
      ASSERT_LT(i + 1, song.streams.size());
      EXPECT_EQ(song.streams[i + 1].kind, songc::kKindNoteOn);
      EXPECT_EQ(song.streams[i + 1].channel, channel);
    } else {
      EXPECT_EQ(s.channel, channel);
    }
    if (s.kind == songc::kKindNoteOn) notes += static_cast<int>(s.events.size());
  }
  // The last channel seen must be channel 15.
  EXPECT_EQ(channel, 15);
  EXPECT_GT(notes, 1000);
  for (const auto& s : song.streams)
    for (size_t i = 0; i < s.events.size(); ++i) {
      // The step is widened to 64 bits before × 64, so the product cannot wrap.
      EXPECT_LT(static_cast<uint64_t>(s.events[i].step) * 64, song.totalSamples);
      if (i) {
        // Equal steps are allowed, since chord notes share a step.
        EXPECT_GE(s.events[i].step, s.events[i - 1].step);
      }
    }
}

}  // namespace

// Outside the anonymous namespace's helpers: renders of the built-in song.
#include "synth/synth.h"

namespace synth {

namespace {

// Each call starts the synth afresh from the built-in song and patch data. It renders 64 steps at
// a time until enough frames exist or the render ends.
std::vector<float> renderBuiltInSong(size_t frames) {
  initSynth(SynthSetup{std::span<const uint8_t>(kSongData, kSongDataSize),
                       std::span<const uint16_t>(kPatchData, kPatchWordCount), kPatchFirstConstantWord,
                       kPatchFirstStereoConstantWord, kPatchEndOfConstants, {}});
  while (renderedFrames() < frames && !isRenderFinished()) renderSteps(64);
  // Two floats are copied for each frame.
  return std::vector<float>(songBuffer(), songBuffer() + 2 * frames);
}

// Three seconds at 44100 frames per second.
TEST(BuiltInSong, TwoRendersAreBitIdentical) {
  const size_t frames = 3 * 44100;
  const std::vector<float> first = renderBuiltInSong(frames);
  const std::vector<float> second = renderBuiltInSong(frames);
  ASSERT_EQ(first.size(), second.size());
  // memcmp compares the raw bits, so any difference in the float bits between the two renders
  // fails, even between values that compare equal.
  EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(float)), 0);
  float peak = 0;
  for (float v : first) peak = std::max(peak, std::abs(v));
  EXPECT_GT(peak, 0.01f) << "the opening seconds should not be silent";
  EXPECT_LE(peak, 0.5f) << "the master ends in a clip at 1 and a gain of 0.5";
}

}  // namespace

}  // namespace synth
