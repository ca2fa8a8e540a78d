// SPDX-License-Identifier: MIT
// Holding the workers of a run at a known point: under a Hold's env(), each
// worker of quavora-cli stops half way through each file it converts (with
// its temporary file made and its progress sent) until the test lets it go,
// so that what a test watches never depends on the machine's speed.
#pragma once

#include <sys/types.h>

#include <string>

namespace clirun {

class Hold {
 public:
  struct Held {
    pid_t pid = -1;    // the worker, -1 when none came
    std::string file;  // the file it converts, as the run names it
  };

  // Makes the folder `dir` with the FIFO the workers report on.
  explicit Hold(const std::string& dir);
  ~Hold();
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

  // The assignment that puts a run under this hold.
  std::string env() const;
  // Waits for the next worker to be held; none (pid -1) after two minutes,
  // which only a broken program takes.
  Held next();
  // Lets the worker `held` go on.
  void release(const Held& held);
  // Lets every worker held from now on go on at once, until process `pid`
  // (the run, or a shell around it) has ended.
  void releaseuntil(pid_t pid);
  // Waits until process `pid`, not a child of the test, has ended.
  static bool ended(pid_t pid);

 private:
  std::string dir_;
  int fifo_ = -1;
  std::string pending_;  // read, not yet a whole line
};

}  // namespace clirun
