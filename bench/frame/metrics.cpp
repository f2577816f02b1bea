/*
 * Formats and reads back the "metric NAME VALUE" lines a benchmark run prints, and takes the
 * median of repeated figures.
 */
#include "bench/frame/metrics.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace bench {

std::string metricLine(const std::string& name, double value) {
  char text[64];
  // "%.6g" keeps six significant digits, so a value read back through parseMetricLine can differ
  // from the double that was printed beyond that precision.
  std::snprintf(text, sizeof text, " %.6g", value);
  return kMetricPrefix + name + text;
}

std::optional<std::pair<std::string, double>> parseMetricLine(const std::string& line) {
  const std::string prefix = kMetricPrefix;
  if (line.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  const auto space = line.find(' ', prefix.size());
  // The name runs from the prefix to the first space after it; a line with no space, or with a
  // space right after the prefix (an empty name), is not a metric.
  if (space == std::string::npos || space == prefix.size()) return std::nullopt;
  double value = 0.0;
  const char* begin = line.data() + space + 1;
  const char* end = line.data() + line.size();
  const auto [at, error] = std::from_chars(begin, end, value);
  // The number must fill the rest of the line exactly: "metric x 1.5ms" fails because `at` stops
  // before "ms", and from_chars skips no spaces, so a doubled space fails too; infinities and NaN
  // are refused.
  if (error != std::errc{} || at != end || !std::isfinite(value)) return std::nullopt;
  return std::pair{line.substr(prefix.size(), space - prefix.size()), value};
}

double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  // An even count averages the two middle values: {9, 1, 4, 3} sorts to {1, 3, 4, 9} and gives 0.5
  // * (3 + 4) = 3.5; an empty list gives 0.
  return values.size() % 2 ? values[mid] : 0.5 * (values[mid - 1] + values[mid]);
}

}  // namespace bench
