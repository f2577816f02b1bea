/*
 * Converts 16-bit mono samples between rates by building each output point as a weighted sum of
 * nearby input points, the weights coming from a Kaiser-windowed sinc. kernelTable computes the
 * kernel once, on first use, for non-negative arguments, and kernel interpolates that table
 * linearly, giving 0 beyond it. resample places output sample n at input position n × step and
 * stretches the kernel by the cutoff so its band follows the lower Nyquist. resampledLength fixes
 * the output count, so both functions agree on lengths for differing rates.
 */
#include "resample.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {

constexpr int zeroCrossings = 8;        // kernel half-width in zero crossings of the sinc
constexpr int tableSteps = 512;         // kernel table entries per zero crossing
constexpr double kaiserBeta = 8.0;
constexpr double cutoffMargin = 0.92;   // passband edge relative to the lower Nyquist

// Power series of the order-zero modified Bessel function; each term is the previous one times
// (x/2k)², and 29 terms follow the leading 1.
double besselI0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 30; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

// sinc(u) × Kaiser window over |u| ≤ zeroCrossings, sampled every 1/tableSteps.
const std::vector<double>& kernelTable() {
    static const std::vector<double> table = [] {
        // Two slots past the last full crossing: index zeroCrossings×tableSteps holds the window's
        // edge value and the final slot stays 0, so kernel can read table[i+1] for every i it
        // accepts.
        std::vector<double> t(zeroCrossings * tableSteps + 2, 0.0);
        const double norm = besselI0(kaiserBeta);
        for (size_t i = 0; i <= static_cast<size_t>(zeroCrossings * tableSteps); ++i) {
            const double u = static_cast<double>(i) / tableSteps;
            const double r = u / zeroCrossings;
            // r runs from 0 at the centre to 1 at |u| = zeroCrossings, where the window falls to
            // I0(0)/I0(beta).
            const double window = besselI0(kaiserBeta * std::sqrt(std::max(0.0, 1 - r * r))) / norm;
            const double sinc = u == 0 ? 1.0 : std::sin(std::numbers::pi * u) / (std::numbers::pi * u);
            t[i] = sinc * window;
        }
        return t;
    }();
    return table;
}

double kernel(double u) {
    const auto& table = kernelTable();
    // The kernel is symmetric, so only |u| is looked up; u = -1.25 gives at = 640 and reads
    // table[640] with f = 0.
    const double at = std::abs(u) * tableSteps;
    const auto i = static_cast<size_t>(at);
    if (i >= table.size() - 1) return 0;
    const double f = at - static_cast<double>(i);
    return table[i] + (table[i + 1] - table[i]) * f;
}

}  // namespace

size_t resampledLength(size_t n, uint32_t fromRate, uint32_t toRate) {
    if (fromRate == 0 || toRate == 0) return 0;
    // Example: 44,100 points from 44,100 Hz to 22,050 Hz give 22,050; 3 points from 32,000 Hz give
    // llround(2.067) = 2.
    return static_cast<size_t>(std::llround(static_cast<double>(n) * toRate / fromRate));
}

std::vector<int16_t> resample(std::span<const int16_t> in, uint32_t fromRate, uint32_t toRate) {
    if (fromRate == toRate) return {in.begin(), in.end()};
    std::vector<int16_t> out(resampledLength(in.size(), fromRate, toRate));
    const double step = static_cast<double>(fromRate) / toRate;  // input samples per output sample
    // Example: 44,100 to 22,050 Hz gives step 2 and cutoff 0.5 × 0.92 = 0.46 of the input Nyquist;
    // up-sampling keeps cutoff at 0.92.
    const double cutoff = std::min(1.0, 1.0 / step) * cutoffMargin;  // relative to the input Nyquist
    // With cutoff 0.46 the kernel spans about 8 / 0.46 ≈ 17.4 input samples on each side of the
    // centre.
    const double reach = zeroCrossings / cutoff;                      // kernel half-width in input samples
    const auto last = static_cast<std::ptrdiff_t>(in.size()) - 1;
    for (size_t n = 0; n < out.size(); ++n) {
        const double centre = static_cast<double>(n) * step;
        // Taps are clipped to the input, so near either end fewer points contribute and the sum is
        // not renormalised for the missing ones.
        const auto first = std::max<std::ptrdiff_t>(0, static_cast<std::ptrdiff_t>(std::ceil(centre - reach)));
        const auto final = std::min<std::ptrdiff_t>(last, static_cast<std::ptrdiff_t>(std::floor(centre + reach)));
        double sum = 0;
        for (std::ptrdiff_t k = first; k <= final; ++k)
            sum += in[static_cast<size_t>(k)] * kernel((static_cast<double>(k) - centre) * cutoff);
        // The stretched kernel integrates to 1/cutoff, so multiplying by cutoff keeps unit gain;
        // ringing can overshoot, hence the clamp to the int16 range.
        out[n] = static_cast<int16_t>(std::clamp(std::lround(sum * cutoff), -32768L, 32767L));
    }
    return out;
}
