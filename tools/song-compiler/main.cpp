// Build-time tool: compiles the readable song source into the song data.
//
// usage: song-compiler SONG.txt OUT.cpp
#include <fstream>
#include <iostream>
#include <iterator>

#include "song_compiler.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: song-compiler SONG.txt OUT.cpp\n";
    return 2;
  }
  // Binary mode passes the text to the compiler byte for byte.
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << argv[1] << ": error: cannot read the song source\n";
    return 1;
  }
  std::string source(std::istreambuf_iterator<char>(in), {});
  songc::CompileResult result = songc::compileSong(source, argv[1]);
  // Every collected error is printed before the exit code is chosen. A usage mistake exits with 2;
  // read, compile and write failures exit with 1.
  for (const std::string& e : result.errors) std::cerr << e << "\n";
  if (!result.ok) return 1;
  std::ofstream out(argv[2], std::ios::binary);
  out << songc::generateSource(result.data, argv[1]);
  // Checked after writing, so a file that failed to open or a failed write is reported.
  if (!out) {
    std::cerr << argv[2] << ": error: cannot write the generated source\n";
    return 1;
  }
  return 0;
}
