// SPDX-License-Identifier: MIT
// The system calls of platform.h on Linux.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>

#include "platform.h"

namespace quavora {

int memoryfile() { return ::memfd_create("quavora-spill", MFD_CLOEXEC); }

int unnamedfile(const std::string& dir) { return ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); }

// Opened again, the file has its own offset; the path holds only while `fd` is open.
std::string fdpath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The kernel drops a flock when the open file's last descriptor closes, even after a crash.
void lockinwork(int fd) { ::flock(fd, LOCK_EX); }

bool lockstale(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

bool randombytes(unsigned char* bytes, std::size_t n) {
  // A short count fails as -1 does.
  return ::getrandom(bytes, n, 0) == static_cast<ssize_t>(n);
}

}  // namespace quavora
