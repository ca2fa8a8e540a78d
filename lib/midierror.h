// The one exception of the library: the input ended inside data the reader
// needed (a truncated file).
#pragma once

#include <stdexcept>

#pragma GCC visibility push(default)

class MidiTruncated : public std::runtime_error {
 public:
  // `offset` is the byte offset of the first missing byte's request, `needed`
  // the number of bytes asked for there, `filesize` the size of the file.
  MidiTruncated(long offset, long needed, long filesize);

  // Byte offset at which the read that could not be satisfied began.
  long offset() const { return offset_; }

 private:
  long offset_;
};

#pragma GCC visibility pop
