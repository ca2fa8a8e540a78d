// Running the command line program as a user runs it.
#pragma once

#include <string>

namespace clirun {

struct CliRun {
  int status;  // the exit status, -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// Runs quavora-cli with `args` (already quoted for the shell) in `dir`, with
// `env` (assignments or an env command) in front; standard input is empty.
CliRun cli(const std::string& dir, const std::string& args, const std::string& env = "");

}  // namespace clirun
