// Audio out on Windows: the song's IEEE-float stereo frames through wave-out, in a few
// queued blocks refilled by a feeder thread, so that the device is never handed a frame
// the synthesizer has not written yet. The device's played position is the clock.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <mmreg.h>
#include <mmsystem.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/audio.h"
#include "app/song_stream.h"
#include "platform/win32/block_clock.h"

namespace app {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kBlockFrames = 4096;  // about 93 ms
constexpr std::size_t kBlockCount = 4;
constexpr DWORD kFeederWakeMs = 20;

struct QueuedBlock {
  std::vector<float> samples = std::vector<float>(2 * kBlockFrames);
  WAVEHDR header{};
  bool queued = false;
};

struct Playback {
  std::unique_ptr<SongStream> stream;
  HWAVEOUT device = nullptr;
  HANDLE blockDone = nullptr;
  std::array<QueuedBlock, kBlockCount> blocks;
  std::mutex clockLock;  // guards clock between the feeder and the main thread
  platform::BlockClock clock;
  Clock::time_point start;
  std::size_t totalFrames = 0;
};

// The one playback of the process, started once by startAudio.
Playback playback;

WAVEFORMATEX floatStereoFormat() {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
  format.nChannels = 2;
  format.nSamplesPerSec = kSampleRate;
  format.wBitsPerSample = 32;
  format.nBlockAlign = format.nChannels * format.wBitsPerSample / 8;
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  format.cbSize = 0;
  return format;
}

// Fills a free block with the next song frames (silence where the render has not got
// to yet) and queues it on the device.
void queueBlock(QueuedBlock& block) {
  if (block.queued) waveOutUnprepareHeader(playback.device, &block.header, sizeof block.header);
  const std::size_t songStart = playback.stream->position();
  const std::size_t songFrames = playback.stream->fill(block.samples.data(), kBlockFrames);
  block.header = {};
  block.header.lpData = reinterpret_cast<LPSTR>(block.samples.data());
  block.header.dwBufferLength = static_cast<DWORD>(block.samples.size() * sizeof(float));
  waveOutPrepareHeader(playback.device, &block.header, sizeof block.header);
  {
    std::lock_guard<std::mutex> lock(playback.clockLock);
    playback.clock.onBlockQueued(kBlockFrames, songStart, songFrames);
  }
  waveOutWrite(playback.device, &block.header, sizeof block.header);
  block.queued = true;
}

bool songFullyQueued() { return playback.stream->position() >= playback.totalFrames; }

// Runs for the life of the process (the show exits without joining it).
void feedDevice() {
  while (!songFullyQueued()) {
    for (QueuedBlock& block : playback.blocks) {
      if (songFullyQueued()) break;
      if (!block.queued || (block.header.dwFlags & WHDR_DONE) != 0) queueBlock(block);
    }
    WaitForSingleObject(playback.blockDone, kFeederWakeMs);
  }
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::uint64_t devicePlayedFrames() {
  MMTIME position{};
  position.wType = TIME_SAMPLES;
  waveOutGetPosition(playback.device, &position, sizeof position);
  // A driver may answer in another unit than asked for.
  if (position.wType == TIME_BYTES) return position.u.cb / (2 * sizeof(float));
  return position.u.sample;
}

}  // namespace

void startAudio(const SongSource& song) {
  playback.start = Clock::now();
  playback.totalFrames = song.totalFrames;
  playback.stream = std::make_unique<SongStream>(song.frames, song.totalFrames, song.renderedFrames);
  playback.blockDone = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  WAVEFORMATEX format = floatStereoFormat();
  const MMRESULT opened = waveOutOpen(&playback.device, WAVE_MAPPER, &format,
                                      reinterpret_cast<DWORD_PTR>(playback.blockDone), 0, CALLBACK_EVENT);
  if (opened != MMSYSERR_NOERROR) {
    playback.device = nullptr;
    std::fprintf(stderr, "roadshow: no wave-out device could be opened (error %u); playing in silence\n",
                 static_cast<unsigned>(opened));
    return;
  }
  // The first blocks are queued before the clock starts, so that it starts at frame 0.
  waveOutPause(playback.device);
  for (QueuedBlock& block : playback.blocks) queueBlock(block);
  playback.start = Clock::now();
  waveOutRestart(playback.device);
  std::thread(feedDevice).detach();
}

bool audioDeviceOpen() { return playback.device != nullptr; }

float playbackSeconds() {
  std::size_t frames = 0;
  if (playback.device != nullptr) {
    const std::uint64_t played = devicePlayedFrames();
    std::lock_guard<std::mutex> lock(playback.clockLock);
    frames = playback.clock.songFramesPlayed(played);
  } else {
    frames = static_cast<std::size_t>(secondsSince(playback.start) * kSampleRate);
  }
  return framesToSeconds(std::min(frames, playback.totalFrames));
}

}  // namespace app
