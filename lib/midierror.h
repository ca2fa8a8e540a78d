// SPDX-License-Identifier: MIT
// The one exception of the library: the input ended inside data the reader
// needed (a truncated file).
#pragma once

#include <stdexcept>
#include <string>

#pragma GCC visibility push(default)

class MidiTruncated : public std::runtime_error {
 public:
  // `offset` is the byte offset of the first missing byte's request, `needed`
  // the number of bytes asked for there, `filesize` the size of the file.
  MidiTruncated(long offset, long needed, long filesize);

  // For a track chunk whose data begin at `offset` and that claims `length`
  // bytes where the file holds only `left` from there (a cut download): "the
  // chunk claims 3,669 bytes; 1,210 are left".
  static MidiTruncated cutchunk(long offset, long length, long left);

  // Byte offset at which the read that could not be satisfied began.
  long offset() const { return offset_; }

 private:
  MidiTruncated(long offset, const std::string& what);
  long offset_;
};

#pragma GCC visibility pop
