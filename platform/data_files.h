// Outside data files: where they are looked for and how they are read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The places the General MIDI wave bank gm.dls is looked for, in order.
std::vector<std::string> sampleBankPlaces();

struct DataFile {
  std::string path;  // where it was found; empty when nowhere
  std::vector<std::uint8_t> bytes;
};

// At most `maxBytes` from the start of the file at `path`; empty when it cannot be read.
// One back end per system.
std::vector<std::uint8_t> readFileStart(const std::string& path, std::size_t maxBytes);

// The first readable, non-empty file among `places`, at most `maxBytes` of it.
DataFile readFirstFile(const std::vector<std::string>& places, std::size_t maxBytes);

}  // namespace platform
