// Pitch measurement for the tuning tests: partials by a Hann-windowed DFT at chosen
// frequencies, and a fine frequency from the phase advance of one bin between windows.
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace songtest {

inline constexpr double kRate = 44100.0;

inline double noteFrequency(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }
inline double noteOfFrequency(double hz) { return 69.0 + 12.0 * std::log2(hz / 440.0); }
inline double cents(double hz, double referenceHz) { return 1200.0 * std::log2(hz / referenceHz); }

// The Hann-windowed DFT of x[start, start + length) at one frequency, with the phase
// measured from sample 0 of x, so that windows at different starts compare directly.
inline std::complex<double> dftAt(const std::vector<double>& x, size_t start, size_t length, double hz) {
  std::complex<double> sum = 0;
  const double w = 2 * M_PI * hz / kRate;
  for (size_t i = 0; i < length; ++i) {
    const double hann = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(length));
    const double phase = w * double(start + i);
    sum += x[start + i] * hann * std::complex<double>(std::cos(phase), -std::sin(phase));
  }
  return sum;
}

// Window length for a frequency: long enough to part it from its octaves.
inline size_t windowFor(double hz) { return hz < 150 ? 16384 : hz < 400 ? 8192 : 4096; }

// The frequency of the partial near referenceHz (within about 80 Hz), from the mean
// phase advance of its DFT bin between windows 256 samples apart. 0 when x is too short.
inline double refineFrequency(const std::vector<double>& x, double referenceHz) {
  constexpr size_t kHop = 256;
  const size_t window = windowFor(referenceHz);
  if (x.size() < window + 2 * kHop) return 0;
  std::complex<double> advance = 0;
  std::complex<double> previous = dftAt(x, 0, window, referenceHz);
  for (size_t start = kHop; start + window <= x.size(); start += kHop) {
    const std::complex<double> current = dftAt(x, start, window, referenceHz);
    advance += current * std::conj(previous);
    previous = current;
  }
  return referenceHz + std::arg(advance) * kRate / (2 * M_PI * kHop);
}

// Magnitude of the partial at hz over the whole of x (windows averaged).
inline double magnitudeAt(const std::vector<double>& x, double hz) {
  const size_t window = std::min(x.size(), windowFor(hz));
  double sum = 0;
  int count = 0;
  for (size_t start = 0; start + window <= x.size(); start += window / 2, ++count)
    sum += std::abs(dftAt(x, start, window, hz));
  return count ? sum / count : 0;
}

// The lowest partial within `share` of the strongest one, on a grid of quarter tones
// from 25 Hz to 5 kHz, measured over the first 8,192 samples of x: a fundamental that
// also holds for inharmonic sounds such as bells, whose autocorrelation misleads.
inline double lowestStrongPartial(const std::vector<double>& x, double share = 0.3) {
  constexpr size_t kWindow = 8192;
  if (x.size() < kWindow) return 0;
  std::vector<std::pair<double, double>> spectrum;  // (hz, magnitude)
  double strongest = 0;
  for (double note = noteOfFrequency(25); note <= noteOfFrequency(5000); note += 0.5) {
    const double hz = noteFrequency(note);
    spectrum.push_back({hz, std::abs(dftAt(x, 0, kWindow, hz))});
    strongest = std::max(strongest, spectrum.back().second);
  }
  for (size_t i = 1; i + 1 < spectrum.size(); ++i)
    if (spectrum[i].second >= share * strongest && spectrum[i].second >= spectrum[i - 1].second &&
        spectrum[i].second >= spectrum[i + 1].second)
      return spectrum[i].first;
  return 0;
}

}  // namespace songtest
