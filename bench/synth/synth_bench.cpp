// synth-bench: renders the built-in song with the show's render loop and
// reports how much faster than real time it runs, then (with --profile)
// renders again with every node evaluation timed and reports the time spent
// in each node type, excluding the time of the nodes it pulled, and in each
// channel, including everything it pulled.
//
//   synth-bench [--seconds S] [--profile] [--no-bank]
#include <x86intrin.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string_view>

#include "content/builtin_song.h"
#include "engine/builtin_synth.h"
#include "synth/node.h"
#include "synth/node_types.h"
#include "synth/synth.h"
#include "synth/synth_state.h"

namespace synth {
namespace {

// Defaults give one plain render of the whole song with the wave bank loaded.
struct Options {
  double seconds = 0;  // 0: the whole song
  bool profile = false;
  bool loadBank = true;
};

// Each argument must match exactly. An unknown one, or --seconds given last without a value,
// prints the usage and exits with status 2. A value that atof cannot read becomes 0, which means
// the whole song.
Options parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--profile") {
      options.profile = true;
    } else if (arg == "--no-bank") {
      options.loadBank = false;
    } else if (arg == "--seconds" && i + 1 < argc) {
      options.seconds = std::atof(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: synth-bench [--seconds S] [--profile] [--no-bank]\n");
      std::exit(2);
    }
  }
  return options;
}

// Processor time of the calling thread only, as one double in seconds, so work done on other
// threads is not counted.
double threadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Label for the profile table. Each alias type prints under the same name as its main type, and
// the five voice-parameter types from kVoiceParamFirst are told apart. Any type not listed prints
// as "other".
constexpr const char* typeName(uint32_t type) {
  switch (type) {
    case kMultiply: case kMultiplyAlias: return "Multiply";
    case kChannelGate: return "ChannelGate";
    case kSum: case kSumAlias: return "Sum";
    case kInstrument: return "Instrument";
    case kVoiceOutput: return "VoiceOutput";
    case kEnvelope: return "Envelope";
    case kLfo: return "Lfo";
    case kOscillator: return "Oscillator";
    case kBiquad: return "Biquad";
    case kPan: return "Pan";
    case kDivide: return "Divide";
    case kAdd: return "Add";
    case kClip: return "Clip";
    case kCrossfade: return "Crossfade";
    case kStatusToUnit: return "StatusToUnit";
    case kController: return "Controller";
    case kSaturator: return "Saturator";
    case kDelay: return "Delay";
    case kFeedbackDelay: return "FeedbackDelay";
    case kDcBlocker: return "DcBlocker";
    case kRandomValue: return "RandomValue";
    case kReverb: return "Reverb";
    case kDynamics: return "Dynamics";
    case kSampler: return "Sampler";
    case kStateVariableFilter: return "StateVariableFilter";
    case kTapeStop: return "TapeStop";
    case kBankWave: return "BankWave";
    case kBowedString: return "BowedString";
    case kSampleWavetable: return "SampleWavetable";
    case kConstant: return "Constant";
    case kVoiceParamFirst: return "VoiceParam bent freq";
    case kVoiceParamFirst + 1: return "VoiceParam pitch";
    case kVoiceParamFirst + 2: return "VoiceParam velocity";
    case kVoiceParamFirst + 3: return "VoiceParam trigger";
    case kVoiceParamFirst + 4: return "VoiceParam gate";
    default: return "other";
  }
}

// Per node type: cycles spent in the type's own code, and calls.
std::array<uint64_t, kNodeTypeCount> selfCycles{};
std::array<uint64_t, kNodeTypeCount> callCounts{};
// Saved and restored around every timedEvaluate call, so nested evaluations of any depth each
// subtract only their own direct children.
uint64_t childCycles = 0;  // cycles of the nodes pulled by the node being timed
// Per channel: cycles of its gate's evaluation, everything it pulled included.
std::array<uint64_t, kChannelCount> channelCycles{};

// The channel whose gate sits at this patch word, or -1.
int gateChannel(const SynthNode& node) {
  // Only a ChannelGate at a word index divisible by 3 counts: word 3 gives channel 0 and word 6
  // gives channel 1, while word 0 (giving -1) or an index past kChannelCount gives -1.
  if (node.type != kChannelGate || node.wordIndex % 3 != 0) return -1;
  const int channel = int(node.wordIndex / 3) - 1;
  return channel >= 0 && channel < kChannelCount ? channel : -1;
}

void timedEvaluate(SynthNode& node) {
  // Keeps the caller's running child total and starts this node's at zero, so evaluations nested
  // inside this one add only into this node's count.
  const uint64_t outerChildren = childCycles;
  childCycles = 0;
  const uint64_t start = __rdtsc();
  kEvaluateOperations[node.type](node);
  const uint64_t elapsed = __rdtsc() - start;
  // Self cycles are elapsed minus what nested evaluations reported: 1000 cycles elapsed with 700
  // in children puts 300 on this node's type.
  selfCycles[node.type] += elapsed - childCycles;
  // A channel gets the full elapsed count, children included, so channel figures overlap the
  // per-type ones and need not add up with them.
  if (const int channel = gateChannel(node); channel >= 0) channelCycles[size_t(channel)] += elapsed;
  ++callCounts[node.type];
  // Reports this node's whole elapsed count upward as one more child of the caller, on top of the
  // caller's earlier children.
  childCycles = outerChildren + elapsed;
}

// Seconds of audio produced, against the wall-clock and thread processor time the render took.
struct RenderResult {
  double audioSeconds;
  double wallSeconds;
  double cpuSeconds;
};

