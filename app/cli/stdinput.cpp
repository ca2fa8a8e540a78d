// SPDX-License-Identifier: MIT
#include "stdinput.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "job.h"
#include "platform.h"
#include "safeoutput.h"

namespace quavora {

// Reads standard input whole into memory and, on request, copies it to a descriptor that path()
// names. Both steps keep their result, so later calls repeat no work. The descriptor belongs to
// the object and is closed with it, so read() has to come before path().
StandardInput::~StandardInput() {
  if (fd_ >= 0) ::close(fd_);
}

std::string StandardInput::read() {
  if (read_) return why_;
  read_ = true;
  unsigned char buf[65536];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return why_ = syserror("cannot read", "standard input");
    if (n == 0) return why_;
    bytes_.insert(bytes_.end(), buf, buf + n);
  }
}

const std::string& StandardInput::path() {
  if (fd_ >= 0) return path_;
  fd_ = memoryfile();
  if (fd_ < 0) {
    const char* tmp = std::getenv("TMPDIR");
    fd_ = unnamedfile(tmp && *tmp ? tmp : "/tmp");
  }
  if (fd_ < 0) throw ConvertError(syserror("cannot keep standard input in", "memory"));
  // write() may take only part of the bytes, so each round goes on from where the last one
  // stopped.
  for (std::size_t at = 0; at < bytes_.size();) {
    const ssize_t put = ::write(fd_, bytes_.data() + at, bytes_.size() - at);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) throw ConvertError(syserror("cannot keep standard input in", "memory"));
    at += static_cast<std::size_t>(put);
  }
  path_ = fdpath(fd_);
  return path_;
}

}  // namespace quavora
