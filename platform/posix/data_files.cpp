/*
 * Finds where the gm.dls sample bank may lie and reads the start of a file.
 */
#include "platform/data_files.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {

// readlink does not terminate its output, so only `length` bytes are used. For example,
// "/opt/rs/bin/roadshow" gives "/opt/rs/bin"; a failed read or a path without a slash gives an
// empty string, and that place is skipped.
std::string executableDirectory() {
  std::vector<char> path(4096);
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (length <= 0) return {};
  const std::string exe(path.data(), static_cast<std::size_t>(length));
  const std::size_t slash = exe.rfind('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

}  // namespace

// gm.dls is looked for, in order:
//   1. beside the executable (scripts/build.sh writes build/gm.dls there),
//   2. the file named by the environment variable ROADSHOW_GM_DLS,
//   3. /usr/local/share/roadshow/gm.dls and /usr/share/roadshow/gm.dls.
std::vector<std::string> sampleBankPlaces() {
  std::vector<std::string> places;
  if (const std::string exeDirectory = executableDirectory(); !exeDirectory.empty())
    places.push_back(exeDirectory + "/gm.dls");
  // A set but empty variable is skipped like an unset one.
  if (const char* named = std::getenv("ROADSHOW_GM_DLS"); named != nullptr && *named != '\0') places.push_back(named);
  places.push_back("/usr/local/share/roadshow/gm.dls");
  places.push_back("/usr/share/roadshow/gm.dls");
  return places;
}

// Empty when the file cannot be opened; shorter than `maxBytes` when the file is shorter or the
// read stops early.
std::vector<std::uint8_t> readFileStart(const std::string& path, std::size_t maxBytes) {
  std::vector<std::uint8_t> bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  bytes.resize(maxBytes);
  // Shrinks the buffer to the bytes actually read.
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
  std::fclose(file);
  return bytes;
}

}  // namespace platform
