/*
 * Turns a node's flags into its params word. buildParameters makes one ParameterWords per node.
 * Its build walks the flags, handles a bare number directly, and hands every other flag through
 * kTypeFlags to the member for the node's type. A member returns false only when the flag is not
 * its own, and build reports that as unknown. Value errors are reported inside the member, which
 * still returns true, so each flag gets one message. Fields are only ever OR-ed in, so repeating a
 * flag combines bits rather than replacing them.
 */
#include "parameters.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "tools/common/note_name.h"

namespace patchc {

namespace {

using toolcommon::noteNumber;

using NamedBits = std::map<std::string, uint32_t, std::less<>>;

// Shared by Lfo and Oscillator, so both take the same waveform names.
const NamedBits kWaveforms = {
    {"sine", synth::kSineBurst},  {"saw", synth::kSawtooth},        {"pulse", synth::kPulse},
    {"triangle", synth::kTriangle}, {"dpulse", synth::kDoublePulse}, {"harmonics", synth::kRandomHarmonic}};
const NamedBits kBiquadKinds = {
    {"lowpass", synth::kLowPass}, {"highpass", synth::kHighPass}, {"bandpass", synth::kBandPass},
    {"notch", synth::kNotch},     {"lowshelf", synth::kLowShelf}, {"highshelf", synth::kHighShelf}};
const NamedBits kFilterOutputs = {
    {"low", synth::kAddLow}, {"high", synth::kAddHigh}, {"band", synth::kAddBand}, {"minushigh", synth::kSubtractHigh}};
const NamedBits kDelayModes = {
    {"beats", synth::kDelayInBeats},    {"x1640", synth::kDelayIn1640Samples}, {"x128ms", synth::kDelayIn128Ms},
    {"x2s", synth::kDelayIn2Seconds}, {"samples", synth::kDelayInSamples}};
// The voice count of an Instrument and its code in the parameter word.
const std::map<int, uint32_t> kVoiceCodes = {{64, 0}, {32, 1}, {16, 2}, {8, 3}};

class ParameterWords {
 public:
  ParameterWords(Node& node, Diagnostics& diagnostics) : node_(node), diagnostics_(diagnostics) {}

  void build();

  // One flag of one node type; false when the type does not take the flag.
  bool instrumentFlag(const Flag& f);
  bool envelopeFlag(const Flag& f);
  bool lfoFlag(const Flag& f);
  bool oscillatorFlag(const Flag& f);
  bool biquadFlag(const Flag& f);
  bool stateVariableFilterFlag(const Flag& f);
  bool controllerFlag(const Flag& f);
  bool saturatorFlag(const Flag& f);
  bool delayFlag(const Flag& f);
  bool feedbackDelayFlag(const Flag& f);
  bool tapeStopFlag(const Flag& f);
  bool bankWaveFlag(const Flag& f);
  bool samplerFlag(const Flag& f);
  bool sampleWavetableFlag(const Flag& f);

 private:
  void error(const Flag& f, const std::string& message) { diagnostics_.error(f.line, message); }
  bool apply(std::string_view type, const Flag& f);

  // ---- value checks shared by the types

