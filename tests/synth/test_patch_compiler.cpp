// The patch compiler: fixed positions, constant pooling, parameter words and
// the file:line messages for what the patch format forbids.
#include <gtest/gtest.h>

#include <bit>
#include <string>

#include "content/builtin_song.h"
#include "patch_compiler.h"
#include "synth/synth_state.h"

namespace synth {

namespace {

// A complete minimal patch: 16 channels with one Instrument each. `extra`
// is appended verbatim; `voice` is the shared template all instruments play.
std::string minimalPatch(const std::string& extra = {}, const std::string& voice = {}) {
  // The root scales the mix by 0.5, and the mix sums all 16 channel gates, built as "Sum(gate0,
  // gate1, …, gate15)".
  std::string text = "shared root = Multiply(mix, 0.5)\nshared mix = Sum(";
  // Only channel 0 is written without a leading comma, so the argument list never starts or ends
  // with one.
  for (int c = 0; c < 16; ++c) text += (c ? ", gate" : "gate") + std::to_string(c);
  text += ")\n";
  // Each channel adds exactly three lines (gate, list, instrument), which is the 16 * 3 counted in
  // firstExtraLine below.
  for (int c = 0; c < 16; ++c) {
    std::string n = std::to_string(c);
    text += "shared gate" + n + " = ChannelGate(instruments" + n + ", 1)\n";
    text += "shared instruments" + n + " = Sum(inst" + n + ")\n";
    text += "shared inst" + n + " = Instrument(tone, 0, 0, 0) {keys=C2..C4, voices=16}\n";
  }
  // The default template is two lines long, matching the "+ 2" in firstExtraLine; a custom voice
  // with another line count would shift the error lines of appended text.
  text += voice.empty()
              ? "voice tone = VoiceOutput(Oscillator(0, 0, 0.5, 0, 0, 0.25) {saw, keytrack}, env, "
                "StatusToUnit(env))\nvoice env = Envelope(0, 0.2, 0.5, 0.3, 1)\n"
              : voice;
  // `extra` goes last, so its first line number depends only on the lines above it.
  return text + extra;
}

// The file name given here is the prefix that the error messages are checked against, as in
// "p.txt:53: error: ".
patchc::CompileResult compile(const std::string& text) { return patchc::compilePatch(text, "p.txt"); }

// A constant slot is two 16-bit words, low half first; the 32 bits are reinterpreted as an IEEE
// float, so 0.5f is read back from words 0x0000, 0x3F00.
float constantAt(const std::vector<uint16_t>& words, uint32_t index) {
  return std::bit_cast<float>(static_cast<uint32_t>(words[index] | words[index + 1] << 16));
}

TEST(PatchCompiler, FixedPositions) {
  auto r = compile(minimalPatch());
  ASSERT_TRUE(r.ok) << (r.errors.empty() ? "" : r.errors[0]);
  const auto& w = r.patch.words;
  // Word kRootWord must hold the root's header: a two-input Multiply.
  EXPECT_EQ(w[kRootWord], nodeHeader(kMultiply, 2, true));
  for (int c = 0; c < kChannelCount; ++c) {
    EXPECT_EQ(w[gateWord(c)], nodeHeader(kChannelGate, 2, true)) << "gate of channel " << c;
  }
  // Instrument lists from word 51, one Sum of one input each, channel 0 first.
  uint32_t at = kFirstInstrumentListWord;
  for (int c = 0; c < kChannelCount; ++c) {
    EXPECT_EQ(w[at], nodeHeader(kSum, 1, true)) << "instrument list of channel " << c;
    // An input word holds the absolute word index of the node it reads, here the Instrument's
    // header.
    const uint16_t instrument = w[at + 1];
    EXPECT_EQ(headerType(w[instrument]), kInstrument);
    // Instrument parameter: keys C2 (36) to C4 (60), voice limit 16 (code 2).
    const uint32_t params = w[instrument + 5] | static_cast<uint32_t>(w[instrument + 6]) << 16;
    EXPECT_EQ(params, instrumentParams(36, 60, 2));
    at += 2;
  }
  // The gate's signal input is the channel's instrument list.
  EXPECT_EQ(w[gateWord(0) + 1], kFirstInstrumentListWord);
  // With no sample records given, the word list ends with the single end-of-samples word.
  EXPECT_EQ(w.back(), kSampleListEnd);
  // endOfConstants is the index of that end word, where sample records would be appended instead.
  EXPECT_EQ(r.patch.endOfConstants + 1, w.size());
}

TEST(PatchCompiler, ConstantsArePooledMonoThenStereo) {
  // The stereo pair [0.25, 0.75] appears in both the Oscillator and the Envelope, so pooling must
  // store it once and reference it twice.
  auto r = compile(minimalPatch("", "voice tone = VoiceOutput(Oscillator(0, [0.25, 0.75], 0.5, 0, 0, 0.5), env, "
                                    "StatusToUnit(env))\n"
                                    "voice env = Envelope(0, 0.5, [0.25, 0.75], [0.5, 0.5], 1)\n"));
  ASSERT_TRUE(r.ok) << (r.errors.empty() ? "" : r.errors[0]);
  const auto& p = r.patch;
  // Mono: 0, 0.5, 1 (and the [0.5, 0.5] pair becomes mono 0.5); stereo: one pair, used twice.
  EXPECT_EQ(p.firstStereoConstantWord - p.firstConstantWord, 2u * 3);
  // A stereo constant takes 4 words (two floats), so one pooled pair spans 4.
  EXPECT_EQ(p.endOfConstants - p.firstStereoConstantWord, 4u);
  EXPECT_EQ(constantAt(p.words, p.firstConstantWord), 0.0f);
  EXPECT_EQ(constantAt(p.words, p.firstConstantWord + 2), 0.5f);
  EXPECT_EQ(constantAt(p.words, p.firstConstantWord + 4), 1.0f);
  EXPECT_EQ(constantAt(p.words, p.firstStereoConstantWord), 0.25f);
  EXPECT_EQ(constantAt(p.words, p.firstStereoConstantWord + 2), 0.75f);
  // Every input word names a node header or a constant slot.
  int stereoUses = 0;
  // This walks the node region header by header, up to the first constant. It relies on nodes
  // being packed back to back.
  for (uint32_t w = 0; w < p.firstConstantWord;) {
    const uint16_t header = p.words[w];
    const int k = int(headerInputCount(header));
    for (int j = 0; j < k; ++j) {
      const uint16_t in = p.words[w + 1 + j];
      // The stereo pool lies above the mono pool, so it is tested first.
      if (in >= p.firstStereoConstantWord) {
        // An input into the stereo pool must land at the start of a 4-word pair, never in the
        // middle of one.
        EXPECT_EQ((in - p.firstStereoConstantWord) % 4, 0);
        ++stereoUses;
      } else if (in >= p.firstConstantWord) {
        EXPECT_EQ((in - p.firstConstantWord) % 2, 0);
      }
    }
    // Finds the type's table entry, which supplies the parameter word count needed to step to the
    // next header.
    const auto* info = [&]() -> const patchc::NodeTypeInfo* {
      for (const auto& t : patchc::nodeTypes())
        if (t.type == headerType(header)) return &t;
      return nullptr;
    }();
    // An unknown type leaves no way to step on, so the walk stops here.
    ASSERT_NE(info, nullptr) << "word " << w;
    // For example, a two-input node with one parameter word occupies 1 + 2 + 1 = 4 words.
    w += 1 + k + info->paramWords;
  }
  // Both uses of the [0.25, 0.75] pair point at the same slot.
  EXPECT_EQ(stereoUses, 2);
}

TEST(PatchCompiler, ParameterWords) {
  struct Case {
    std::string node;
    uint32_t expected;
  };
  // Counts are encoded, not stored as written: unison=4 becomes 3, sections=2 becomes 1 and
  // stages=4 becomes 2 in the cascade field.
  const Case cases[] = {
      {"Oscillator(0, 0, 0.5, 0, 0, 1) {pulse, unison=4, keytrack, randomphase}",
       kPulse | 3 << kUnisonShift | kOscillatorKeyTrack | kOscillatorRandomPhase},
      {"Lfo(0.5, 0, 0.5, 1) {triangle, bipolar, sync}", kTriangle | kLfoBipolar | kLfoTempoSync},
      {"Biquad(tone, 0.5, 0, 0.75) {highshelf, keytrack, sections=2}", kHighShelf | kCutoffKeyTracked | 1 << kCascadeShift},
      {"StateVariableFilter(tone, 0.5, 0) {low, high, stages=4}", kAddLow | kAddHigh | 2 << kCascadeShift},
      {"Envelope(0, 0.1, 0, 0.1, 0.75) {exp, levelgain}", kEnvelopeExponential | kEnvelopeGainInLevelScale},
      {"FeedbackDelay(tone, 0.4, 0.5, 0.2, 0.3) {beats, pingpong}", kDelayInBeats | kPingPong},
      {"Delay(tone, 0.5) {x2s}", kDelayIn2Seconds},
      {"Controller(1) {channel=3, controller=50}", controllerEntry(3, 50)},
      {"Sampler(0, 0, 0, 0, 0, 0, 0) {sample=3}", 3 << kSampleIdShift},
      {"SampleWavetable(0, 0, 0, 0, 0) {sample=2, fixedstride}", 2 << kSampleIdShift | kFixedStride},
      {"BankWave() {wave=220}", 220},
      {"Saturator(tone, 0.5, 0.75) {soft}", 0},
      {"TapeStop(tone, 0, 0, 0.3, 0.3, 0) {mode=0}", 0},
  };
  for (const Case& c : cases) {
    // The probe is a voice node read by the template, so each case compiles as a complete patch.
    auto r = compile(minimalPatch("", "voice tone = VoiceOutput(probe, env, StatusToUnit(env))\n"
                                      "voice env = Envelope(0, 0.2, 0.5, 0.3, 1)\nvoice probe = " +
                                          c.node + "\n"));
    ASSERT_TRUE(r.ok) << c.node << ": " << (r.errors.empty() ? "" : r.errors[0]);
    // The template's first input is the probe; find it through VoiceOutput.
    const auto& w = r.patch.words;
    // The instrument lists start at word 51, so word 52 is the single input of channel 0's list,
    // which is the Instrument.
    const uint16_t instrument = w[52];
    const uint16_t voiceOutput = w[instrument + 1];
    const uint16_t probe = w[voiceOutput + 1];
    // The parameter follows the header and the k input words. Only its low word is compared, so
    // bits above 16 are not checked.
    const int k = int(headerInputCount(w[probe]));
    EXPECT_EQ(w[probe + 1 + k], c.expected & 0xFFFF) << c.node;
  }
}

TEST(PatchCompiler, RejectsWhatTheFormatForbids) {
  struct Case {
    std::string extra;   // appended to a valid patch, starting at its last line + 1
    std::string voice;   // replaces the template when not empty
    int lineOffset;      // line of the error relative to the first appended line
    std::string message;
  };
  // Sixteen inputs plus ", 17" gives 17, one past the limit.
  const std::string sixteen = "1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16";
  const Case cases[] = {
      {"shared big = Sum(" + sixteen + ", 17)\n", "", 0, "at most 16"},
      {"shared x = Add(1)\n", "", 0, "takes 2 inputs, not 1"},
      {"shared x = Add(1, nowhere)\n", "", 0, "unknown name 'nowhere'"},
      {"shared x = Wobble(1)\n", "", 0, "unknown node type 'Wobble'"},
      {"shared x = Add(1, env)\n", "", 0, "takes voice node 'env'"},
      {"shared x = Add(1, 2)\n\nshared x = Add(3, 4)\n", "", 2, "defined twice"},
      {"shared x = Oscillator(0, 0, 0, 0, 0, 1) {wobbly}\n", "", 0, "unknown parameter 'wobbly'"},
      {"shared x = Oscillator(0, 0, 0, 0, 0, 1) {unison=9}\n", "", 0, "'unison' needs a whole number from 1 to 8"},
      {"shared x = Biquad(1, 0, 0, 0) {sections=3}\n", "", 0, "must be 1 or an even number"},
      {"shared x = Add(1, 2) {saw}\n", "", 0, "takes no parameters"},
      {"shared x = Instrument(tone, 0, 0, 0) {keys=C4..C2}\n", "", 0, "key range is empty"},
      {"shared x = Instrument(tone, 0, 0, 0) {keys=0..127, voices=12}\n", "", 0, "voices must be 64, 32, 16 or 8"},
      {"shared x = Instrument(1, 0, 0, 0) {keys=0..127}\n", "", 0, "needs a voice node as its template"},
      {"shared x = Add(1, 2\n", "", 1, "expected ')'"},
  };
  const int firstExtraLine = 1 + 2 + 16 * 3 + 2;  // root, mix, channels, template
  for (const Case& c : cases) {
    auto r = compile(minimalPatch(c.extra, c.voice));
    ASSERT_FALSE(r.ok) << c.extra;
    ASSERT_FALSE(r.errors.empty());
    const std::string where = "p.txt:" + std::to_string(firstExtraLine + c.lineOffset) + ": error: ";
    // rfind(where, 0) == 0 is a starts-with test: the first error must begin with the file, the
    // line and "error: ".
    EXPECT_EQ(r.errors[0].rfind(where, 0), 0u) << r.errors[0] << " (expected " << where << ")";
    // The message text only has to appear somewhere in the error.
    EXPECT_NE(r.errors[0].find(c.message), std::string::npos) << r.errors[0];
  }
}

TEST(PatchCompiler, RejectsBrokenFixedPositions) {
  struct Case {
    std::string from, to, message;
  };
  const Case cases[] = {
      {"shared root = Multiply(mix, 0.5)", "shared root = Sum(mix, 0.5, 1)", "must have 2 inputs"},
      {"shared gate5 = ChannelGate(instruments5, 1)", "shared gate5 = Multiply(instruments5, 1)",
       "'gate5' must be a ChannelGate"},
      {"shared instruments2 = Sum(inst2)", "shared instruments2 = Sum(inst2, 1)", "must be an Instrument"},
      {"shared gate0 = ChannelGate(instruments0, 1)", "voice gate0 = ChannelGate(instruments0, 1)", "must be shared"},
  };
  for (const Case& c : cases) {
    std::string text = minimalPatch();
    // Each `from` line must appear verbatim in minimalPatch, or find returns npos.
    text.replace(text.find(c.from), c.from.size(), c.to);
    auto r = compile(text);
    ASSERT_FALSE(r.ok) << c.to;
    bool found = false;
    // The expected message may be in any reported error, not only the first.
    for (const auto& e : r.errors) found |= e.find(c.message) != std::string::npos;
    EXPECT_TRUE(found) << c.to << " -> " << (r.errors.empty() ? "no error" : r.errors[0]);
  }
}

TEST(PatchCompiler, AppendsSampleRecordsAndChecksTheirIds) {
  // One record: id 3, 44,100 Hz, 8,957 bytes/s, 3 data bytes (padded), then the end word.
  const std::vector<uint16_t> records = {3, 44100 & 0xFFFF, 44100 >> 16, 8957, 0, 3, 0, 0x0201, 0x0003, 0xDEAD};
  const std::string voice =
      "voice tone = VoiceOutput(Sampler(0, 0, 0, 0, 0, 0, 0) {sample=3}, env, StatusToUnit(env))\n"
      "voice env = Envelope(0, 0.2, 0.5, 0.3, 1)\n";
  // The records are passed as the third argument and appended after the constants.
  auto r = patchc::compilePatch(minimalPatch("", voice), "p.txt", records);
  ASSERT_TRUE(r.ok) << (r.errors.empty() ? "" : r.errors[0]);
  const auto& w = r.patch.words;
  // The records bring their own end word, which replaces the compiler's single end word
  // (endOfConstants + 1 words without records).
  ASSERT_EQ(w.size(), r.patch.endOfConstants + records.size());
  EXPECT_TRUE(std::equal(records.begin(), records.end(), w.begin() + r.patch.endOfConstants));

  std::string missing = voice;
  // "sample=3" is 8 characters, so the replacement swaps only the id.
  missing.replace(missing.find("sample=3"), 8, "sample=7");
  auto bad = patchc::compilePatch(minimalPatch("", missing), "p.txt", records);
  ASSERT_FALSE(bad.ok);
  // No record carries id 7, so a reference to it fails the compile.
  EXPECT_NE(bad.errors[0].find("embedded sample 7"), std::string::npos) << bad.errors[0];
}

TEST(PatchCompiler, BuiltInPatchKeepsTheFixedPositions) {
  ASSERT_GT(kPatchWordCount, 100u);
  EXPECT_TRUE(headerIsShared(kPatchData[kRootWord]));
  for (int c = 0; c < kChannelCount; ++c) EXPECT_EQ(headerType(kPatchData[gateWord(c)]), kChannelGate) << "channel " << c;
  // Unlike the test patch, a channel here may list several instruments, so `at` steps by 1 + k.
  uint32_t at = kFirstInstrumentListWord;
  for (int c = 0; c < kChannelCount; ++c) {
    ASSERT_EQ(headerType(kPatchData[at]), kSum) << "channel " << c;
    const int k = int(headerInputCount(kPatchData[at]));
    for (int j = 0; j < k; ++j) EXPECT_EQ(headerType(kPatchData[kPatchData[at + 1 + j]]), kInstrument);
    at += 1 + k;
  }
  // Written as < x + 1, this is first <= stereo start: an empty mono pool is allowed.
  EXPECT_LT(kPatchFirstConstantWord, kPatchFirstStereoConstantWord + 1);
  EXPECT_LE(kPatchFirstStereoConstantWord, kPatchEndOfConstants);
  // The built-in data must still end with the end-of-samples word.
  EXPECT_EQ(kPatchData[kPatchWordCount - 1], kSampleListEnd);
}

}  // namespace

}  // namespace synth
