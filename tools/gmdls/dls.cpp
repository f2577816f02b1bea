#include "dls.h"

#include <cstring>

namespace {

constexpr uint32_t fmtBytes = 16;
constexpr uint32_t wsmpHeaderBytes = 20;
constexpr uint32_t wsmpLoopBytes = 16;
constexpr uint32_t ptblHeaderBytes = 8;

class RiffWriter {
public:
    std::vector<uint8_t> bytes;

    void tag(const char* fourcc) { bytes.insert(bytes.end(), fourcc, fourcc + 4); }
    void u16(uint32_t v) {
        bytes.push_back(static_cast<uint8_t>(v));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
    void u32(uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    // Starts a chunk and returns the position of its size field.
    size_t begin(const char* fourcc) {
        tag(fourcc);
        const size_t at = bytes.size();
        u32(0);
        return at;
    }
    // Fills in the size of a chunk begun at sizeAt and pads it to an even length.
    void end(size_t sizeAt) {
        const auto size = static_cast<uint32_t>(bytes.size() - sizeAt - 4);
        for (int i = 0; i < 4; ++i) bytes[sizeAt + i] = static_cast<uint8_t>(size >> (8 * i));
        if (size & 1) bytes.push_back(0);
    }
};

uint32_t wsmpBytes(bool looped) { return wsmpHeaderBytes + (looped ? wsmpLoopBytes : 0); }

// Size of one LIST wave chunk including its 8-byte header.
size_t waveListBytes(size_t sampleCount, bool looped) {
    return 8 + 4 + (8 + fmtBytes) + (8 + wsmpBytes(looped)) + (8 + 2 * sampleCount);
}

void writeWave(RiffWriter& w, const DlsWave& wave) {
    const size_t list = w.begin("LIST");
    w.tag("wave");
    const size_t fmt = w.begin("fmt ");
    w.u16(1);  // PCM
    w.u16(1);  // mono
    w.u32(wave.sampleRate);
    w.u32(wave.sampleRate * 2);
    w.u16(2);
    w.u16(16);
    w.end(fmt);
    const size_t wsmp = w.begin("wsmp");
    w.u32(wsmpHeaderBytes);
    w.u16(wave.unityNote);
    w.u16(static_cast<uint16_t>(wave.fineTuneCents));
    w.u32(0);  // gain
    w.u32(0);  // options
    w.u32(wave.looped ? 1 : 0);
    if (wave.looped) {
        w.u32(wsmpLoopBytes);
        w.u32(0);  // forward loop
        w.u32(wave.loopStart);
        w.u32(wave.loopLength);
    }
    w.end(wsmp);
    const size_t data = w.begin("data");
    for (int16_t s : wave.samples) w.u16(static_cast<uint16_t>(s));
    w.end(data);
    w.end(list);
}

}  // namespace

std::vector<uint8_t> writeDls(const std::vector<DlsWave>& waves) {
    RiffWriter w;
    const size_t riff = w.begin("RIFF");
    w.tag("DLS ");
    const size_t colh = w.begin("colh");
    w.u32(0);
    w.end(colh);
    const size_t lins = w.begin("LIST");
    w.tag("lins");
    w.end(lins);
    const size_t ptbl = w.begin("ptbl");
    w.u32(ptblHeaderBytes);
    w.u32(static_cast<uint32_t>(waves.size()));
    // Cue offsets count from the first byte after the wvpl list type.
    size_t cue = 0;
    for (const DlsWave& wave : waves) {
        w.u32(static_cast<uint32_t>(cue));
        cue += waveListBytes(wave.samples.size(), wave.looped);
    }
    w.end(ptbl);
    const size_t wvpl = w.begin("LIST");
    w.tag("wvpl");
    for (const DlsWave& wave : waves) writeWave(w, wave);
    w.end(wvpl);
    w.end(riff);
    return std::move(w.bytes);
}

std::vector<size_t> dataChunkOffsets(const std::vector<size_t>& sampleCounts, const std::vector<bool>& looped) {
    // RIFF header 12, colh 12, empty lins 12, ptbl 8 + 8 + 4 per wave, wvpl header 12.
    size_t at = 12 + 12 + 12 + 8 + ptblHeaderBytes + 4 * sampleCounts.size() + 12;
    std::vector<size_t> offsets;
    for (size_t i = 0; i < sampleCounts.size(); ++i) {
        const size_t waveStart = at;
        offsets.push_back(waveStart + 12 + (8 + fmtBytes) + (8 + wsmpBytes(looped[i])));
        at += waveListBytes(sampleCounts[i], looped[i]);
    }
    return offsets;
}