  bool wholeValue(const Flag& f, double lo, double hi) {
    // Rejects a flag with no value, with an identifier value, with a fraction, or outside lo..hi.
    // For example, sections=3.5 fails the floor test.
    if (!f.hasValue || f.isIdentValue || f.value != std::floor(f.value) || f.value < lo || f.value > hi) {
      std::ostringstream s;
      // The bounds are printed as integers, so the 0xFFFFFFFF bound of "param" shows as a whole
      // number and not in float notation.
      s << "'" << f.name << "' needs a whole number from " << static_cast<uint64_t>(lo) << " to "
        << static_cast<uint64_t>(hi);
      error(f, s.str());
      return false;
    }
    return true;
  }
  bool noFlagValue(const Flag& f) {
    if (f.hasValue) error(f, "'" + f.name + "' takes no value");
    // A flag given a value sets nothing, but callers still count it as this type's flag.
    return !f.hasValue;
  }
  // A flag without a value that sets bits; given a value it is still this type's flag,
  // so the one error says what is wrong with it.
  bool setBits(const Flag& f, uint32_t bits) {
    if (noFlagValue(f)) node_.params |= bits;
    return true;
  }
  bool named(const NamedBits& table, const Flag& f) {
    auto it = table.find(f.name);
    // False only when the name is not in the table. A known name that wrongly carries a value is
    // reported by setBits and still counts as taken.
    return it != table.end() && setBits(f, it->second);
  }
  // Section or stage count: 1, or an even count 2n stored as n.
  void countField(const Flag& f, int maxCount) {
    if (!wholeValue(f, 1, maxCount)) return;
    const int count = static_cast<int>(f.value);
    // Example: sections=4 stores 2 at kCascadeShift, sections=1 stores 0, and sections=3 is
    // rejected.
    if (count > 1 && count % 2 != 0) {
      error(f, "'" + f.name + "' must be 1 or an even number");
      return;
    }
    node_.params |= static_cast<uint32_t>(count / 2) << synth::kCascadeShift;
  }
  bool cutoffMode(const Flag& f) {
    if (f.name == "squared") return setBits(f, synth::kCutoffSquared);
    if (f.name == "keytrack") return setBits(f, synth::kCutoffKeyTracked);
    return false;
  }
  // "name=N" storing N, a whole number up to hi, in the low bits.
  bool lowField(const Flag& f, const char* name, double hi) {
    if (f.name != name) return false;
    // The value is OR-ed in unshifted, so it lands in the low bits.
    if (wholeValue(f, 0, hi)) node_.params |= static_cast<uint32_t>(f.value);
    return true;
  }
  bool sampleSource(const Flag& f) {
    if (f.name == "sample") {
      // The id is stored at kSampleIdShift, where checkSampleIds reads it back.
      if (wholeValue(f, 0, synth::kEmbeddedSampleSlots - 1))
        node_.params |= static_cast<uint32_t>(f.value) << synth::kSampleIdShift;
      return true;
    }
    if (f.name == "frominput") {
      if (noFlagValue(f)) node_.params |= synth::kSourceFromInput;
      return true;
    }
    return false;
  }
  std::optional<int> keyValue(const Flag& f, const std::string& text, double number, bool isText) {
    if (isText) {
      auto n = noteNumber(text);
      // Note names go through noteNumber and must still come out between 0 and 127.
      if (!n || *n < 0 || *n > 127) {
        error(f, "'" + text + "' is not a note name");
        return std::nullopt;
      }
      return n;
    }
    // A numeric key must be a whole number from 0 to 127.
    if (number < 0 || number > 127 || number != std::floor(number)) {
      error(f, "key numbers go from 0 to 127");
      return std::nullopt;
    }
    return static_cast<int>(number);
  }
  void keyRange(const Flag& f);
  void voiceCount(const Flag& f);

