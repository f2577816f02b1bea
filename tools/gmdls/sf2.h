// Reading the sample pool of a SoundFont 2 file: the 16-bit sample data and
// the sample headers that cut it into individual mono samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct Sf2SampleHeader {
    std::string name;
    uint32_t start = 0;  // sample points into the pool, end exclusive
    uint32_t end = 0;
    uint32_t loopStart = 0;
    uint32_t loopEnd = 0;
    uint32_t sampleRate = 0;
    uint8_t originalPitch = 60;
    int8_t pitchCorrection = 0;  // cents
    uint16_t sampleType = 0;
};

struct Sf2SamplePool {
    std::vector<int16_t> points;           // the smpl chunk
    std::vector<Sf2SampleHeader> headers;  // file order, without the terminal record
};

// Reads the smpl and shdr chunks of a SoundFont 2 file. Every size is checked
// against the bytes given; returns nothing (and a reason) when the file is not
// a usable SoundFont.
std::optional<Sf2SamplePool> readSf2(std::span<const uint8_t> file, std::string& error);

// The points of one sample, clipped to the pool (empty when out of range).
std::span<const int16_t> samplePoints(const Sf2SamplePool& pool, const Sf2SampleHeader& header);
