// SoundFont 2 samples to DLS waves at the rate the synth assumes for gm.dls.
#pragma once

#include "dls.h"
#include "sf2.h"

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr uint32_t kBankWaveRate = 22050;
// The synth reads at most this many bytes of gm.dls and at most this many waves.
inline constexpr size_t kSynthReadLimit = 10485759;
inline constexpr size_t kSynthWaveLimit = 512;

// One DLS wave per sample header, in file order, resampled to 22,050 Hz.
std::vector<DlsWave> convertSamples(const Sf2SamplePool& pool);

// The length in samples and loop flag each header's wave will have.
size_t convertedLength(const Sf2SamplePool& pool, const Sf2SampleHeader& header);
bool convertedLooped(const Sf2SamplePool& pool, const Sf2SampleHeader& header);

// Offsets of the "data" tags the synth's bank scan finds in a file: every tag
// in file order, the scan skipping each chunk's sample data.
std::vector<size_t> scanDataTags(const std::vector<uint8_t>& file);