  Node& node_;
  Diagnostics& diagnostics_;
  // Set as soon as keys appears, even when malformed, so a broken keys= gives its own error and
  // not also the "needs keys" one.
  bool sawKeys_ = false;
  // Set by channel= alone, even with a bad value. controller= by itself does not satisfy the
  // Controller requirement.
  bool sawController_ = false;
};

// The node types that take flags, and the member that reads each flag.
struct TypeFlags {
  std::string_view type;
  bool (ParameterWords::*apply)(const Flag&);
};
constexpr TypeFlags kTypeFlags[] = {
    {"Instrument", &ParameterWords::instrumentFlag},
    {"Envelope", &ParameterWords::envelopeFlag},
    {"Lfo", &ParameterWords::lfoFlag},
    {"Oscillator", &ParameterWords::oscillatorFlag},
    {"Biquad", &ParameterWords::biquadFlag},
    {"StateVariableFilter", &ParameterWords::stateVariableFilterFlag},
    {"Controller", &ParameterWords::controllerFlag},
    {"Saturator", &ParameterWords::saturatorFlag},
    {"Delay", &ParameterWords::delayFlag},
    {"FeedbackDelay", &ParameterWords::feedbackDelayFlag},
    {"TapeStop", &ParameterWords::tapeStopFlag},
    {"BankWave", &ParameterWords::bankWaveFlag},
    {"Sampler", &ParameterWords::samplerFlag},
    {"SampleWavetable", &ParameterWords::sampleWavetableFlag},
};

void ParameterWords::build() {
  const std::string_view type = node_.type->name;
  for (const Flag& f : node_.flags) {
    // Returns on the first flag, so a type without parameter words reports one error however many
    // flags it has. An empty flag list reports nothing.
    if (node_.type->paramWords == 0) {
      error(f, "'" + std::string(type) + "' takes no parameters");
      return;
    }
    if (f.name == "param") {
      // A bare number is handled before the type dispatch, so every type with parameter words
      // accepts a raw 32-bit value OR-ed into params.
      if (!wholeValue(f, 0, 0xFFFFFFFFu)) continue;
      node_.params |= static_cast<uint32_t>(f.value);
      continue;
    }
    if (!apply(type, f)) error(f, "unknown parameter '" + f.name + "' for " + std::string(type));
  }
  // Checked after all flags, so the required flag may appear anywhere in the list.
  if (type == "Instrument" && !sawKeys_) diagnostics_.error(node_.line, "an Instrument needs keys=LOW..HIGH");
  if (type == "Controller" && !sawController_)
    diagnostics_.error(node_.line, "a Controller needs channel=N and controller=N");
}

bool ParameterWords::apply(std::string_view type, const Flag& f) {
  for (const TypeFlags& entry : kTypeFlags)
    if (entry.type == type) return (this->*entry.apply)(f);
  return false;
}

// ---- one function per node type

// keys=LOW..HIGH with note names or numbers on either side.
void ParameterWords::keyRange(const Flag& f) {
  sawKeys_ = true;
  if (!f.isRange) {
    error(f, "keys needs a range LOW..HIGH");
    return;
  }
  std::string lowText = f.valueText, highText;
  bool lowIsText = f.isIdentValue, highIsText = false;
  // The parser writes an identifier high end into valueText as "..HIGH", and a numeric high end
  // into value2. For example, keys=36..C5 arrives as valueText "..C5" with value 36, so lowText is
  // empty and the low end is read as a number.
  if (auto dots = f.valueText.find(".."); dots != std::string::npos) {
    lowText = f.valueText.substr(0, dots);
    highText = f.valueText.substr(dots + 2);
    highIsText = true;
    if (lowText.empty()) lowIsText = false;
  }
  // An identifier low end with a numeric high end, such as C2..60, has no ".." in valueText, so
  // low is read as text and high from value2.
  auto lo = keyValue(f, lowText, f.value, lowIsText && !lowText.empty());
  auto hi = keyValue(f, highText, f.value2, highIsText);
  if (lo && hi) {
    if (*lo > *hi) error(f, "the key range is empty (lowest above highest)");
    // Both ends go in through instrumentParams with voice code 0, leaving the voice field to the
    // voices flag.
    node_.params |= synth::instrumentParams(static_cast<uint32_t>(*lo), static_cast<uint32_t>(*hi), 0);
  }
}

void ParameterWords::voiceCount(const Flag& f) {
  // An identifier value, or no value at all, skips the lookup. A number is truncated to int before
  // the lookup.
  auto it = f.hasValue && !f.isIdentValue ? kVoiceCodes.find(static_cast<int>(f.value)) : kVoiceCodes.end();
  // The floor test catches a value such as 64.5, which truncation alone would have matched to 64.
  if (it == kVoiceCodes.end() || f.value != std::floor(f.value)) error(f, "voices must be 64, 32, 16 or 8");
  else node_.params |= synth::instrumentParams(0, 0, it->second);
}

bool ParameterWords::instrumentFlag(const Flag& f) {
  if (f.name == "keys") {
    keyRange(f);
    return true;
  }
  if (f.name == "voices") {
    voiceCount(f);
    return true;
  }
  return false;
}

bool ParameterWords::envelopeFlag(const Flag& f) {
  if (f.name == "exp") return setBits(f, synth::kEnvelopeExponential);
  if (f.name == "levelgain") return setBits(f, synth::kEnvelopeGainInLevelScale);
  return false;
}

bool ParameterWords::lfoFlag(const Flag& f) {
  if (named(kWaveforms, f)) return true;
  if (f.name == "negative") return setBits(f, synth::kLfoNegative);
  if (f.name == "bipolar") return setBits(f, synth::kLfoBipolar);
  if (f.name == "sync") return setBits(f, synth::kLfoTempoSync);
  return false;
}

bool ParameterWords::oscillatorFlag(const Flag& f) {
  if (named(kWaveforms, f)) return true;
  if (f.name == "unison") {
    // unison=N stores N-1, so the allowed range 1..kUnisonMask+1 fits the field. For example,
    // unison=1 stores 0.
    if (wholeValue(f, 1, synth::kUnisonMask + 1))
      node_.params |= static_cast<uint32_t>(f.value - 1) << synth::kUnisonShift;
    return true;
  }
  if (f.name == "keytrack") return setBits(f, synth::kOscillatorKeyTrack);
  if (f.name == "randomphase") return setBits(f, synth::kOscillatorRandomPhase);
  return false;
}

bool ParameterWords::biquadFlag(const Flag& f) {
  // Kind names are tried first, then the cutoff modes, then sections.
  if (named(kBiquadKinds, f) || cutoffMode(f)) return true;
  if (f.name != "sections") return false;
  countField(f, 12);
  return true;
}

bool ParameterWords::stateVariableFilterFlag(const Flag& f) {
  if (named(kFilterOutputs, f) || cutoffMode(f)) return true;
  if (f.name != "stages") return false;
  countField(f, 8);
  return true;
}

bool ParameterWords::controllerFlag(const Flag& f) {
  if (f.name == "channel") {
    if (wholeValue(f, 0, synth::kChannelCount - 1))
      node_.params |= synth::controllerEntry(static_cast<uint32_t>(f.value), 0);
    sawController_ = true;
    return true;
  }
  return lowField(f, "controller", synth::kControllersPerChannel - 1);
}

// "soft" is the saturator's only curve, so the flag sets no bit.
bool ParameterWords::saturatorFlag(const Flag& f) { return f.name == "soft" && setBits(f, 0); }

bool ParameterWords::delayFlag(const Flag& f) { return named(kDelayModes, f); }

bool ParameterWords::feedbackDelayFlag(const Flag& f) {
  if (named(kDelayModes, f)) return true;
  return f.name == "pingpong" && setBits(f, synth::kPingPong);
}

// Any whole number up to 0xFFFF is taken as the mode, unchecked beyond that range.
bool ParameterWords::tapeStopFlag(const Flag& f) { return lowField(f, "mode", 0xFFFF); }

bool ParameterWords::bankWaveFlag(const Flag& f) { return lowField(f, "wave", synth::kBankWaveSlots - 1); }

bool ParameterWords::samplerFlag(const Flag& f) { return sampleSource(f); }

bool ParameterWords::sampleWavetableFlag(const Flag& f) {
  if (sampleSource(f)) return true;
  return f.name == "fixedstride" && setBits(f, synth::kFixedStride);
}

}  // namespace

// A new ParameterWords per node, so the sawKeys_ and sawController_ marks start fresh for each
// node.
void buildParameters(Node& node, Diagnostics& diagnostics) { ParameterWords(node, diagnostics).build(); }

}  // namespace patchc
