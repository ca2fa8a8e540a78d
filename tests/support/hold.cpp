// SPDX-License-Identifier: MIT
#include "hold.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace clirun {

namespace {

constexpr int patience = 120 * 1000;  // milliseconds; only a hung program waits that long

// A descriptor that becomes readable when process `pid` ends, -1 when it has.
int pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

}  // namespace

Hold::Hold(const std::string& dir) : dir_(dir) {
  std::filesystem::create_directories(dir_);
  ::mkfifo((dir_ + "/held").c_str(), 0600);
  // Read and write: the workers' opens never wait, and the FIFO never ends.
  fifo_ = ::open((dir_ + "/held").c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
}

Hold::~Hold() {
  if (fifo_ >= 0) ::close(fifo_);
}

std::string Hold::env() const { return "QUAVORA_TEST_HOLD=" + dir_; }

Hold::Held Hold::next() {
  for (;;) {
    if (const std::size_t nl = pending_.find('\n'); nl != std::string::npos) {
      const std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      const std::size_t space = line.find(' ');
      Held h;
      h.pid = static_cast<pid_t>(std::atol(line.substr(0, space).c_str()));
      h.file = space == std::string::npos ? "" : line.substr(space + 1);
      return h;
    }
    pollfd p = {fifo_, POLLIN, 0};
    const int ready = ::poll(&p, 1, patience);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return Held();
    char buf[512];
    const ssize_t n = ::read(fifo_, buf, sizeof buf);
    if (n > 0) pending_.append(buf, static_cast<std::size_t>(n));
  }
}

void Hold::release(const Held& held) {
  // Opening needs the worker's own open of its FIFO, which follows its line at
  // once; closing is its signal to go on. A worker that ended meanwhile (the
  // run was stopped) needs no release.
  const std::string fifo = dir_ + "/" + std::to_string(held.pid);
  const int end = pidfd(held.pid);
  for (;;) {
    const int go = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (go >= 0) {
      ::close(go);
      break;
    }
    pollfd p = {end, POLLIN, 0};
    if (errno != ENXIO || end < 0 || ::poll(&p, 1, 1) != 0) break;
  }
  if (end >= 0) ::close(end);
}

void Hold::releaseuntil(pid_t pid) {
  const int end = pidfd(pid);
  if (end < 0) return;
  for (;;) {
    if (pending_.find('\n') != std::string::npos) {
      release(next());
      continue;
    }
    pollfd p[2] = {{fifo_, POLLIN, 0}, {end, POLLIN, 0}};
    const int ready = ::poll(p, 2, patience);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (p[1].revents & POLLIN)) break;
    release(next());
  }
  ::close(end);
}

bool Hold::ended(pid_t pid) {
  const int end = pidfd(pid);
  if (end < 0) return errno == ESRCH;
  pollfd p = {end, POLLIN, 0};
  int ready;
  do ready = ::poll(&p, 1, patience);
  while (ready < 0 && errno == EINTR);
  ::close(end);
  return ready > 0;
}

}  // namespace clirun
