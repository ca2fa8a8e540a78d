// SPDX-License-Identifier: MIT
// Running the command line program as a user runs it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace clirun {

struct CliRun {
  int status;  // the exit status, -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// Runs quavora-cli with `args` (already quoted for the shell) in `dir`, with
// `env` (assignments or an env command) in front; standard input is empty,
// or the file `input` (relative to `dir`) through a pipe.
CliRun cli(const std::string& dir, const std::string& args, const std::string& env = "",
           const std::string& input = "");

// quavora-cli started in the background with `args` in `dir`, in a process
// group of its own (as a shell starts a job), its output going to files;
// `env` holds assignments ("NAME=value") added to its environment.
class CliProcess {
 public:
  CliProcess(const std::string& dir, const std::vector<std::string>& args, const std::vector<std::string>& env = {});
  // Kills the program and its group if it still runs.
  ~CliProcess();
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  pid_t pid() const { return pid_; }
  // The program's children now.
  std::vector<pid_t> children() const;
  // Waits for the end of the program and returns what it did.
  CliRun wait();

 private:
  std::string dir_;
  pid_t pid_ = -1;
};

}  // namespace clirun
