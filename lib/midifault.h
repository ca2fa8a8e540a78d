// SPDX-License-Identifier: MIT
// midiio::Error: why a file cannot be read, for the interfaces that throw
// rather than return 0 (the events of a file in a loop). Its text names the
// place: "track N, byte offset X: what", either part left out where it is
// not known, the same text the conversions give for a damaged file.
#pragma once

#include <stdexcept>
#include <string>

#pragma GCC visibility push(default)

namespace midiio {

class Error : public std::runtime_error {
 public:
  // `track` is the track chunk's number from 1 (0: none), `offset` the byte
  // offset of the event or chunk that is damaged (-1: none), `what` the reason.
  Error(int track, long offset, const std::string& what);
  // A reason that belongs to no track and no offset (a file that cannot be opened).
  explicit Error(const std::string& what) : Error(0, -1, what) {}

  int track() const { return track_; }
  long offset() const { return offset_; }

  // The text of Error(track, offset, what).
  static std::string describe(int track, long offset, const std::string& what);

 private:
  int track_;
  long offset_;
};

}  // namespace midiio

#pragma GCC visibility pop
