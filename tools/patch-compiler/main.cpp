// Build-time tool: compiles the readable patch source into the patch words.
//
// usage: patch-compiler PATCH.txt OUT.cpp [SAMPLES.bin]
// SAMPLES.bin holds the embedded sample records (16-bit words ending with 0xDEAD);
// without it the patch ends right after its constants with the 0xDEAD word.
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "patch_compiler.h"

namespace {

bool readBytes(const char* path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::cerr << "usage: patch-compiler PATCH.txt OUT.cpp [SAMPLES.bin]\n";
    return 2;
  }
  std::string source;
  if (!readBytes(argv[1], source)) {
    std::cerr << argv[1] << ": error: cannot read the patch source\n";
    return 1;
  }
  std::vector<uint16_t> records;
  if (argc == 4) {
    std::string bytes;
    if (!readBytes(argv[3], bytes) || bytes.size() % 2 != 0) {
      std::cerr << argv[3] << ": error: cannot read the sample records (or odd length)\n";
      return 1;
    }
    for (size_t i = 0; i < bytes.size(); i += 2)
      records.push_back(static_cast<uint16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
  }
  patchc::CompileResult result = patchc::compilePatch(source, argv[1], records);
  for (const std::string& w : result.patch.warnings) std::cerr << w << "\n";
  for (const std::string& e : result.errors) std::cerr << e << "\n";
  if (!result.ok) return 1;
  std::ofstream out(argv[2], std::ios::binary);
  out << patchc::generateSource(result.patch, argv[1]);
  if (!out) {
    std::cerr << argv[2] << ": error: cannot write the generated source\n";
    return 1;
  }
  return 0;
}
