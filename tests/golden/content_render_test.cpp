// The built-in song and patch compiled now, from content/song.txt and content/patch.txt
// through the compiler libraries, against the tables compiled into the build by the
// compiler programs: the same words and bytes, and the same first seconds of sound,
// sample for sample. A format change made on one side only (a flag bit in the compiler,
// a stale or differently built table) shows here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "content/builtin_song.h"
#include "engine/builtin_synth.h"
#include "synth/song_format.h"
#include "synth/synth.h"
#include "tests/golden/golden_support.h"
#include "tools/patch-compiler/patch_compiler.h"
#include "tools/song-compiler/song_compiler.h"

namespace {

constexpr double kRenderedSeconds = 3.0;

const std::string kContentDir = ROADSHOW_CONTENT_DIR;

struct CompiledContent {
  patchc::CompileResult patch;
  songc::CompileResult song;
};

CompiledContent compileContent() {
  const std::string patchPath = kContentDir + "/patch.txt";
  const std::string songPath = kContentDir + "/song.txt";
  return {patchc::compilePatch(golden::readText(patchPath), patchPath, golden::readWords(ROADSHOW_EMBEDDED_SAMPLES)),
          songc::compileSong(golden::readText(songPath), songPath)};
}

template <typename T>
std::string firstDifference(const std::vector<T>& compiled, const T* built, size_t builtCount) {
  const size_t common = std::min(compiled.size(), builtCount);
  const size_t at = size_t(std::mismatch(compiled.begin(), compiled.begin() + common, built).first - compiled.begin());
  return "compiled now: " + std::to_string(compiled.size()) + ", in the build: " + std::to_string(builtCount) +
         ", first difference at index " + std::to_string(at);
}

TEST(BuiltinContent, CompilesToTheTablesInTheBuild) {
  const CompiledContent content = compileContent();
  ASSERT_TRUE(content.patch.ok) << testing::PrintToString(content.patch.errors);
  ASSERT_TRUE(content.song.ok) << testing::PrintToString(content.song.errors);
  const patchc::CompiledPatch& patch = content.patch.patch;
  EXPECT_TRUE(std::equal(patch.words.begin(), patch.words.end(), kPatchData, kPatchData + kPatchWordCount))
      << "patch words: " << firstDifference(patch.words, kPatchData, kPatchWordCount);
  EXPECT_EQ(patch.firstConstantWord, kPatchFirstConstantWord);
  EXPECT_EQ(patch.firstStereoConstantWord, kPatchFirstStereoConstantWord);
  EXPECT_EQ(patch.endOfConstants, kPatchEndOfConstants);
  const std::vector<uint8_t>& song = content.song.data;
  EXPECT_TRUE(std::equal(song.begin(), song.end(), kSongData, kSongData + kSongDataSize))
      << "song bytes: " << firstDifference(song, kSongData, kSongDataSize);
}

TEST(BuiltinContent, RendersTheSameFirstSecondsAsTheTablesInTheBuild) {
  const CompiledContent content = compileContent();
  ASSERT_TRUE(content.patch.ok) << testing::PrintToString(content.patch.errors);
  ASSERT_TRUE(content.song.ok) << testing::PrintToString(content.song.errors);
  // With gm.dls when the build has one, so the instruments playing its waves sound too.
  static const engine::SampleBankFile bank = engine::readSampleBank();
  if (!bank.missing.empty()) std::printf("%s\n", bank.missing.c_str());

  const synth::SynthSetup built = engine::builtinSynthSetup(bank.bytes);
  synth::SynthSetup compiled = built;
  compiled.songData = content.song.data;
  compiled.patch = content.patch.patch.words;
  compiled.firstConstantWord = content.patch.patch.firstConstantWord;
  compiled.firstStereoConstantWord = content.patch.patch.firstStereoConstantWord;
  compiled.endOfConstants = content.patch.patch.endOfConstants;

  const size_t frames = size_t(kRenderedSeconds * synth::kSampleRate);
  const std::vector<float> fromBuild = golden::renderFrames(built, frames);
  const std::vector<float> fromSources = golden::renderFrames(compiled, frames);
  ASSERT_EQ(fromBuild.size(), 2 * frames);
  ASSERT_EQ(fromSources.size(), 2 * frames);
  const size_t at = golden::firstDifferentFrame(fromSources, fromBuild);
  EXPECT_EQ(at, frames) << "first different frame " << at << " (" << 1000.0 * double(at) / synth::kSampleRate
                        << " ms): left " << fromSources[2 * at] << " compiled now, " << fromBuild[2 * at]
                        << " from the build's tables";
  // The comparison means something only over sound.
  EXPECT_GT(*std::max_element(fromBuild.begin(), fromBuild.end()), 0.01f);
}

}  // namespace
