// roadshow-gmdls: SoundFont 2 sample pool in, DLS wave bank out, read back by
// the synth's bank loader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "convert.h"
#include "dls.h"
#include "resample.h"
#include "sf2.h"
#include "synth/sample_bank.h"
#include "synth/synth.h"
#include "synth/synth_state.h"

namespace {

// Writes the low 16 bits of v, low byte first, so 0x1234 becomes 0x34 then 0x12; any higher bits
// are dropped.
void putU16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
// Writes the low half and then the high half, so 0x00010001 becomes the bytes 01 00 01 00.
void putU32(std::vector<uint8_t>& out, uint32_t v) {
  putU16(out, v & 0xFFFF);
  putU16(out, v >> 16);
}
void putTag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

// Writes a RIFF chunk: the tag, then the body size without the pad byte, then the body. An
// odd-sized body gets one zero byte after it so the next chunk starts at an even offset.
void appendChunk(std::vector<uint8_t>& out, const char* tag, const std::vector<uint8_t>& body) {
  putTag(out, tag);
  putU32(out, uint32_t(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  if (body.size() % 2) out.push_back(0);
}

// Builds only the body of a LIST chunk, which is the list type tag followed by the child chunks.
// The caller wraps it with appendChunk(…, "LIST", …).
std::vector<uint8_t> listOf(const char* type, const std::vector<uint8_t>& chunks) {
  std::vector<uint8_t> body;
  putTag(body, type);
  body.insert(body.end(), chunks.begin(), chunks.end());
  return body;
}

// Each entry becomes one shdr record. buildSf2 adds the sample's start in the pool to loopStart
// and loopEnd.
struct TestSample {
  std::string name;
  std::vector<int16_t> points;
  uint32_t rate;
  uint8_t key = 60;
  uint32_t loopStart = 0, loopEnd = 0;  // relative to the sample
};

// A minimal SoundFont: INFO, sdta/smpl with the samples one after another
// (46 zero points between them, as the format asks), pdta with only shdr.
std::vector<uint8_t> buildSf2(const std::vector<TestSample>& samples) {
  // smpl collects the 16-bit points of every sample, and shdr collects one 46-byte header record
  // per sample.
  std::vector<uint8_t> smpl, shdr;
  // Each record holds a 20-byte name (at most 19 characters, padded with NULs), five 32-bit
  // fields, the key, a zero byte and two 16-bit words: 20 + 20 + 1 + 1 + 2 + 2 = 46 bytes.
  auto addHeader = [&](const std::string& name, uint32_t start, uint32_t end, uint32_t loopStart, uint32_t loopEnd,
                       uint32_t rate, uint8_t key) {
    char field[20] = {};
    std::strncpy(field, name.c_str(), 19);
    shdr.insert(shdr.end(), field, field + 20);
    for (uint32_t v : {start, end, loopStart, loopEnd, rate}) putU32(shdr, v);
    shdr.push_back(key);
    shdr.push_back(0);
    putU16(shdr, 0);
    putU16(shdr, 1);  // mono
  };
  for (const TestSample& s : samples) {
    // The start is counted in points, not bytes. For example, a first sample of 100 points plus 46
    // padding points puts the second sample's start at 146.
    const auto start = uint32_t(smpl.size() / 2);
    for (int16_t p : s.points) putU16(smpl, uint16_t(p));
    for (int i = 0; i < 46; ++i) putU16(smpl, 0);
    addHeader(s.name, start, start + uint32_t(s.points.size()), start + s.loopStart, start + s.loopEnd, s.rate, s.key);
  }
  // The all-zero terminal record that ends the header list; readSf2 does not count it as a sample.
  addHeader("EOS", 0, 0, 0, 0, 0, 0);

  std::vector<uint8_t> info, sdta, pdta, body;
  // The version is two little-endian 16-bit words, 2 and 1.
  appendChunk(info, "ifil", {2, 0, 1, 0});
  appendChunk(sdta, "smpl", smpl);
  appendChunk(pdta, "shdr", shdr);
  putTag(body, "sfbk");
  appendChunk(body, "LIST", listOf("INFO", info));
  appendChunk(body, "LIST", listOf("sdta", sdta));
  appendChunk(body, "LIST", listOf("pdta", pdta));
  std::vector<uint8_t> file;
  // The whole file is a single RIFF chunk whose body starts with the form type "sfbk".
  appendChunk(file, "RIFF", body);
  return file;
}

std::vector<int16_t> sine(size_t n, double hz, double rate, double amplitude = 12000) {
  std::vector<int16_t> out(n);
  // The default amplitude of 12000 keeps every rounded point well inside the int16 range.
  for (size_t i = 0; i < n; ++i) out[i] = int16_t(std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * i / rate)));
  return out;
}

// Computes the RMS over the half-open range [from, to). The range must not be empty, because the
// sum is divided by its length.
double rmsOf(const std::vector<int16_t>& v, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += double(v[i]) * v[i];
  return std::sqrt(sum / double(to - from));
}

uint32_t u32At(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

TEST(Gmdls, SoundFontSamplesBecomeBankWavesInFileOrder) {
  std::vector<int16_t> ramp(100);
  // Rises from -15000 by 300 per point up to 14700, which stays inside the int16 range.
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = int16_t(i * 300 - 15000);
  // "Sine(L)" sets key 69 with a loop from 100 to 1900. The other two samples keep the default key
  // and no loop.
  const std::vector<TestSample> samples = {
      {"Ramp", ramp, 22050},
      {"Sine(L)", sine(2000, 441, 44100), 44100, 69, 100, 1900},
      {"Low", sine(300, 200, 11025), 11025},
  };
  std::string error;
  const auto pool = readSf2(buildSf2(samples), error);
  ASSERT_TRUE(pool.has_value()) << error;
  ASSERT_EQ(pool->headers.size(), 3u);  // the terminal record is not a sample
  EXPECT_EQ(pool->headers[1].name, "Sine(L)");

  // The full path: parsed pool, converted waves, DLS bytes, and then the synth's loader.
  const auto dls = writeDls(convertSamples(*pool));
  synth::resetSynth();
  ASSERT_EQ(synth::loadBankFromBytes(dls.data(), dls.size()), 3);
  // Lengths are in 22,050 Hz bytes, i.e. frames at 44,100 Hz.
  EXPECT_EQ(synth::synthState.bankWaves[0].length, 200u);
  // 2000 points at 44,100 Hz become 1000 points at 22,050 Hz, which is 2000 bytes. 300 points at
  // 11,025 Hz become 600 points, which is 1200 bytes.
  EXPECT_EQ(synth::synthState.bankWaves[1].length, 2000u);
  EXPECT_EQ(synth::synthState.bankWaves[2].length, 1200u);
  // A 22,050 Hz sample is copied point for point.
  for (size_t i = 0; i < ramp.size(); ++i) {
    // Each 22,050 Hz point fills two consecutive 44,100 Hz frames, 2i and 2i+1, and its left
    // channel is the point divided by 32768.
    ASSERT_EQ(synth::left(synth::synthState.bankWaves[0].frames[2 * i]), ramp[i] / 32768.0) << i;
    ASSERT_EQ(synth::left(synth::synthState.bankWaves[0].frames[2 * i + 1]), ramp[i] / 32768.0) << i;
  }
  // Clears the loaded bank so later tests start from an empty synth state.
  synth::resetSynth();
}

TEST(Gmdls, WrittenBankIsAWellFormedDlsCollection) {
  const std::vector<TestSample> samples = {
      {"One", sine(301, 300, 22050), 22050, 60, 10, 200},
      {"Two", sine(64, 300, 22050), 22050},
  };
  std::string error;
  const auto pool = readSf2(buildSf2(samples), error);
  ASSERT_TRUE(pool.has_value()) << error;
  const auto waves = convertSamples(*pool);
  const auto dls = writeDls(waves);
  ASSERT_GE(dls.size(), 12u);
  EXPECT_EQ(std::string(dls.begin(), dls.begin() + 4), "RIFF");
  // The RIFF size field excludes the 8 bytes of the tag and the size field itself.
  EXPECT_EQ(u32At(dls, 4), dls.size() - 8);
  EXPECT_EQ(std::string(dls.begin() + 8, dls.begin() + 12), "DLS ");
  EXPECT_EQ(std::string(dls.begin() + 12, dls.begin() + 16), "colh");
  // ptbl cues point at each LIST wave, counted from the byte after "wvpl".
  const auto ptbl = std::string(dls.begin(), dls.end()).find("ptbl");
  const auto wvpl = std::string(dls.begin(), dls.end()).find("wvpl");
  ASSERT_NE(ptbl, std::string::npos);
  ASSERT_NE(wvpl, std::string::npos);
  // After the ptbl tag and size come its header size and then the cue count at +12. The 32-bit
  // cues start at +16.
  ASSERT_EQ(u32At(dls, ptbl + 12), 2u);
  for (size_t w = 0; w < 2; ++w) {
    const size_t wave = wvpl + 4 + u32At(dls, ptbl + 16 + 4 * w);
    EXPECT_EQ(std::string(dls.begin() + wave, dls.begin() + wave + 4), "LIST") << w;
    // At +8, the LIST type "wave" runs straight into the "fmt " tag. The format fields start at
    // +20 after the fmt size: the format tag and channel count, then the sample rate at +24.
    EXPECT_EQ(std::string(dls.begin() + wave + 8, dls.begin() + wave + 16), "wavefmt ") << w;
    EXPECT_EQ(u32At(dls, wave + 20), 0x00010001u) << w;  // PCM, mono
    EXPECT_EQ(u32At(dls, wave + 24), 22050u) << w;
  }
  // Only the real data chunks look like data chunks to the synth's scan.
  const std::vector<size_t> lengths = {waves[0].samples.size(), waves[1].samples.size()};
  // Compares the offsets the byte scan finds with the offsets computed from the wave lengths and
  // loop flags. A stray "data" pattern anywhere else would add an offset and break the equality.
  EXPECT_EQ(scanDataTags(dls), dataChunkOffsets(lengths, {waves[0].looped, waves[1].looped}));
  EXPECT_TRUE(waves[0].looped);
  // The SoundFont loop ran from 10 to 200, so its length is 200 - 10 = 190. At 22,050 Hz no
  // resampling changes these values.
  EXPECT_EQ(waves[0].loopStart, 10u);
  EXPECT_EQ(waves[0].loopLength, 190u);
}

TEST(Gmdls, DownSamplingKeepsThePassbandAndRemovesWhatCannotBeRepresented) {
  struct Case {
    double hz;
    double minGain;
    double maxGain;
  };
  const Case cases[] = {
      {1000, 0.98, 1.02},   // well inside the new band
      {8000, 0.9, 1.05},    // near its top
      {15000, 0.0, 0.01},   // above 11,025 Hz: would alias down to 7,050 Hz
  };
  for (const Case& c : cases) {
    // One second of input, so halving the rate must give exactly 22,050 points.
    const auto in = sine(44100, c.hz, 44100);
    const auto out = resample(in, 44100, 22050);
    ASSERT_EQ(out.size(), 22050u);
    // Both RMS windows cover the same stretch of time, from 1000/22050 s to 21000/22050 s.
    // Skipping the edges keeps the resampler's start-up and end from affecting the gain.
    const double gain = rmsOf(out, 1000, 21000) / rmsOf(in, 2000, 42000);
    EXPECT_GE(gain, c.minGain) << c.hz;
    EXPECT_LE(gain, c.maxGain) << c.hz;
  }
}

TEST(Gmdls, DamagedSoundFontsAreRejectedOrCut) {
  const auto good = buildSf2({{"A", sine(100, 300, 22050), 22050}});
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    bool readable;
  };
  auto truncated = good;
  // The shdr records are the file's last 92 bytes, so cutting 60 bytes removes the terminal record
  // and 14 bytes of A's record.
  truncated.resize(good.size() - 60);  // the shdr chunk loses its records
  auto lyingRiff = good;
  // Sets a RIFF size of 0x7FFFFFFF, far past the file's end. The expected result is still a
  // readable pool.
  lyingRiff[4] = 0xFF, lyingRiff[5] = 0xFF, lyingRiff[6] = 0xFF, lyingRiff[7] = 0x7F;
  auto tinyRiff = good;
  // A size of 2 cannot even hold the 4-byte "sfbk" form type.
  tinyRiff[4] = 2, tinyRiff[5] = 0, tinyRiff[6] = 0, tinyRiff[7] = 0;
  const Case cases[] = {
      {"not a RIFF file", {'h', 'e', 'l', 'l', 'o', 0, 0, 0, 0, 0, 0, 0, 0}, false},
      {"empty", {}, false},
      {"cut off inside the headers", truncated, false},
      {"RIFF size larger than the file", lyingRiff, true},
      {"RIFF size smaller than its header", tinyRiff, false},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto pool = readSf2(c.file, error);
    EXPECT_EQ(pool.has_value(), c.readable) << c.name << ": " << error;
    if (pool) {
      // Headers pointing past the pool give empty waves rather than reads past it.
      for (const auto& header : pool->headers) EXPECT_LE(samplePoints(*pool, header).size(), pool->points.size());
      // Every header still yields one converted wave, including headers whose wave comes out
      // empty.
      EXPECT_EQ(convertSamples(*pool).size(), pool->headers.size());
    }
  }
}

TEST(Gmdls, SampleHeadersOutsideThePoolGiveEmptyWaves) {
  auto file = buildSf2({{"A", sine(100, 300, 22050), 22050}, {"B", sine(100, 300, 22050), 22050}});
  // Make B's end point far beyond the pool: find B's header by name.
  const auto at = std::string(file.begin(), file.end()).find(std::string("B\0\0\0", 4));
  ASSERT_NE(at, std::string::npos);
  const uint32_t huge = 0x7FFFFFF0;
  for (int i = 0; i < 4; ++i) file[at + 20 + i] = uint8_t(huge >> (8 * i));  // start
  std::string error;
  const auto pool = readSf2(file, error);
  ASSERT_TRUE(pool.has_value()) << error;
  const auto waves = convertSamples(*pool);
  ASSERT_EQ(waves.size(), 2u);
  // A's header is untouched, so A keeps all 100 of its points.
  EXPECT_EQ(waves[0].samples.size(), 100u);
  EXPECT_TRUE(waves[1].samples.empty());
}

}  // namespace
