// Runs a program as a user would from a shell, for the tests of the command-line tools.
#pragma once

#include <string>

namespace testsupport {

struct CommandResult {
  int exitCode;        // -1 when the command could not start or was killed by a signal
  std::string output;  // standard output and standard error, interleaved as written
};

// Runs a command line through the shell. Callers build it only from their own constant
// arguments and paths they made, never from outside input.
CommandResult runCommand(const std::string& command);

}  // namespace testsupport
