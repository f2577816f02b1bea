/*
 * Converts a SoundFont sample pool into DLS waves at kBankWaveRate, resampling each sample and
 * rescaling its loop points to match. convertedLooped decides whether a header's loop is usable,
 * and convertSamples then maps the loop ends with the same length function that sized the wave.
 * scanDataTags separately lists the offsets of "data" tags in a raw file.
 */
#include "convert.h"

#include "resample.h"

#include <algorithm>
#include <cstring>

namespace {

// An original pitch with this value becomes unity note 60.
constexpr uint8_t unpitched = 255;

// Maps a position in source frames to bank-rate frames with the same function that gives the
// resampled length, so loop ends stay in line with the converted wave.
uint32_t scaled(uint32_t position, uint32_t fromRate) {
    return static_cast<uint32_t>(resampledLength(position, fromRate, kBankWaveRate));
}

}  // namespace

size_t convertedLength(const Sf2SamplePool& pool, const Sf2SampleHeader& header) {
    return resampledLength(samplePoints(pool, header).size(), header.sampleRate, kBankWaveRate);
}

bool convertedLooped(const Sf2SamplePool& pool, const Sf2SampleHeader& header) {
    const size_t length = samplePoints(pool, header).size();
    // The loop must start at or after the sample start, be non-empty, end within the sample's
    // points, and the converted wave must hold at least one point.
    return header.loopStart >= header.start && header.loopEnd > header.loopStart &&
           header.loopEnd - header.start <= length && convertedLength(pool, header) > 0;
}

std::vector<DlsWave> convertSamples(const Sf2SamplePool& pool) {
    std::vector<DlsWave> waves;
    waves.reserve(pool.headers.size());
    for (const Sf2SampleHeader& header : pool.headers) {
        DlsWave wave;
        // A header with a zero rate is left without samples.
        if (header.sampleRate > 0) wave.samples = resample(samplePoints(pool, header), header.sampleRate, kBankWaveRate);
        wave.unityNote = header.originalPitch == unpitched ? 60 : std::min<uint8_t>(header.originalPitch, 127);
        wave.fineTuneCents = header.pitchCorrection;
        if (convertedLooped(pool, header)) {
            const uint32_t start = scaled(header.loopStart - header.start, header.sampleRate);
            const uint32_t end = scaled(header.loopEnd - header.start, header.sampleRate);
            const auto size = static_cast<uint32_t>(wave.samples.size());
            // Scaling can make a loop empty or push it past the wave's end; looped is then false,
            // although the loop fields are still written.
            wave.looped = start < end && end <= size;
            wave.loopStart = start;
            wave.loopLength = end - start;
        }
        waves.push_back(std::move(wave));
    }
    return waves;
}

std::vector<size_t> scanDataTags(const std::vector<uint8_t>& file) {
    std::vector<size_t> tags;
    for (size_t j = 0; j + 4 <= file.size(); ++j) {
        if (std::memcmp(file.data() + j, "data", 4) != 0) continue;
        tags.push_back(j);
        // A tag found in the last seven bytes is recorded, and nothing after it is scanned.
        if (j + 8 > file.size()) break;
        const uint32_t n = uint32_t(file[j + 4]) | uint32_t(file[j + 5]) << 8 | uint32_t(file[j + 6]) << 16 |
                           uint32_t(file[j + 7]) << 24;
        // The size is rounded down to even; with n = 5, the search resumes at j + 13.
        j += 8 + 2 * size_t{n / 2};  // the loop's increment then skips one more byte
    }
    return tags;
}
