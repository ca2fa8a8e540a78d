// SPDX-License-Identifier: MIT
// What the conversions ask of the system beyond plain files, in one place:
// an anonymous memory file, a file without a name, the lock that marks a
// temporary file as in work, and random bytes for temporary names. A POSIX system (Linux) has them all; a
// browser's file system has none, converts in one thread of one process and
// gets the nearest thing each time, so that the conversions run the same
// code to the same bytes everywhere. CMake chooses the implementation:
// platform_posix.cpp or platform_browser.cpp.
#pragma once

#include <cstddef>
#include <string>

namespace quavora {

// A new anonymous file in memory, open for reading and writing, that the
// path fdpath() gives can open once more; -1 where the system has none.
int memoryfile();

// A new file without a name in the directory `dir`, open for reading and
// writing, which fdpath() opens once more; -1 (errno set) where the system
// or the directory's file system cannot make one.
int unnamedfile(const std::string& dir);

// The path by which a descriptor that memoryfile() or unnamedfile() gave is
// opened once more.
std::string fdpath(int fd);

// Marks the open file `fd` as in work, for as long as it stays open, so that
// removestale() of another run leaves it alone.
void lockinwork(int fd);

// Takes the in-work mark of `fd` if no live writer holds it; true when taken
// (the file is stale).
bool lockstale(int fd);

// Fills `n` bytes (at most 256) with random ones from the system's
// generator; false when it has none to give.
bool randombytes(unsigned char* bytes, std::size_t n);

}  // namespace quavora
