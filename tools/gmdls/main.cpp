// roadshow-gmdls: makes the General MIDI wave bank the synth loads (gm.dls)
// from a General MIDI SoundFont 2 file, one 22,050 Hz wave per SF2 sample.
#include "convert.h"
#include "dls.h"
#include "sf2.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>

namespace {

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Which waves the synth will see: it stops reading gm.dls after a fixed number
// of bytes and waves, so the patch author should pick ordinals marked "yes".
void listWaves(const Sf2SamplePool& pool) {
    std::vector<size_t> lengths;
    std::vector<bool> looped;
    for (const auto& header : pool.headers) {
        lengths.push_back(convertedLength(pool, header));
        looped.push_back(convertedLooped(pool, header));
    }
    const auto offsets = dataChunkOffsets(lengths, looped);
    std::printf("%-7s %-20s %8s %9s %4s %5s  %s\n", "ordinal", "name", "src Hz", "frames", "key", "loop", "loaded");
    for (size_t i = 0; i < pool.headers.size(); ++i) {
        const auto& h = pool.headers[i];
        const size_t end = offsets[i] + 8 + 2 * lengths[i];
        const char* loaded = i >= kSynthWaveLimit || offsets[i] + 8 > kSynthReadLimit ? "no"
                             : end > kSynthReadLimit                                 ? "partly"
                                                                                    : "yes";
        std::printf("%-7zu %-20s %8u %9zu %4u %5s  %s\n", i, h.name.c_str(), h.sampleRate, 2 * lengths[i],
                    unsigned{h.originalPitch}, looped[i] ? "yes" : "no", loaded);
    }
    std::printf("# loaded: whether the synth gets the wave; it reads the first %zu bytes of gm.dls and at most %zu waves\n",
                kSynthReadLimit, kSynthWaveLimit);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Writes a DLS wave bank (22,050 Hz, 16-bit mono) from a SoundFont 2 file"};
    std::string inputPath, outputPath;
    bool list = false;
    app.add_option("SF2_IN", inputPath, "General MIDI SoundFont 2 file")->required()->check(CLI::ExistingFile);
    app.add_option("DLS_OUT", outputPath, "DLS collection to write");
    app.add_flag("--list", list, "print each wave's ordinal, SF2 sample name and length (frames as the synth stores them)");
    CLI11_PARSE(app, argc, argv);
    if (!list && outputPath.empty()) {
        std::cerr << "roadshow-gmdls: give DLS_OUT, or --list\n";
        return 2;
    }

    std::string error;
    const auto pool = readSf2(readFile(inputPath), error);
    if (!pool) {
        std::cerr << "roadshow-gmdls: " << inputPath << ": " << error << "\n";
        return 1;
    }
    if (list) listWaves(*pool);
    if (outputPath.empty()) return 0;

    const auto dls = writeDls(convertSamples(*pool));
    // The synth finds waves by scanning for "data" tags; make sure nothing but
    // the real data chunks looks like one.
    std::vector<size_t> lengths;
    std::vector<bool> looped;
    for (const auto& header : pool->headers) {
        lengths.push_back(convertedLength(*pool, header));
        looped.push_back(convertedLooped(*pool, header));
    }
    if (scanDataTags(dls) != dataChunkOffsets(lengths, looped)) {
        std::cerr << "roadshow-gmdls: the written bank would be misread (a stray \"data\" tag)\n";
        return 1;
    }
    std::ofstream out(outputPath, std::ios::binary);
    out.write(reinterpret_cast<const char*>(dls.data()), static_cast<std::streamsize>(dls.size()));
    if (!out) {
        std::cerr << "roadshow-gmdls: cannot write " << outputPath << "\n";
        return 1;
    }
    return 0;
}
