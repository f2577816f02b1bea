// GSM 6.10 through the Audio Compression Manager: one non-real-time stream per sample,
// converted in a single call.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <mmsystem.h>
#include <mmreg.h>
#include <msacm.h>

#include "platform/gsm.h"

namespace platform {
namespace {

WAVEFORMATEX pcmFormat(std::uint32_t sampleRate) {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 1;
  format.nSamplesPerSec = sampleRate;
  format.nAvgBytesPerSec = sampleRate * 2;
  format.nBlockAlign = 2;
  format.wBitsPerSample = 16;
  return format;
}

GSM610WAVEFORMAT gsmFormat(std::uint32_t sampleRate) {
  GSM610WAVEFORMAT format{};
  format.wfx.wFormatTag = WAVE_FORMAT_GSM610;
  format.wfx.nChannels = 1;
  format.wfx.nSamplesPerSec = sampleRate;
  // 65 bytes per 320 samples: 2,239 at 11,025 Hz, 8,957 at 44,100 Hz.
  format.wfx.nAvgBytesPerSec = static_cast<DWORD>(std::uint64_t(sampleRate) * kGsmBlockBytes / kGsmBlockSamples);
  format.wfx.nBlockAlign = kGsmBlockBytes;
  format.wfx.wBitsPerSample = 0;
  format.wfx.cbSize = sizeof(WORD);
  format.wSamplesPerBlock = kGsmBlockSamples;
  return format;
}

// The stream is closed on every way out.
struct AcmStream {
  HACMSTREAM handle = nullptr;
  ~AcmStream() {
    if (handle) acmStreamClose(handle, 0);
  }
};

}  // namespace

bool decodeGsm610(const std::uint8_t* data, std::size_t byteCount, std::uint32_t sampleRate,
                  std::vector<std::int16_t>& pcm) {
  pcm.clear();
  const std::size_t wholeBytes = byteCount / kGsmBlockBytes * kGsmBlockBytes;
  if (wholeBytes == 0 || sampleRate == 0 || wholeBytes > MAXDWORD) return false;
  GSM610WAVEFORMAT source = gsmFormat(sampleRate);
  WAVEFORMATEX destination = pcmFormat(sampleRate);
  AcmStream stream;
  if (acmStreamOpen(&stream.handle, nullptr, &source.wfx, &destination, nullptr, 0, 0,
                    ACM_STREAMOPENF_NONREALTIME) != MMSYSERR_NOERROR)
    return false;
  DWORD pcmBytes = 0;
  if (acmStreamSize(stream.handle, static_cast<DWORD>(wholeBytes), &pcmBytes, ACM_STREAMSIZEF_SOURCE) !=
          MMSYSERR_NOERROR ||
      pcmBytes == 0)
    return false;
  // The codec reads from a buffer it may not write; the input stays untouched.
  std::vector<BYTE> input(data, data + wholeBytes);
  std::vector<std::int16_t> output(pcmBytes / sizeof(std::int16_t));
  ACMSTREAMHEADER header{};
  header.cbStruct = sizeof header;
  header.pbSrc = input.data();
  header.cbSrcLength = static_cast<DWORD>(input.size());
  header.pbDst = reinterpret_cast<LPBYTE>(output.data());
  header.cbDstLength = static_cast<DWORD>(output.size() * sizeof(std::int16_t));
  if (acmStreamPrepareHeader(stream.handle, &header, 0) != MMSYSERR_NOERROR) return false;
  const bool converted = acmStreamConvert(stream.handle, &header, ACM_STREAMCONVERTF_BLOCKALIGN) == MMSYSERR_NOERROR;
  acmStreamUnprepareHeader(stream.handle, &header, 0);
  if (!converted) return false;
  // The length is the one acmStreamSize promised; a tail the codec left unwritten
  // stays silent, as the buffer began.
  pcm = std::move(output);
  return true;
}

}  // namespace platform
