// Sample sources for the sample-playing node types: the GSM-compressed samples
// embedded after the patch constants, and the waves of the General MIDI bank
// (gm.dls). Both are converted once at set-up into StereoValue frames at
// 44,100 Hz and stored in the global synth state's tables.
#pragma once

#include <cstddef>
#include <cstdint>

// Decodes the SampleRecords starting at recordsStart (the word after the last
// stereo constant) until the 0xDEAD end word, storing each decoded sample in
// the embedded sample table under its id. Never reads past wordsAvailable words;
// a record that cannot be decoded leaves its slot empty.
void convertEmbeddedSamples(const uint16_t* recordsStart, size_t wordsAvailable);

// Finds gm.dls in the usual places and loads its waves into the bank wave
// table. A missing or unreadable bank is reported once on stderr and leaves the
// table empty, so the instruments using it stay silent.
void loadSampleBank();

// Loads bank waves from a DLS file already in memory: every "data" chunk, in
// file order, becomes one wave, up to 512. Returns the number of waves loaded.
int loadBankFromBytes(const uint8_t* bytes, size_t byteCount);
