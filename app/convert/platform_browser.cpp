// SPDX-License-Identifier: MIT
// platform.h in a browser (WebAssembly, the in-memory file system): every
// file lives in memory already, and there are neither descriptors to reopen
// by a path nor other processes to hold a lock against. The spills then take
// the named temporary file that is unnamed again at once, which this file
// system keeps alive through the open descriptor.
#include <unistd.h>

#include <cerrno>

#include "platform.h"

namespace quavora {

int memoryfile() { return -1; }

int unnamedfile(const std::string&) {
  errno = EOPNOTSUPP;
  return -1;
}

std::string fdpath(int) { return std::string(); }

void lockinwork(int) {}

// One thread of one process converts, so no other writer is alive.
bool lockstale(int) { return true; }

// The browser's crypto.getRandomValues, through the C library.
bool randombytes(unsigned char* bytes, std::size_t n) { return ::getentropy(bytes, n) == 0; }

}  // namespace quavora
