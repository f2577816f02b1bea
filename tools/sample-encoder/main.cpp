// sample-encoder: renders the embedded-sample recipes and writes the sample
// records that follow the patch constants (GSM 6.10 in 65-byte blocks).
#include "recipe.h"

#include <CLI/CLI.hpp>
#include <gsm.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "tools/common/read_file.h"

namespace {

using toolcommon::readFile;

// One block holds 320 samples encoded into 65 bytes, as two 160-sample frames.
constexpr int samplesPerBlock = 320;
constexpr int bytesPerBlock = 65;

// Average byte rate of GSM 6.10 at each supported sample rate.
uint32_t gsmBytesPerSecond(uint32_t rate) {
    switch (rate) {
    case 11025: return 2239;
    case 22050: return 4478;
    default: return 8957;
    }
}

// Each 65-byte block holds two 160-sample frames, 32.5 bytes each; the first
// call writes 32 bytes and keeps the odd half byte for the second.
std::vector<uint8_t> encodeGsm(const std::vector<int16_t>& pcm) {
    gsm encoder = gsm_create();
    int one = 1;
    // The WAV49 option selects the packing that fits two frames into one 65-byte block.
    gsm_option(encoder, GSM_OPT_WAV49, &one);
    // Only whole blocks are encoded, and renderRecipe always returns blocks × 320 samples, so no
    // recipe samples are dropped.
    const size_t blocks = pcm.size() / samplesPerBlock;
    std::vector<uint8_t> out(blocks * bytesPerBlock);
    std::vector<gsm_signal> frame(samplesPerBlock);
    for (size_t b = 0; b < blocks; ++b) {
        std::copy_n(pcm.begin() + static_cast<std::ptrdiff_t>(b * samplesPerBlock), samplesPerBlock, frame.begin());
        gsm_byte* block = out.data() + b * bytesPerBlock;
        gsm_encode(encoder, frame.data(), block);
        gsm_encode(encoder, frame.data() + 160, block + 32);
    }
    gsm_destroy(encoder);
    return out;
}

// Little-endian: the low byte first.
void putU16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void putU32(std::vector<uint8_t>& out, uint32_t v) {
    putU16(out, v & 0xFFFF);
    putU16(out, v >> 16);
}

// Record header: id (2 bytes), then rate, GSM byte rate and data size (4 bytes each). That makes
// 14 bytes, the 7 words sampleRecordIds skips, with the size in words 5 and 6.
void appendRecord(std::vector<uint8_t>& out, const Recipe& recipe, const std::vector<uint8_t>& gsmData) {
    putU16(out, static_cast<uint32_t>(recipe.id));
    putU32(out, recipe.rate);
    putU32(out, gsmBytesPerSecond(recipe.rate));
    putU32(out, static_cast<uint32_t>(gsmData.size()));
    out.insert(out.end(), gsmData.begin(), gsmData.end());
    // Earlier records are already of even length, so this pads the record to a 16-bit boundary:
    // one block gives 14 + 65 = 79 bytes, padded to 80, which is 40 words.
    if (out.size() % 2) out.push_back(0);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Renders sample recipes and writes GSM 6.10 sample records ending with 0xDEAD"};
    std::string outputPath;
    std::vector<std::string> recipePaths;
    // Both options are required; CLI11_PARSE returns from main on a parse error or a help request.
    app.add_option("-o,--output", outputPath, "records file to write")->required();
    app.add_option("recipes", recipePaths, "recipe files, written in the order given")->required();
    CLI11_PARSE(app, argc, argv);

    std::vector<uint8_t> records;
    std::vector<int> idsSeen;
    for (const std::string& path : recipePaths) {
        std::string text, error;
        if (!readFile(path, text)) {
            std::cerr << path << ": cannot read\n";
            return 1;
        }
        const auto recipe = parseRecipe(text, error);
        if (!recipe) {
            std::cerr << path << ": " << error << "\n";
            return 1;
        }
        // Ids must be unique across all files; the first repeat stops the run before the output
        // file is opened.
        if (std::find(idsSeen.begin(), idsSeen.end(), recipe->id) != idsSeen.end()) {
            std::cerr << path << ": sample id " << recipe->id << " used twice\n";
            return 1;
        }
        idsSeen.push_back(recipe->id);
        // Records are written in the order the files are given on the command line.
        appendRecord(records, *recipe, encodeGsm(renderRecipe(*recipe)));
    }
    putU16(records, 0xDEAD);

    std::ofstream out(outputPath, std::ios::binary);
    out.write(reinterpret_cast<const char*>(records.data()), static_cast<std::streamsize>(records.size()));
    // A single check after writing covers both a file that failed to open and a write that failed.
    if (!out) {
        std::cerr << outputPath << ": cannot write\n";
        return 1;
    }
    return 0;
}
