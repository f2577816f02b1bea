// Named figures of one benchmark run, in the order measured. A run prints them as
// "metric NAME VALUE" lines for the comparison mode, which reads them back.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bench {

using Metrics = std::vector<std::pair<std::string, double>>;

inline constexpr const char* kMetricPrefix = "metric ";

std::string metricLine(const std::string& name, double value);
// The metric of one line of a run's output, or nothing for other lines.
std::optional<std::pair<std::string, double>> parseMetricLine(const std::string& line);

double median(std::vector<double> values);

}  // namespace bench
