// SPDX-License-Identifier: MIT
#include "cli.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "paths.h"
#include "fixtures.h"

namespace clirun {

// Runs the program in two ways: cli() goes through a shell and blocks until the end, while
// CliProcess forks and lets the test go on until wait(). In cli() standard output comes back
// through the popen pipe, whereas a CliProcess writes it to .stdout in the directory; errors go to
// .stderr there in both. A waited-for process that did not exit normally gives status -1.
CliRun cli(const std::string& dir, const std::string& args, const std::string& env, const std::string& input) {
  const std::string errfile = dir + "/.stderr";
  // A pipe, as a pipeline hands it over: no size, no seeking.
  const std::string from = input.empty() ? "" : "cat '" + input + "' | ";
  // The program stands last in the pipeline, so the shell's status is its own and not that of cat,
  // and env and the 2> apply to it alone.
  const std::string command = "cd '" + dir + "' && " + from + env + " '" + testpaths::binary("app/quavora-cli") +
                              "' " + args + " 2>'" + errfile + "'" + (input.empty() ? " </dev/null" : "");
  CliRun r;
  std::FILE* p = ::popen(command.c_str(), "r");
  char buf[512];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
  const int status = ::pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const Bytes err = readfile(errfile);
  r.err.assign(err.begin(), err.end());
  return r;
}

CliProcess::CliProcess(const std::string& dir, const std::vector<std::string>& args,
                       const std::vector<std::string>& env)
    : dir_(dir) {
  const std::string program = testpaths::binary("app/quavora-cli");
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const std::string out = dir + "/.stdout", err = dir + "/.stderr";
  pid_ = ::fork();
  if (pid_ == 0) {
    ::setpgid(0, 0);
    const int in = ::open("/dev/null", O_RDONLY);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    // The files are opened before the chdir, so that a relative dir still names the same place.
    if (in < 0 || o < 0 || e < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    for (const std::string& assignment : env) ::putenv(const_cast<char*>(assignment.c_str()));  // this copy's own
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (pid_ > 0) ::setpgid(pid_, pid_);  // also here, so that the group exists when the caller signals it
}

CliProcess::~CliProcess() {
  if (pid_ > 0) {
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::vector<pid_t> CliProcess::children() const {
  std::vector<pid_t> kids;
  // Linux lists here the children started by the main thread; when the file cannot be opened, the
  // result is empty.
  std::ifstream in("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/children");
  for (pid_t p; in >> p;) kids.push_back(p);
  return kids;
}

CliRun CliProcess::wait() {
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
  }
  // Once reaped, the pid may be given to another process, so the destructor must not signal it.
  pid_ = -1;
  CliRun r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const Bytes out = readfile(dir_ + "/.stdout"), err = readfile(dir_ + "/.stderr");
  r.out.assign(out.begin(), out.end());
  r.err.assign(err.begin(), err.end());
  return r;
}

}  // namespace clirun
