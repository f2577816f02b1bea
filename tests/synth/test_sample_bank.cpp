// Embedded GSM samples and gm.dls bank waves: decoding, up-sampling, record
// walking, the bank scan and what happens with damaged or missing input.
#include <gtest/gtest.h>
#include <gsm.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "synth/sample_bank.h"
#include "synth/synth.h"
#include "synth/synth_state.h"

namespace synth {

namespace {

// One block holds two 160-sample GSM frames, 320 samples in 65 bytes.
constexpr size_t kBlockBytes = 65;
constexpr size_t kBlockSamples = 320;

// A tone that GSM's speech model reproduces well, as 16-bit PCM.
std::vector<int16_t> testTone(size_t blocks, double hz, double rate) {
  // Whole blocks only, so the encoder never sees a partial block.
  std::vector<int16_t> pcm(blocks * kBlockSamples);
  for (size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = int16_t(std::lround(9000.0 * std::sin(2 * std::numbers::pi * hz * double(i) / rate)));
  return pcm;
}

// Encodes whole blocks with libgsm in the 65-byte (WAV49) layout.
std::vector<uint8_t> encodeGsm(const std::vector<int16_t>& pcm) {
  gsm encoder = gsm_create();
  int one = 1;
  // WAV49 switches libgsm to the paired-frame layout used by the embedded records.
  gsm_option(encoder, GSM_OPT_WAV49, &one);
  // Integer division drops any trailing partial block.
  std::vector<uint8_t> out(pcm.size() / kBlockSamples * kBlockBytes);
  std::vector<gsm_signal> frame(kBlockSamples);
  for (size_t b = 0; b < pcm.size() / kBlockSamples; ++b) {
    std::copy_n(pcm.begin() + std::ptrdiff_t(b * kBlockSamples), kBlockSamples, frame.begin());
    gsm_encode(encoder, frame.data(), out.data() + b * kBlockBytes);
    // The second frame of each pair is written from byte 32 of the block.
    gsm_encode(encoder, frame.data() + 160, out.data() + b * kBlockBytes + 32);
  }
  gsm_destroy(encoder);
  return out;
}

// Signal-to-error ratio in dB of b against a, skipping the codec's start-up.
double signalToError(const std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t skip) {
  double signal = 0, error = 0;
  for (size_t i = skip; i < a.size(); ++i) {
    signal += double(a[i]) * a[i];
    error += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  }
  // Flooring the error at 1 keeps an exact match from dividing by zero.
  return 10 * std::log10(signal / std::max(error, 1.0));
}

struct TestRecord {
  uint16_t id;
  uint32_t rate;
  std::vector<uint8_t> data;
  // The all-ones value means "use data.size()", so a test can also claim a count that differs from
  // the bytes present.
  uint32_t claimedBytes = 0xFFFFFFFF;  // byte count field; default: the data size
};

void pushU32(std::vector<uint16_t>& words, uint32_t v) {
  words.push_back(uint16_t(v & 0xFFFF));
  words.push_back(uint16_t(v >> 16));
}

// SampleRecords as 16-bit words, each padded to an even length.
std::vector<uint16_t> recordWords(const std::vector<TestRecord>& records, bool endMarker = true) {
  std::vector<uint16_t> words;
  for (const TestRecord& r : records) {
    words.push_back(r.id);
    pushU32(words, r.rate);
    pushU32(words, 8957);
    pushU32(words, r.claimedBytes == 0xFFFFFFFF ? uint32_t(r.data.size()) : r.claimedBytes);
    for (size_t i = 0; i < r.data.size(); i += 2)
      words.push_back(uint16_t(r.data[i] | (i + 1 < r.data.size() ? r.data[i + 1] << 8 : 0)));
  }
  // Leaving out the end word lets a test walk a list that simply stops.
  if (endMarker) words.push_back(0xDEAD);
  return words;
}

// Frame 0 of an embedded sample holds its frame count, and the frames follow from index 1.
double frameCount(int id) { return left(synthState.embeddedSamples[id][0]); }
double frameAt(int id, size_t i) { return left(synthState.embeddedSamples[id][1 + i]); }

class SampleBankTest : public ::testing::Test {
 protected:
  // Resetting before and after each test keeps embedded samples and bank waves from leaking
  // between tests.
  void SetUp() override { resetSynth(); }
  void TearDown() override { resetSynth(); }
};

TEST_F(SampleBankTest, GsmBlocksDecodeToTheEncodedTone) {
  const auto pcm = testTone(6, 440.0, 8000.0);
  std::vector<int16_t> decoded;
  ASSERT_TRUE(decodeGsmBlocks(encodeGsm(pcm).data(), 6 * kBlockBytes, 8000, decoded));
  ASSERT_EQ(decoded.size(), pcm.size());
  // GSM is lossy; a wrongly split block decodes to noise far below this.
  EXPECT_GT(signalToError(pcm, decoded, kBlockSamples), 10.0);
}

TEST_F(SampleBankTest, PartialBlocksAreNotDecoded) {
  const auto data = encodeGsm(testTone(2, 440.0, 8000.0));
  std::vector<int16_t> decoded;
  // 65 + 40 bytes: the 40 trailing bytes are not a whole block, so only 320 samples come out.
  ASSERT_TRUE(decodeGsmBlocks(data.data(), kBlockBytes + 40, 8000, decoded));
  EXPECT_EQ(decoded.size(), kBlockSamples);
  // 64 bytes is less than one block. The call fails and leaves the output empty.
  EXPECT_FALSE(decodeGsmBlocks(data.data(), kBlockBytes - 1, 8000, decoded));
  EXPECT_TRUE(decoded.empty());
}

TEST_F(SampleBankTest, LowRateRecordIsUpSampledFourTimesWithItsLastSampleHeld) {
  const auto data = encodeGsm(testTone(11, 300.0, 11025.0));
  // 11 blocks × 65 bytes = 715, which decode to 3520 samples.
  ASSERT_EQ(data.size(), 715u);
  std::vector<int16_t> pcm;
  ASSERT_TRUE(decodeGsmBlocks(data.data(), data.size(), 11025, pcm));

  const auto words = recordWords({{0, 11025, data}});
  convertEmbeddedSamples(words.data(), words.size());
  ASSERT_NE(synthState.embeddedSamples[0], nullptr);
  // 11025 Hz is up-sampled 4 times to 44100 Hz: 3520 × 4 = 14080 frames.
  ASSERT_EQ(frameCount(0), 4.0 * 3520);
  for (size_t i = 0; i + 1 < pcm.size(); ++i)
    for (size_t k = 0; k < 4; ++k) {
      // Linear interpolation: frame 4i + k lies k/4 of the way from pcm[i] to pcm[i + 1], scaled
      // by 1/32768. For example, k = 2 is the midpoint.
      const double expected = (pcm[i] + (pcm[i + 1] - pcm[i]) * (double(k) / 4)) / 32768.0;
      ASSERT_DOUBLE_EQ(frameAt(0, 4 * i + k), expected) << "sample " << i << " step " << k;
    }
  // The last sample has no successor, so it is repeated in all four of its frames.
  for (size_t k = 0; k < 4; ++k) EXPECT_EQ(frameAt(0, 4 * 3519 + k), pcm.back() / 32768.0);
  const StereoValue f = synthState.embeddedSamples[0][1 + 1234];
  // Decoded GSM is mono, so both lanes carry the same value.
  EXPECT_EQ(left(f), right(f));
}

TEST_F(SampleBankTest, RecordsAtEachRateGetTheirUpSamplingFactor) {
  struct Case { uint32_t rate; double factor; };
  const Case cases[] = {{11025, 4}, {22050, 2}, {44100, 1}};
  // 3 blocks give 960 samples, so the frame counts are 3840, 1920 and 960.
  const auto data = encodeGsm(testTone(3, 500.0, 22050.0));
  std::vector<int16_t> pcm;
  ASSERT_TRUE(decodeGsmBlocks(data.data(), data.size(), 22050, pcm));
  for (const Case& c : cases) {
    resetSynth();
    const auto words = recordWords({{7, c.rate, data}});
    convertEmbeddedSamples(words.data(), words.size());
    ASSERT_NE(synthState.embeddedSamples[7], nullptr) << c.rate;
    EXPECT_EQ(frameCount(7), c.factor * 960) << c.rate;
    // Every factor-th frame is an original sample.
    for (size_t i = 0; i < pcm.size(); i += 37) EXPECT_EQ(frameAt(7, size_t(c.factor) * i), pcm[i] / 32768.0);
  }
}

TEST_F(SampleBankTest, OddByteCountIsFollowedByOnePaddingByte) {
  const auto first = encodeGsm(testTone(1, 400.0, 44100.0));  // 65 bytes
  const auto second = encodeGsm(testTone(2, 600.0, 44100.0));
  const auto words = recordWords({{2, 44100, first}, {3, 44100, second}});
  // The 65-byte record gives 33 data words, its last one padded. The 130-byte record gives 65.
  // Each has a 7-word header, plus one end word.
  ASSERT_EQ(words.size(), 7 + 33 + 7 + 65 + 1u);
  convertEmbeddedSamples(words.data(), words.size());
  ASSERT_NE(synthState.embeddedSamples[2], nullptr);
  ASSERT_NE(synthState.embeddedSamples[3], nullptr);
  EXPECT_EQ(frameCount(2), 320.0);
  EXPECT_EQ(frameCount(3), 640.0);
}

// Damaged record lists: the walk never reads past the words given and leaves
// undecodable records out.
TEST_F(SampleBankTest, DamagedRecordListsAreWalkedSafely) {
  const auto block = encodeGsm(testTone(1, 400.0, 44100.0));
  struct Case {
    const char* name;
    std::vector<uint16_t> words;
    std::vector<int> present;
    std::vector<int> absent;
  };
  auto truncatedHeader = recordWords({{1, 44100, block}}, false);
  // The list ends after the id and the low half of the rate.
  truncatedHeader.push_back(4);  // an id and half a rate, then the words end
  truncatedHeader.push_back(0xAC44);
  // Id 4 claims 100000 bytes but has one block. It is still expected to decode from the words that
  // are there.
  auto overlong = recordWords({{1, 44100, block}, {4, 44100, block, 100000}}, false);
  auto noEnd = recordWords({{1, 44100, block}, {4, 44100, block}}, false);
  // Rates 0, 1, 8000 and above 44100 are expected to be skipped, while a valid record after them
  // still loads.
  const Case cases[] = {
      {"rate 0 is skipped", recordWords({{1, 0, block}, {4, 44100, block}}), {4}, {1}},
      {"rate above 44100 is skipped", recordWords({{1, 48000, block}, {4, 44100, block}}), {4}, {1}},
      {"rate 1 is skipped, not up-sampled 44100 times", recordWords({{1, 1, block}, {4, 44100, block}}), {4}, {1}},
      {"rate 8000 is skipped", recordWords({{1, 8000, block}, {4, 44100, block}}), {4}, {1}},
      {"id beyond the table is skipped", recordWords({{300, 44100, block}, {4, 44100, block}}), {4}, {300 & 0xFF}},
      {"less than one block", recordWords({{1, 44100, {1, 2, 3}}, {4, 44100, block}}), {4}, {1}},
      {"cut-off header", truncatedHeader, {1}, {4}},
      {"count beyond the words", overlong, {1, 4}, {}},
      {"no end marker", noEnd, {1, 4}, {}},
      {"end marker first", {0xDEAD, 3, 0, 0}, {}, {3}},
  };
  for (const Case& c : cases) {
    resetSynth();
    // A copy of exactly the given size, so a read past it is caught by sanitizers.
    std::vector<uint16_t> exact(c.words);
    convertEmbeddedSamples(exact.data(), exact.size());
    for (int id : c.present) EXPECT_NE(synthState.embeddedSamples[id], nullptr) << c.name << ", id " << id;
    for (int id : c.absent) EXPECT_EQ(synthState.embeddedSamples[id], nullptr) << c.name << ", id " << id;
  }
}

// ---------------------------------------------------------------------------
// Bank waves

void appendChunk(std::vector<uint8_t>& out, const char* tag, const std::vector<uint8_t>& body,
                 uint32_t claimed = 0xFFFFFFFF) {
  // Each chunk is a 4-byte tag, a 32-bit little-endian size and the body.
  out.insert(out.end(), tag, tag + 4);
  const uint32_t size = claimed == 0xFFFFFFFF ? uint32_t(body.size()) : claimed;
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(size >> (8 * i)));
  out.insert(out.end(), body.begin(), body.end());
  // The pad byte keeps the next chunk at an even offset and is not counted in the size.
  if (body.size() % 2) out.push_back(0);
}

// Little-endian 16-bit samples first, first + 100, first + 200 and so on. An odd n ends on the low
// byte of one more sample.
std::vector<uint8_t> rampBytes(size_t n, int16_t first) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) {
    const auto sample = uint16_t(first + int16_t(i / 2) * 100);
    bytes[i] = uint8_t(i % 2 ? sample >> 8 : sample & 0xFF);
  }
  return bytes;
}

