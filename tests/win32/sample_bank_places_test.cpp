// Where the Windows build looks for gm.dls: our bank beside the executable first (the
// patch addresses waves by their ordinal in it), then the system's own in the drivers
// folder of the system directory.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "platform/data_files.h"

namespace {

std::string executableFolder() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string exe(path);
  return exe.substr(0, exe.find_last_of("\\/"));
}

std::string systemFolder() {
  char path[MAX_PATH] = {};
  GetSystemDirectoryA(path, MAX_PATH);
  return path;
}

TEST(SampleBankPlaces, BesideTheExecutableThenTheSystemDrivers) {
  const std::vector<std::string> expected = {executableFolder() + "\\gm.dls", systemFolder() + "\\drivers\\gm.dls"};
  EXPECT_EQ(platform::sampleBankPlaces(), expected);
}

}  // namespace
