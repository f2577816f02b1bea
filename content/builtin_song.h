// The built-in patch and song: constant data produced at build time by
// tools/patch-compiler (from content/patch.txt) and tools/song-compiler
// (from content/song.txt). Link the `roadshow_song_data` library to use them.
#pragma once

#include <cstddef>
#include <cstdint>

// Patch words: node definitions from word 0, then the mono constants (one float32
// per 2 words), the stereo constants (two float32 per 4 words) and the embedded
// sample records, ended by the word 0xDEAD.
extern const uint16_t kPatchData[];
extern const std::size_t kPatchWordCount;
extern const uint32_t kPatchFirstConstantWord;
extern const uint32_t kPatchFirstStereoConstantWord;
extern const uint32_t kPatchEndOfConstants;

// Song data: the 16-byte header (tempo, total frames, frames per step, coded
// length), the delta-coded event streams and the uncoded end marker 0xFFFFFFFF.
extern const unsigned char kSongData[];
extern const std::size_t kSongDataSize;