// A DLS-like file: RIFF 'DLS ' with one LIST wave { fmt, data } per body.
std::vector<uint8_t> dlsWith(const std::vector<std::vector<uint8_t>>& waveData) {
  std::vector<uint8_t> pool;
  for (const auto& data : waveData) {
    std::vector<uint8_t> wave = {'w', 'a', 'v', 'e'};
    appendChunk(wave, "fmt ", {1, 0, 1, 0, 0x22, 0x56, 0, 0, 0x44, 0xAC, 0, 0, 2, 0, 16, 0});
    appendChunk(wave, "data", data);
    // Each wave's LIST goes into the pool, which becomes the body of the 'wvpl' list.
    appendChunk(pool, "LIST", wave);
  }
  std::vector<uint8_t> body = {'D', 'L', 'S', ' '};
  appendChunk(body, "colh", {0, 0, 0, 0});
  std::vector<uint8_t> list = {'w', 'v', 'p', 'l'};
  list.insert(list.end(), pool.begin(), pool.end());
  appendChunk(body, "LIST", list);
  std::vector<uint8_t> file;
  appendChunk(file, "RIFF", body);
  return file;
}

TEST_F(SampleBankTest, ThreeDataChunksBecomeThreeWaves) {
  const auto file = dlsWith({rampBytes(100, -3000), rampBytes(50, 200), rampBytes(7, 1000)});
  // Waves are stored at slots 0, 1 and 2 in the order the scan finds them.
  ASSERT_EQ(loadBankFromBytes(file.data(), file.size()), 3);
  // The length equals the byte count: 100 bytes are 50 samples, each doubled into 100 frames.
  const uint32_t lengths[] = {100, 50, 7};
  for (int w = 0; w < 3; ++w) {
    EXPECT_EQ(synthState.bankWaves[w].length, lengths[w]);
    ASSERT_NE(synthState.bankWaves[w].frames, nullptr);
  }
  // Slots past the last wave stay empty.
  EXPECT_EQ(synthState.bankWaves[3].frames, nullptr);
  // Each 16-bit sample is repeated once: 22,050 Hz data at 44,100 Hz.
  const StereoValue* first = synthState.bankWaves[0].frames;
  for (size_t s = 0; s < 50; ++s) {
    const double expected = (-3000 + int(s) * 100) / 32768.0;
    EXPECT_EQ(left(first[2 * s]), expected);
    EXPECT_EQ(right(first[2 * s]), expected);
    EXPECT_EQ(left(first[2 * s + 1]), expected);
  }
  // 7 bytes: 3 samples doubled, the 7th frame never written.
  const StereoValue* last = synthState.bankWaves[2].frames;
  // The third sample, 1000 + 2 × 100 = 1200, fills frames 4 and 5. The 7th byte is half a sample,
  // so frame 6 stays zero.
  EXPECT_EQ(left(last[5]), 1200 / 32768.0);
  EXPECT_EQ(left(last[6]), 0.0);
  EXPECT_EQ(right(last[6]), 0.0);
}

