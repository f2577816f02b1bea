// Outside data files on Windows: our gm.dls beside roadshow.exe (the patch addresses
// its waves by ordinal), then the system's own in the drivers folder.
#include "platform/data_files.h"

#include <windows.h>

namespace platform {
namespace {

// Returns an empty string when the call fails, when the path fills the 4096-byte buffer (so it may
// be cut), or when the path has no separator. Otherwise it returns everything before the last
// backslash or slash.
std::string executableDirectory() {
  std::vector<char> path(4096);
  const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
  if (length == 0 || length >= path.size()) return {};
  const std::string exe(path.data(), length);
  const std::size_t separator = exe.find_last_of("\\/");
  return separator == std::string::npos ? std::string() : exe.substr(0, separator);
}

// A length at or over the buffer size means the path did not fit, so that case gives an empty
// string too.
std::string systemDirectory() {
  char path[1024] = {};
  const UINT length = GetSystemDirectoryA(path, sizeof path);
  return length == 0 || length >= sizeof path ? std::string() : std::string(path, length);
}

}  // namespace

// Beside the executable first, then the drivers folder; an empty directory is skipped, so the list
// holds zero to two paths.
std::vector<std::string> sampleBankPlaces() {
  std::vector<std::string> places;
  if (const std::string exeDirectory = executableDirectory(); !exeDirectory.empty())
    places.push_back(exeDirectory + "\\gm.dls");
  if (const std::string system = systemDirectory(); !system.empty()) places.push_back(system + "\\drivers\\gm.dls");
  return places;
}

// Empty when the file cannot be opened, and shorter than maxBytes when the file ends or a read
// fails. Reads go in pieces of at most 16 MiB, so each count fits a DWORD.
std::vector<std::uint8_t> readFileStart(const std::string& path, std::size_t maxBytes) {
  std::vector<std::uint8_t> bytes;
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  bytes.resize(maxBytes);
  std::size_t total = 0;
  while (total < bytes.size()) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - total, 1u << 24));
    DWORD got = 0;
    if (!ReadFile(file, bytes.data() + total, want, &got, nullptr) || got == 0) break;
    total += got;
  }
  CloseHandle(file);
  bytes.resize(total);
  return bytes;
}

}  // namespace platform