// Sets the synth up through initSynth with the built-in song and patch and with `wrapper` around
// node evaluation (null for the plain render). It then renders enough steps to cover the requested
// frames and times only that render.
RenderResult renderBuiltinSong(const Options& options, void (*wrapper)(SynthNode&)) {
  const engine::SampleBankFile bank = options.loadBank ? engine::readSampleBank() : engine::SampleBankFile{};
  // A missing bank is reported but is not fatal; the render goes on with empty bank bytes.
  if (options.loadBank && bank.bytes.empty()) std::fprintf(stderr, "synth-bench: %s\n", bank.missing.c_str());
  synth::SynthSetup setup = engine::builtinSynthSetup(bank.bytes);
  setup.evaluateWrapper = wrapper;
  synth::initSynth(setup);
  const size_t songFrames = synth::songFrameCount();
  // --seconds is capped at the song's length: 10 s asks for 10 * kSampleRate frames unless the
  // song has fewer.
  const size_t frames =
      options.seconds > 0 ? std::min(songFrames, size_t(options.seconds * kSampleRate)) : songFrames;
  // Rendering goes in whole steps of samplesPerTick frames, at least 1 so that a zero cannot
  // divide by zero. The count rounds up: 1000 frames at 256 per step give 4 steps.
  const uint32_t stepFrames = std::max<uint32_t>(synthState.header.samplesPerTick, 1);
  const size_t steps = (frames + stepFrames - 1) / stepFrames;

  const auto wallStart = std::chrono::steady_clock::now();
  const double cpuStart = threadCpuSeconds();
  synth::renderSteps(steps);
  const double cpu = threadCpuSeconds() - cpuStart;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  // Audio seconds come from the frames actually rendered, which rounding up to whole steps can put
  // past the request.
  return {double(synth::renderedFrames()) / kSampleRate, wall, cpu};
}

void reportPeak() {
  float peak = 0;
  const float* buffer = synth::songBuffer();
  // The buffer holds interleaved stereo, two floats per rendered frame; the peak is the largest
  // absolute sample.
  for (size_t i = 0; i < 2 * synth::renderedFrames(); ++i) peak = std::max(peak, std::abs(buffer[i]));
  std::printf("peak level %.4f\n", peak);
}

// Cycles become seconds only as shares of the total self cycles times `cpuSeconds`, so no clock
// rate is needed.
void reportProfile(double cpuSeconds) {
  uint64_t totalCycles = 0;
  for (uint64_t cycles : selfCycles) totalCycles += cycles;
  std::array<uint32_t, kNodeTypeCount> order{};
  for (uint32_t i = 0; i < kNodeTypeCount; ++i) order[i] = i;
  // Largest self time first.
  std::sort(order.begin(), order.end(), [](uint32_t a, uint32_t b) { return selfCycles[a] > selfCycles[b]; });
  std::printf("\n%-22s %6s %12s %14s %10s\n", "node type", "share", "ns per call", "calls", "seconds");
  for (uint32_t type : order) {
    if (callCounts[type] == 0) continue;
    // A type with 30% of self cycles in 2 s of processor time gets 0.6 s; over 1,200,000 calls
    // that prints 500 ns per call.
    const double share = totalCycles > 0 ? double(selfCycles[type]) / double(totalCycles) : 0;
    const double seconds = share * cpuSeconds;
    std::printf("%-22s %5.1f%% %12.1f %14llu %10.3f\n", typeName(type), 100 * share,
                1e9 * seconds / double(callCounts[type]), static_cast<unsigned long long>(callCounts[type]),
                seconds);
  }
  std::printf("(self time per type; the timing itself adds overhead to every call)\n");

  std::printf("\n%-8s %6s %10s\n", "channel", "share", "seconds");
  for (int channel = 0; channel < kChannelCount; ++channel) {
    const uint64_t cycles = channelCycles[size_t(channel)];
    if (cycles == 0) continue;
    // Shares use the same denominator, the sum of self cycles over all types, so a channel's
    // inclusive cycles are measured against the whole render.
    const double share = totalCycles > 0 ? double(cycles) / double(totalCycles) : 0;
    std::printf("%-8d %5.1f%% %10.3f\n", channel, 100 * share, share * cpuSeconds);
  }
  std::printf("(each channel's gate with everything it pulls, voices and effects)\n");
}

}  // namespace
}  // namespace synth

// The plain render runs first, so its real-time factor carries no timing overhead; with --profile
// the same span is set up and rendered again with timedEvaluate.
int main(int argc, char** argv) {
  using namespace synth;
  const Options options = parseOptions(argc, argv);
  const RenderResult plain = renderBuiltinSong(options, nullptr);
  std::printf("rendered %.2f s of audio in %.2f s CPU (%.2f s wall)\n", plain.audioSeconds, plain.cpuSeconds,
              plain.wallSeconds);
  // Each factor is audio seconds over time taken: 120 s of audio in 8 s of processor time prints
  // 15.0x.
  std::printf("real-time factor %.1fx on CPU time, %.1fx on wall time\n", plain.audioSeconds / plain.cpuSeconds,
              plain.audioSeconds / plain.wallSeconds);
  reportPeak();

  if (options.profile) {
    // The profile counters are filled only during this render, since the plain render runs with no
    // wrapper.
    const RenderResult timed = renderBuiltinSong(options, timedEvaluate);
    std::printf("\nprofiled render: %.2f s CPU (walking the graph: timing every call needs the calls)\n",
                timed.cpuSeconds);
    reportProfile(timed.cpuSeconds);
  }
  // resetSynth runs once, after both renders.
  synth::resetSynth();
  return 0;
}
