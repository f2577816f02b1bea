// Where every part of the patch compiler reports: messages of the form
// "file:line: error: ..." and "file:line: warning: ...", in the order found.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace patchc {

class Diagnostics {
 public:
  Diagnostics(std::string_view file, std::vector<std::string>& errors, std::vector<std::string>& warnings)
      : file_(file), errors_(errors), warnings_(warnings) {}

  void error(int line, const std::string& message) { errors_.push_back(locate(line) + ": error: " + message); }
  void warning(int line, const std::string& message) {
    warnings_.push_back(locate(line) + ": warning: " + message);
  }
  bool failed() const { return !errors_.empty(); }
  size_t errorCount() const { return errors_.size(); }

 private:
  std::string locate(int line) const { return std::string(file_) + ":" + std::to_string(line); }

  std::string_view file_;
  std::vector<std::string>& errors_;
  std::vector<std::string>& warnings_;
};

}  // namespace patchc
