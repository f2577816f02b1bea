// Embedded GSM samples and General MIDI bank waves, converted at set-up into
// the synth's StereoValue frames at 44,100 Hz.
#include "synth/sample_bank.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/gsm.h"
#include "synth/allocator.h"
#include "synth/patch_format.h"
#include "synth/synth_state.h"

namespace synth {

namespace {

// ---------------------------------------------------------------------------
// Embedded samples


uint32_t wordPair(const uint16_t* words) { return uint32_t(words[0]) | (uint32_t(words[1]) << 16); }

// ---------------------------------------------------------------------------
// Bank waves

constexpr double kPcmScale = 1.0 / 32768.0;

uint32_t readU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int16_t readI16(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }

}  // namespace

bool decodeGsmBlocks(const uint8_t* data, size_t byteCount, uint32_t rate, std::vector<int16_t>& pcm) {
  return platform::decodeGsm610(data, byteCount, rate, pcm);
}

void storeEmbeddedSample(uint32_t id, uint32_t rate, const std::vector<int16_t>& pcm) {
  // Only the record rates: a rate such as 1 Hz would up-sample a few blocks into gigabytes.
  if (id >= uint32_t(kEmbeddedSampleSlots) || !isSampleRecordRate(rate)) return;
  const size_t up = uint32_t(kSampleRate) / rate;
  const size_t frames = up * pcm.size();
  auto* block = static_cast<StereoValue*>(allocAligned((frames + 1) * sizeof(StereoValue)));
  block[0] = both(double(frames));
  StereoValue* out = block + 1;
  const double tStep = 1.0 / double(up);
  for (size_t i = 0; i < pcm.size(); ++i) {
    const double s0 = pcm[i];
    const double s1 = i + 1 < pcm.size() ? pcm[i + 1] : s0;
    double t = 0;
    for (size_t k = 0; k < up; ++k) {
      *out++ = both((s0 + (s1 - s0) * t) / 32768.0);
      t += tStep;
    }
  }
  synthState.embeddedSamples[id] = block;
}

void convertEmbeddedSamples(const uint16_t* recordsStart, size_t wordsAvailable) {
  size_t at = 0;
  std::vector<int16_t> pcm;
  while (at < wordsAvailable && recordsStart[at] != kSampleListEnd) {
    if (wordsAvailable - at < kSampleRecordHeaderWords) return;  // cut-off record header
    const uint16_t* record = recordsStart + at;
    const uint32_t id = record[0];
    const uint32_t rate = wordPair(record + 1);
    const uint32_t byteCount = wordPair(record + 5);
    const size_t bytesPresent = (wordsAvailable - at - kSampleRecordHeaderWords) * 2;
    const auto* data = reinterpret_cast<const uint8_t*>(record + kSampleRecordHeaderWords);
    // A record claiming more data than there is: decode what is there, then stop.
    const size_t usable = std::min<size_t>(byteCount, bytesPresent);
    if (rate != 0 && decodeGsmBlocks(data, usable, rate, pcm)) storeEmbeddedSample(id, rate, pcm);
    if (byteCount > bytesPresent) return;
    at += kSampleRecordHeaderWords + (size_t(byteCount) + 1) / 2;
  }
}

int loadBankFromBytes(const uint8_t* bytes, size_t byteCount) {
  int count = 0;
  // The file is not parsed as RIFF: every "data" tag, in file order, starts a
  // wave of 16-bit mono samples at 22,050 Hz. A chunk's byte count is trusted
  // only as far as the bytes that were read.
  for (size_t j = 0; j + 4 <= byteCount && count < kBankWaveSlots; ++j) {
    if (std::memcmp(bytes + j, "data", 4) != 0) continue;
    if (byteCount - j < 8) break;
    const uint32_t length = uint32_t(std::min<size_t>(readU32(bytes + j + 4), byteCount - j - 8));
    auto* frames = static_cast<StereoValue*>(allocAligned(size_t(length) * sizeof(StereoValue)));
    synthState.bankWaves[count] = BankWave{length, frames};
    j += 8;
    // Each sample is doubled in time, from 22,050 to 44,100 Hz.
    for (uint32_t s = 0; s < length / 2; ++s, j += 2) {
      const StereoValue v = both(readI16(bytes + j) * kPcmScale);
      frames[2 * s] = v;
      frames[2 * s + 1] = v;
    }
    ++count;
    // The loop's increment resumes the scan one byte after the sample data.
  }
  return count;
}

}  // namespace synth
