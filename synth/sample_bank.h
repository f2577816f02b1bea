// Sample sources for the sample-playing node types: the GSM-compressed samples
// embedded after the patch constants, and the waves of the General MIDI bank
// (gm.dls). Both are converted once at set-up into StereoValue frames at
// 44,100 Hz and stored in the global synth state's tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace synth {

// Decodes the SampleRecords starting at recordsStart (the word after the last
// stereo constant) until the 0xDEAD end word, storing each decoded sample in
// the embedded sample table under its id. Never reads past wordsAvailable words;
// a record that cannot be decoded leaves its slot empty.
void convertEmbeddedSamples(const uint16_t* recordsStart, size_t wordsAvailable);

// One embedded sample recorded at rate: GSM 6.10 data (whole 65-byte blocks of
// 320 samples) to 16-bit PCM, through the platform's decoder. Returns false,
// with pcm empty, when the data holds no whole block or does not decode.
bool decodeGsmBlocks(const uint8_t* data, size_t byteCount, uint32_t rate, std::vector<int16_t>& pcm);

// Up-samples 16-bit PCM at rate to the synth's 44,100 Hz by linear
// interpolation and stores it in the embedded sample table under id. Rates
// other than 11,025, 22,050 and 44,100 Hz and ids above 255 are left out.
void storeEmbeddedSample(uint32_t id, uint32_t rate, const std::vector<int16_t>& pcm);

// Loads bank waves from a DLS file already in memory: every "data" chunk, in
// file order, becomes one wave, up to 512. Returns the number of waves loaded.
int loadBankFromBytes(const uint8_t* bytes, size_t byteCount);

// At most this many bytes of gm.dls are read (the caller reads the file).
inline constexpr size_t kBankReadLimit = 10485759;

}  // namespace synth
