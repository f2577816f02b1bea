// Finding and reading gm.dls for the synthesizer: the first readable place wins, and a
// bank found nowhere is said in one line that names every place looked in.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/builtin_synth.h"
#include "platform/data_files.h"

namespace {

// Creates a fresh, uniquely named folder; mkdtemp fills in the XXXXXX in place. The folder and
// everything in it are removed on destruction.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    char pattern[] = "/tmp/roadshow-bank-XXXXXX";
    path = mkdtemp(pattern);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  // Writes the bytes exactly as given and returns the file's full path for use in place lists.
  std::string write(const char* name, const std::vector<std::uint8_t>& bytes) const {
    const auto file = path / name;
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file.string();
  }
};

// The missing file and the empty file are both skipped. "good" wins even though "other" follows
// it, and readSampleBankFrom falls through the empty file to the 5 bytes of "other".
TEST(SampleBankFile, FirstReadableNonEmptyPlaceIsUsed) {
  TempDir dir;
  const std::string empty = dir.write("empty.dls", {});
  const std::string good = dir.write("good.dls", {'R', 'I', 'F', 'F', 1, 2});
  const std::string other = dir.write("other.dls", {'R', 'I', 'F', 'F', 3});
  // The second argument, 100, is the read limit, well above every file here.
  const platform::DataFile file = platform::readFirstFile({(dir.path / "missing.dls").string(), empty, good, other}, 100);
  EXPECT_EQ(file.path, good);
  EXPECT_EQ(file.bytes, (std::vector<std::uint8_t>{'R', 'I', 'F', 'F', 1, 2}));
  const engine::SampleBankFile bank = engine::readSampleBankFrom({empty, other});
  EXPECT_EQ(bank.bytes.size(), 5u);
  EXPECT_TRUE(bank.missing.empty());
}

// A 1000-byte file read with a limit of 300 yields exactly the first 300 bytes.
TEST(SampleBankFile, ReadsAtMostTheLimit) {
  TempDir dir;
  const std::string big = dir.write("big.dls", std::vector<std::uint8_t>(1000, 7));
  EXPECT_EQ(platform::readFirstFile({big}, 300).bytes.size(), 300u);
}

// Both places are missing: no bytes are read, and the message is a single line naming gm.dls and
// each place looked in.
TEST(SampleBankFile, MissingBankIsOneLineNamingEveryPlace) {
  TempDir dir;
  const std::vector<std::string> nowhere = {(dir.path / "a.dls").string(), (dir.path / "b.dls").string()};
  const engine::SampleBankFile bank = engine::readSampleBankFrom(nowhere);
  EXPECT_TRUE(bank.bytes.empty());
  EXPECT_EQ(bank.missing.find('\n'), std::string::npos);
  EXPECT_NE(bank.missing.find("gm.dls"), std::string::npos);
  for (const auto& place : nowhere) EXPECT_NE(bank.missing.find(place), std::string::npos) << bank.missing;
}

// The variable is set only around the first call. The first place is gm.dls beside the running
// executable, found through /proc/self/exe, and the second is the variable's path. A second call
// made without the variable must not list that path.
TEST(SampleBankFile, BankIsLookedForBesideTheExecutableThenWhereTheEnvironmentSays) {
  setenv("ROADSHOW_GM_DLS", "/somewhere/bank.dls", 1);
  const auto places = platform::sampleBankPlaces();
  unsetenv("ROADSHOW_GM_DLS");
  ASSERT_GE(places.size(), 2u);
  const auto exeDir = std::filesystem::canonical("/proc/self/exe").parent_path();
  EXPECT_EQ(places[0], (exeDir / "gm.dls").string());
  EXPECT_EQ(places[1], "/somewhere/bank.dls");
  const auto withoutVariable = platform::sampleBankPlaces();
  EXPECT_EQ(std::count(withoutVariable.begin(), withoutVariable.end(), "/somewhere/bank.dls"), 0);
}

}  // namespace
