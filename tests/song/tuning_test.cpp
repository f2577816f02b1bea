// Tuning of the built-in patch: the bank waves it plays are measured for their real
// root keys, and every pitched instrument, played alone on a held note, must sound
// that note within 10 cents. Needs gm.dls beside the test (scripts/build.sh writes it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "content/builtin_song.h"
#include "engine/builtin_synth.h"
#include "synth/node.h"
#include "synth/synth.h"
#include "synth/synth_state.h"
#include "tests/song/pitch.h"
#include "tools/patch-compiler/patch_compiler.h"
#include "tools/song-compiler/song_compiler.h"

namespace {

using namespace songtest;

constexpr uint32_t kBankWaveType = 52;

// The bank waves the patch plays and the key each one sounds at its own rate, to a
// tenth of a semitone. The bells' pitch offset is built on its root; the wavetables
// (choir, strings) set their pitch by their frame length and need the period only to
// cut whole cycles.
struct WaveRoot {
  int wave;
  double rootKey;
  const char* what;
};
constexpr WaveRoot kWaveRoots[] = {
    {98, 84.05, "glockenspiel (bells)"},
    {121, 60.14, "voice (choir wavetable source)"},
    {124, 39.56, "string ensemble (strings)"},
};

// Wave numbers of the BankWave nodes in the built-in patch.
std::set<int> bankWavesInPatch() {
  std::set<int> waves;
  for (uint32_t w = 0; w < kPatchFirstConstantWord;) {
    const uint16_t header = kPatchData[w];
    const uint32_t type = header & 0x7F, inputs = (header >> 8) & 0x7F;
    int params = 0;
    for (const patchc::NodeTypeInfo& info : patchc::nodeTypes())
      if (info.type == type) params = info.paramWords;
    if (type == kBankWaveType) waves.insert(kPatchData[w + 1 + inputs]);
    w += 1 + inputs + uint32_t(params);
  }
  return waves;
}

void setUpSynth(std::span<const uint8_t> song) {
  synth::resetSynth();
  static const engine::SampleBankFile bank = engine::readSampleBank();
  synth::SynthSetup setup = engine::builtinSynthSetup(bank.bytes);
  setup.songData = song;
  synth::initSynth(setup);
}

bool bankLoaded() {
  for (const synth::BankWave& wave : synth::synthState.bankWaves)
    if (wave.frames != nullptr) return true;
  return false;
}

// The left lane of a bank wave, from `skipSeconds` on, at most `seconds` long.
std::vector<double> waveFrames(int number, double skipSeconds, double seconds) {
  const synth::BankWave& wave = synth::synthState.bankWaves[number];
  std::vector<double> x;
  const size_t first = size_t(skipSeconds * kRate), last = std::min<size_t>(wave.length, first + size_t(seconds * kRate));
  for (size_t i = first; i < last; ++i) x.push_back(synth::left(wave.frames[i]));
  return x;
}

TEST(BankWaveRoots, EveryWaveThePatchPlaysSoundsItsRootKey) {
  std::vector<uint8_t> silent = songc::compileSong("tempo 124\nframes 64\nstep 64\n", "silent.txt").data;
  setUpSynth(silent);
  if (!bankLoaded()) GTEST_SKIP() << "no gm.dls beside the test";
  std::set<int> listed;
  for (const WaveRoot& root : kWaveRoots) {
    listed.insert(root.wave);
    // Past the attack, where the wave has settled on its pitch.
    const std::vector<double> x = waveFrames(root.wave, 0.05, 0.5);
    ASSERT_GT(x.size(), 8192u) << root.what;
    const double coarse = lowestStrongPartial(x);
    ASSERT_GT(coarse, 0) << root.what;
    const double fine = refineFrequency(x, coarse);
    std::printf("wave %d (%s): %zu frames, fundamental %.2f Hz = key %.2f\n", root.wave, root.what,
                size_t(synth::synthState.bankWaves[root.wave].length), fine, noteOfFrequency(fine));
    EXPECT_NEAR(noteOfFrequency(fine), root.rootKey, 0.1) << root.what;
  }
  EXPECT_EQ(bankWavesInPatch(), listed) << "a bank wave the patch plays has no measured root here";
}

// One pitched instrument: its channel, the note it is tested on, how long the note is
// held (long enough for the slowest attack) and whether it sustains while held.
struct PitchedInstrument {
  const char* channel;
  int note;
  double holdSeconds;
  bool sustains;
};
constexpr PitchedInstrument kPitchedInstruments[] = {
    {"lead", 69, 2.0, true},    {"bass", 45, 1.5, true},   {"pad", 57, 2.5, true},
    {"arp", 69, 0.25, false},   {"bow", 55, 2.5, true},    {"bow", 76, 2.5, true},
    {"bells", 76, 0.8, false},  {"choir", 69, 2.5, true},  {"strings", 64, 2.5, true},
    {"strings", 69, 4.0, true}, {"glide", 69, 1.5, true},
};

double rms(const std::vector<double>& x, size_t first, size_t last) {
  double sum = 0;
  for (size_t i = first; i < last; ++i) sum += x[i] * x[i];
  return last > first ? std::sqrt(sum / double(last - first)) : 0;
}

// The name the song writes for a MIDI note (C4 = 60, sharps with '#').
std::string noteName(int note) {
  static constexpr const char* kNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  return kNames[note % 12] + std::to_string(note / 12 - 1);
}

// A song at 120 bpm (a cell of grid 8 is 0.25 s) that plays one held note on one
// channel, with that channel's filter controller opened.
std::string oneNoteSong(const PitchedInstrument& instrument) {
  constexpr double kCellSeconds = 0.25;
  const int heldCells = int(std::lround(instrument.holdSeconds / kCellSeconds));
  const int bars = (heldCells + 2 + 7) / 8;
  std::string lane = noteName(instrument.note);
  for (int cell = 1; cell < bars * 8; ++cell) lane += cell < heldCells ? " -" : " .";
  std::string text = "tempo 120\nframes " + std::to_string(int(bars * 2 * kRate)) + "\nstep 64\n";
  text += "channel 0 lead\nchannel 4 bass\nchannel 5 pad\nchannel 6 arp\nchannel 7 bow\n";
  text += "channel 8 bells\nchannel 9 choir\nchannel 14 strings\nchannel 15 glide\n";
  text += "pattern open channel=" + std::string(instrument.channel) + " grid=1\n  cc1: 110\n";
  text += "pattern held channel=" + std::string(instrument.channel) + " grid=8 bars=" + std::to_string(bars) +
          " vel=100\n  " + lane + "\n";
  text += "section one 1.." + std::to_string(bars) + "\n  open @1 once\n  held @1 once\n";
  return text;
}

TEST(InstrumentTuning, EveryPitchedInstrumentSoundsTheWrittenNoteWithinTenCents) {
  for (const PitchedInstrument& instrument : kPitchedInstruments) {
    SCOPED_TRACE(instrument.channel);
    const std::string source = oneNoteSong(instrument);
    const songc::CompileResult song = songc::compileSong(source, "one-note.txt");
    ASSERT_TRUE(song.ok) << (song.errors.empty() ? "" : song.errors[0]);
    setUpSynth(song.data);
    if (!bankLoaded()) GTEST_SKIP() << "no gm.dls beside the test";
    synth::renderSteps(SIZE_MAX);
    // The held part of the note, past the attack; left and right summed.
    const size_t first = size_t(std::min(0.6, instrument.holdSeconds * 0.4) * kRate);
    const size_t last = size_t(instrument.holdSeconds * kRate);
    std::vector<double> x;
    for (size_t i = first; i < last; ++i) x.push_back(synth::songBuffer()[2 * i] + synth::songBuffer()[2 * i + 1]);
    const double written = noteFrequency(instrument.note);
    // Octave checks. Sounding low: a partial an octave or two below the written note
    // outweighs it. Sounding high: the written note's partial is all but missing, next
    // to the octave above (a bowed string may have its second harmonic the stronger).
    const double atNote = magnitudeAt(x, written);
    for (double factor : {0.25, 0.5})
      EXPECT_GT(atNote, magnitudeAt(x, written * factor)) << "sounds low: the partial at " << factor
                                                          << " x the written note is stronger";
    EXPECT_GT(atNote, 0.25 * magnitudeAt(x, written * 2)) << "sounds high: little at the written note";
    const double measured = refineFrequency(x, written);
    std::printf("%-8s note %d: %.2f Hz, %+.1f cents\n", instrument.channel, instrument.note, measured,
                cents(measured, written));
    EXPECT_NEAR(cents(measured, written), 0.0, 10.0);
    // A sustained note keeps sounding to its end: no sample runs out under it.
    if (instrument.sustains) {
      const size_t quarter = x.size() / 4;
      EXPECT_GT(rms(x, x.size() - quarter, x.size()), 0.5 * rms(x, quarter, 2 * quarter)) << "the sound runs out";
    }
  }
}

}  // namespace
