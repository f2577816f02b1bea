/*
 * Returns the path and bytes of the first place that reads non-empty, else an empty result.
 */
#include "platform/data_files.h"

namespace platform {

DataFile readFirstFile(const std::vector<std::string>& places, std::size_t maxBytes) {
  for (const std::string& place : places) {
    std::vector<std::uint8_t> bytes = readFileStart(place, maxBytes);
    if (!bytes.empty()) return {place, std::move(bytes)};
  }
  return {};
}

}  // namespace platform
