// Writing a DLS collection whose wave pool holds 16-bit mono PCM waves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct DlsWave {
    std::vector<int16_t> samples;
    uint32_t sampleRate = 22050;
    uint16_t unityNote = 60;
    int16_t fineTuneCents = 0;
    bool looped = false;
    uint32_t loopStart = 0;   // in samples
    uint32_t loopLength = 0;
};

// RIFF 'DLS ' with colh (no instruments), an empty lins list, ptbl (the offset
// of every wave in the pool) and LIST wvpl of LIST wave { fmt, wsmp, data }.
std::vector<uint8_t> writeDls(const std::vector<DlsWave>& waves);

// Byte offset of each wave's data chunk within the file writeDls would write
// for waves of these sample counts (the layout without the sample data).
std::vector<size_t> dataChunkOffsets(const std::vector<size_t>& sampleCounts, const std::vector<bool>& looped);
