/*
 * Reads the General MIDI wave bank from the first readable place, or else builds a line naming
 * every place tried. Also fills a synth setup with the built-in song, patch and constant
 * boundaries plus the bank's bytes.
 */
#include "engine/builtin_synth.h"

#include "content/builtin_song.h"
#include "platform/data_files.h"
#include "synth/sample_bank.h"

namespace engine {

SampleBankFile readSampleBankFrom(const std::vector<std::string>& places) {
  platform::DataFile file = platform::readFirstFile(places, synth::kBankReadLimit);
  // When the bank is found, the message stays empty.
  if (!file.bytes.empty()) return {std::move(file.bytes), {}};
  std::string missing =
      "no General MIDI wave bank (gm.dls) found, so the instruments that play its waves stay silent "
      "(make one with roadshow-gmdls); looked in:";
  // The places are appended in search order, each after a space.
  for (const std::string& place : places) missing += " " + place;
  return {{}, missing};
}

SampleBankFile readSampleBank() { return readSampleBankFrom(platform::sampleBankPlaces()); }

synth::SynthSetup builtinSynthSetup(std::span<const std::uint8_t> bankFile) {
  synth::SynthSetup setup;
  setup.songData = {kSongData, kSongDataSize};
  setup.patch = {kPatchData, kPatchWordCount};
  setup.firstConstantWord = kPatchFirstConstantWord;
  setup.firstStereoConstantWord = kPatchFirstStereoConstantWord;
  setup.endOfConstants = kPatchEndOfConstants;
  // The span does not own the bytes, so the caller's bank must outlive every use of the setup.
  setup.bankFile = bankFile;
  return setup;
}

}  // namespace engine
