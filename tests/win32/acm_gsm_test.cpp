// GSM 6.10 through the Audio Compression Manager: a tone encoded by the system's codec
// decodes back to itself through platform::decodeGsm610, at every rate the embedded
// samples use, and data without a whole block is refused.
#include <gtest/gtest.h>

#include <windows.h>
#include <mmsystem.h>
#include <mmreg.h>
#include <msacm.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "platform/gsm.h"

namespace {

using platform::kGsmBlockBytes;
using platform::kGsmBlockSamples;

// blocks * kGsmBlockSamples samples of a sine of amplitude 9000, rounded into int16.
std::vector<std::int16_t> testTone(std::size_t blocks, double hz, double rate) {
  std::vector<std::int16_t> pcm(blocks * kGsmBlockSamples);
  for (std::size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = std::int16_t(std::lround(9000.0 * std::sin(2 * std::numbers::pi * hz * double(i) / rate)));
  return pcm;
}

// Encodes through the ACM, the way a Windows tool would make the embedded records.
std::vector<std::uint8_t> encodeWithAcm(std::vector<std::int16_t> pcm, std::uint32_t rate) {
  // The input is 16-bit mono PCM, two bytes per sample.
  WAVEFORMATEX source{};
  source.wFormatTag = WAVE_FORMAT_PCM;
  source.nChannels = 1;
  source.nSamplesPerSec = rate;
  source.nAvgBytesPerSec = rate * 2;
  source.nBlockAlign = 2;
  source.wBitsPerSample = 16;
  // cbSize counts the one WORD, wSamplesPerBlock, that follows WAVEFORMATEX. The byte rate follows
  // from the block size over the block length in samples.
  GSM610WAVEFORMAT destination{};
  destination.wfx.wFormatTag = WAVE_FORMAT_GSM610;
  destination.wfx.nChannels = 1;
  destination.wfx.nSamplesPerSec = rate;
  destination.wfx.nAvgBytesPerSec = rate * kGsmBlockBytes / kGsmBlockSamples;
  destination.wfx.nBlockAlign = kGsmBlockBytes;
  destination.wfx.cbSize = sizeof(WORD);
  destination.wSamplesPerBlock = kGsmBlockSamples;
  HACMSTREAM stream = nullptr;
  // Returns empty on failure; callers catch it with their size assertions.
  if (acmStreamOpen(&stream, nullptr, &source, &destination.wfx, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME) != 0)
    return {};
  // Room for whole blocks only. The tone's length is always a whole number of blocks.
  std::vector<std::uint8_t> out(pcm.size() / kGsmBlockSamples * kGsmBlockBytes);
  ACMSTREAMHEADER header{};
  header.cbStruct = sizeof header;
  header.pbSrc = reinterpret_cast<LPBYTE>(pcm.data());
  header.cbSrcLength = DWORD(pcm.size() * 2);
  header.pbDst = out.data();
  header.cbDstLength = DWORD(out.size());
  // Conversion runs only if preparing succeeded. Unprepare and close run either way.
  const bool ok = acmStreamPrepareHeader(stream, &header, 0) == 0 &&
                  acmStreamConvert(stream, &header, ACM_STREAMCONVERTF_BLOCKALIGN) == 0;
  acmStreamUnprepareHeader(stream, &header, 0);
  acmStreamClose(stream, 0);
  if (!ok) return {};
  // Trims to the bytes the codec actually wrote.
  out.resize(header.cbDstLengthUsed);
  return out;
}

// Signal-to-error ratio in dB over the samples from skip on. The error is floored at 1, so
// identical signals do not divide by zero.
double signalToError(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b, std::size_t skip) {
  double signal = 0, error = 0;
  for (std::size_t i = skip; i < a.size(); ++i) {
    signal += double(a[i]) * a[i];
    error += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  }
  return 10 * std::log10(signal / std::max(error, 1.0));
}

TEST(AcmGsm, ToneSurvivesTheRoundTripAtEachEmbeddedRate) {
  for (const std::uint32_t rate : {11025u, 22050u, 44100u}) {
    // The frequency scales with the rate, 440 * rate / 8000, e.g. about 606 Hz at 11025. Every
    // rate then sees the same cycles per sample. The first block is left out of the ratio.
    const auto tone = testTone(6, 440.0 * rate / 8000.0, rate);
    const auto encoded = encodeWithAcm(tone, rate);
    ASSERT_EQ(encoded.size(), 6 * kGsmBlockBytes) << "the ACM did not encode at " << rate << " Hz";
    std::vector<std::int16_t> decoded;
    ASSERT_TRUE(platform::decodeGsm610(encoded.data(), encoded.size(), rate, decoded)) << rate;
    ASSERT_EQ(decoded.size(), tone.size()) << rate;
    // GSM is lossy; a wrongly split block decodes to noise far below this.
    EXPECT_GT(signalToError(tone, decoded, kGsmBlockSamples), 10.0) << rate;
  }
}

TEST(AcmGsm, OnlyWholeBlocksAreDecoded) {
  const auto encoded = encodeWithAcm(testTone(2, 440.0, 11025.0), 11025);
  ASSERT_EQ(encoded.size(), 2 * kGsmBlockBytes);
  std::vector<std::int16_t> decoded;
  // One block plus 40 bytes decodes to exactly one block. One byte short of a block is refused,
  // and the output is emptied.
  ASSERT_TRUE(platform::decodeGsm610(encoded.data(), kGsmBlockBytes + 40, 11025, decoded));
  EXPECT_EQ(decoded.size(), kGsmBlockSamples);
  EXPECT_FALSE(platform::decodeGsm610(encoded.data(), kGsmBlockBytes - 1, 11025, decoded));
  EXPECT_TRUE(decoded.empty());
}

TEST(AcmGsm, RefusedFormatIsReportedAndLeavesNothing) {
  const auto encoded = encodeWithAcm(testTone(1, 440.0, 11025.0), 11025);
  ASSERT_EQ(encoded.size(), kGsmBlockBytes);
  // The output starts with five values. Rate 0 must be refused and clear them all.
  std::vector<std::int16_t> decoded(5, 1);
  EXPECT_FALSE(platform::decodeGsm610(encoded.data(), encoded.size(), 0, decoded));
  EXPECT_TRUE(decoded.empty());
}

}  // namespace
