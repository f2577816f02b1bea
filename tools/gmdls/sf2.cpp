/*
 * Reads a SoundFont 2 file down to its sample pool: the 16-bit points of the smpl chunk inside the
 * sdta list and the fixed-size records of the shdr chunk inside the pdta list. splitChunks cuts a
 * byte run into tagged chunks, and findList and findChunk pick the first chunk with a given tag,
 * so readSf2 chains them from the top-level RIFF body downward. Every span up to that point views
 * the caller's buffer; readSf2 copies points and headers into the pool, and samplePoints later
 * slices one header's range out of those copied points.
 */
#include "sf2.h"

#include <algorithm>
#include <cstring>

namespace {

// One shdr record: a 20-byte name, five 32-bit fields, pitch and correction bytes, two bytes this
// parser skips at offset 42, and the 16-bit type at 44.
constexpr size_t sampleHeaderBytes = 46;
constexpr uint16_t romSampleFlag = 0x8000;

uint32_t readU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t readU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
bool hasTag(const uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

struct Chunk {
    const uint8_t* tag;
    std::span<const uint8_t> body;
};

// Splits a run of RIFF chunks; a chunk whose size runs past the end is cut to
// the bytes present.
std::vector<Chunk> splitChunks(std::span<const uint8_t> bytes) {
    std::vector<Chunk> chunks;
    size_t at = 0;
    // at is never past the end when tested, so the subtraction cannot wrap; fewer than 8 bytes
    // left ends the run.
    while (bytes.size() - at >= 8) {
        const uint32_t claimed = readU32(bytes.data() + at + 4);
        // Example: 10 bytes left after a header claiming 100 gives a 2-byte body.
        const size_t size = std::min<size_t>(claimed, bytes.size() - at - 8);
        chunks.push_back({bytes.data() + at, bytes.subspan(at + 8, size)});
        // An odd body is followed by one pad byte; skipping it can step one byte past the end,
        // which the check below stops on.
        at += 8 + size + (size & 1);
        if (at > bytes.size()) break;
    }
    return chunks;
}

// The body of LIST chunk with the given list type, after its four-byte type.
std::span<const uint8_t> findList(const std::vector<Chunk>& chunks, const char* listType) {
    for (const Chunk& c : chunks)
        if (hasTag(c.tag, "LIST") && c.body.size() >= 4 && hasTag(c.body.data(), listType)) return c.body.subspan(4);
    return {};
}

std::span<const uint8_t> findChunk(const std::vector<Chunk>& chunks, const char* tag) {
    for (const Chunk& c : chunks)
        if (hasTag(c.tag, tag)) return c.body;
    return {};
}

Sf2SampleHeader parseSampleHeader(const uint8_t* p) {
    Sf2SampleHeader h;
    const char* name = reinterpret_cast<const char*>(p);
    // A name may fill all 20 bytes with no terminating zero; strnlen stops at the first zero or at
    // 20.
    h.name.assign(name, strnlen(name, 20));
    h.start = readU32(p + 20);
    h.end = readU32(p + 24);
    h.loopStart = readU32(p + 28);
    h.loopEnd = readU32(p + 32);
    h.sampleRate = readU32(p + 36);
    h.originalPitch = p[40];
    h.pitchCorrection = static_cast<int8_t>(p[41]);
    h.sampleType = readU16(p + 44);
    return h;
}

}  // namespace

std::optional<Sf2SamplePool> readSf2(std::span<const uint8_t> file, std::string& error) {
    if (file.size() < 12 || !hasTag(file.data(), "RIFF") || !hasTag(file.data() + 8, "sfbk")) {
        error = "not a SoundFont 2 file (no RIFF sfbk header)";
        return std::nullopt;
    }
    // The RIFF size counts from byte 8, so the body ends at size + 8, clipped to the bytes given;
    // a size under 4 leaves no top-level chunks.
    const size_t riffEnd = std::min<size_t>(size_t{readU32(file.data() + 4)} + 8, file.size());
    const auto top = splitChunks(file.subspan(12, riffEnd > 12 ? riffEnd - 12 : 0));
    // A missing list or chunk yields an empty span at each step, so a file without sample data
    // still loads, with no points.
    const auto sampleData = findChunk(splitChunks(findList(top, "sdta")), "smpl");
    const auto headerData = findChunk(splitChunks(findList(top, "pdta")), "shdr");
    if (headerData.size() < sampleHeaderBytes) {
        error = "no sample headers (pdta/shdr)";
        return std::nullopt;
    }
    Sf2SamplePool pool;
    pool.points.resize(sampleData.size() / 2);
    for (size_t i = 0; i < pool.points.size(); ++i)
        pool.points[i] = static_cast<int16_t>(readU16(sampleData.data() + 2 * i));
    // The last record is the terminal one ("EOS") and describes no sample.
    const size_t count = headerData.size() / sampleHeaderBytes - 1;
    // Example: 2,162 bytes hold 47 records and give 46 headers; bytes short of a whole record are
    // ignored.
    for (size_t i = 0; i < count; ++i) pool.headers.push_back(parseSampleHeader(headerData.data() + i * sampleHeaderBytes));
    return pool;
}

std::span<const int16_t> samplePoints(const Sf2SamplePool& pool, const Sf2SampleHeader& header) {
    if (header.sampleType & romSampleFlag) return {};
    // end is exclusive and is clipped to the pool; a start at or past it, such as start 100 with
    // end 50, gives an empty span.
    const size_t end = std::min<size_t>(header.end, pool.points.size());
    if (header.start >= end) return {};
    return std::span<const int16_t>(pool.points).subspan(header.start, end - header.start);
}
