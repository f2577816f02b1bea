// Audio out on Windows: IEEE-float stereo through wave-out, in a few queued blocks that a
// feeder thread refills from the stream as the device finishes them. The device's
// played position (waveOutGetPosition) is the clock, mapped through the blocks to the
// stream frames they carried, so the silence handed over while the stream waits is not
// counted as played.
#include <windows.h>
#include <mmsystem.h>
#include <mmreg.h>

#include <array>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio_out.h"
#include "platform/win32/block_clock.h"

namespace platform {
namespace {

constexpr std::size_t kBlockFrames = 4096;  // about 93 ms at 44,100 Hz
constexpr std::size_t kBlockCount = 4;
constexpr DWORD kFeederWakeMs = 20;

WAVEFORMATEX floatStereoFormat(int framesPerSecond) {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
  format.nChannels = 2;
  format.nSamplesPerSec = static_cast<DWORD>(framesPerSecond);
  format.wBitsPerSample = 32;
  format.nBlockAlign = format.nChannels * format.wBitsPerSample / 8;
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  return format;
}

struct QueuedBlock {
  std::vector<float> samples = std::vector<float>(2 * kBlockFrames);
  WAVEHDR header{};
  bool queued = false;
};

}  // namespace

struct AudioOut::Device {
  AudioFill fill;
  HWAVEOUT handle = nullptr;
  HANDLE blockDone = nullptr;
  std::array<QueuedBlock, kBlockCount> blocks;
  std::size_t handed = 0;  // stream frames given to the device so far
  std::mutex clockLock;    // the clock is written by the feeder, read by the caller
  BlockClock clock;
  std::atomic<bool> stopping{false};
  std::thread feeder;

  ~Device() {
    if (blockDone) CloseHandle(blockDone);
  }

  void queue(QueuedBlock& block) {
    if (block.queued) waveOutUnprepareHeader(handle, &block.header, sizeof block.header);
    const std::size_t streamFrames = fill(block.samples.data(), kBlockFrames);
    block.header = {};
    block.header.lpData = reinterpret_cast<LPSTR>(block.samples.data());
    block.header.dwBufferLength = static_cast<DWORD>(block.samples.size() * sizeof(float));
    waveOutPrepareHeader(handle, &block.header, sizeof block.header);
    {
      std::lock_guard<std::mutex> lock(clockLock);
      clock.onBlockQueued(kBlockFrames, handed, streamFrames);
    }
    handed += streamFrames;
    waveOutWrite(handle, &block.header, sizeof block.header);
    block.queued = true;
  }

  void feed() {
    while (!stopping.load()) {
      for (QueuedBlock& block : blocks) {
        // The device sets WHDR_DONE from its own thread once it has played the block.
        const DWORD flags = static_cast<const volatile DWORD&>(block.header.dwFlags);
        if ((flags & WHDR_DONE) != 0) queue(block);
      }
      WaitForSingleObject(blockDone, kFeederWakeMs);
    }
  }

  std::uint64_t devicePlayedFrames() {
    MMTIME position{};
    position.wType = TIME_SAMPLES;
    waveOutGetPosition(handle, &position, sizeof position);
    // A driver may answer in another unit than asked for.
    if (position.wType == TIME_BYTES) return position.u.cb / (2 * sizeof(float));
    return position.u.sample;
  }
};

AudioOut::AudioOut() = default;
AudioOut::~AudioOut() { stop(); }

bool AudioOut::start(int framesPerSecond, AudioFill fill, std::string& error) {
  stop();
  auto device = std::make_unique<Device>();
  device->fill = std::move(fill);
  device->blockDone = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  WAVEFORMATEX format = floatStereoFormat(framesPerSecond);
  const MMRESULT opened = waveOutOpen(&device->handle, WAVE_MAPPER, &format,
                                      reinterpret_cast<DWORD_PTR>(device->blockDone), 0, CALLBACK_EVENT);
  if (opened != MMSYSERR_NOERROR) {
    error = "no wave-out device could be opened (error " + std::to_string(opened) + ")";
    return false;
  }
  // The first blocks are queued before the device runs, so that it starts at frame 0.
  waveOutPause(device->handle);
  for (QueuedBlock& block : device->blocks) device->queue(block);
  waveOutRestart(device->handle);
  Device* running = device.get();
  device->feeder = std::thread([running] { running->feed(); });
  device_ = std::move(device);
  return true;
}

bool AudioOut::isOpen() const { return device_ != nullptr; }

std::size_t AudioOut::framesPlayed() {
  if (!device_) return 0;
  const std::uint64_t played = device_->devicePlayedFrames();
  std::lock_guard<std::mutex> lock(device_->clockLock);
  return device_->clock.songFramesPlayed(played);
}

void AudioOut::stop() {
  if (!device_) return;
  device_->stopping = true;
  SetEvent(device_->blockDone);
  device_->feeder.join();
  waveOutReset(device_->handle);
  for (QueuedBlock& block : device_->blocks)
    if (block.queued) waveOutUnprepareHeader(device_->handle, &block.header, sizeof block.header);
  waveOutClose(device_->handle);
  device_.reset();
}

}  // namespace platform
