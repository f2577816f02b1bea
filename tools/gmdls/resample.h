// Sample-rate conversion of 16-bit mono waves with a windowed-sinc kernel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Number of output samples for n input samples (rounded to nearest).
size_t resampledLength(size_t n, uint32_t fromRate, uint32_t toRate);

// Band-limited resampling: the kernel's cutoff follows the lower of the two
// Nyquist frequencies, so down-sampling does not alias. Equal rates copy.
std::vector<int16_t> resample(std::span<const int16_t> in, uint32_t fromRate, uint32_t toRate);