TEST_F(SampleBankTest, ChunkCountsAreTrustedOnlyAsFarAsTheBytesRead) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    int waves;
    uint32_t lastLength;
  };
  // The scan resumes one byte after a wave's samples, so each appended chunk
  // follows a JUNK chunk as it would follow a LIST header in a real bank.
  std::vector<uint8_t> lying = dlsWith({rampBytes(10, 0)});
  appendChunk(lying, "JUNK", {0, 0});
  // The length is expected to be limited to the 20 bytes actually present.
  appendChunk(lying, "data", rampBytes(20, 500), 1000000);  // claims a megabyte, has 20 bytes
  std::vector<uint8_t> countCut = dlsWith({rampBytes(10, 0)});
  appendChunk(countCut, "JUNK", {0, 0});
  // The file ends inside the count field that follows the data tag.
  for (char c : std::string("data\x10\x00")) countCut.push_back(uint8_t(c));
  std::vector<uint8_t> tagCut = dlsWith({rampBytes(10, 0)});
  for (char c : std::string("dat")) tagCut.push_back(uint8_t(c));
  std::vector<uint8_t> oddCut = dlsWith({rampBytes(10, 0)});
  appendChunk(oddCut, "JUNK", {0, 0});
  // The all-ones value here means the real size, 5 bytes.
  appendChunk(oddCut, "data", rampBytes(5, 0), 0xFFFFFFFF);
  oddCut.pop_back();  // remove the pad byte: the file ends inside the sample data
  const Case cases[] = {
      {"lying count", lying, 2, 20},
      {"count cut off", countCut, 1, 10},
      {"tag cut off", tagCut, 1, 10},
      {"file ends on an odd byte", oddCut, 2, 5},
      {"empty file", {}, 0, 0},
  };
  for (const Case& c : cases) {
    resetSynth();
    // The exact size, so a read or write past the data is caught by sanitizers.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[c.file.size() + 1]);
    std::copy(c.file.begin(), c.file.end(), exact.get());
    EXPECT_EQ(loadBankFromBytes(exact.get(), c.file.size()), c.waves) << c.name;
    // Only a case that found waves has a last length to check.
    if (c.waves > 0) {
      EXPECT_EQ(synthState.bankWaves[c.waves - 1].length, c.lastLength) << c.name;
    }
  }
}

TEST_F(SampleBankTest, ScanStopsAt512Waves) {
  std::vector<std::vector<uint8_t>> waves(600);
  // Wave i's first sample is i, so a slot's first frame shows which wave landed there.
  for (size_t i = 0; i < waves.size(); ++i) waves[i] = rampBytes(4, int16_t(i));
  const auto file = dlsWith(waves);
  EXPECT_EQ(loadBankFromBytes(file.data(), file.size()), 512);
  // The kept waves are the first 512, in order, so slot 511 holds wave 511.
  EXPECT_EQ(left(synthState.bankWaves[511].frames[0]), 511 / 32768.0);
}

}  // namespace

}  // namespace synth
