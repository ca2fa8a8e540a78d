// SPDX-License-Identifier: MIT
#include "midierror.h"

#include <string>

namespace {

// A count with a comma between groups of three digits, as every count of the
// library's messages (not a byte offset, which is a position).
std::string grouped(long n) {
  std::string digits = std::to_string(n);
  for (std::size_t at = digits.size(); at > 3 && digits[at - 4] != '-'; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

std::string describe(long offset, long needed, long filesize) {
  return "the file ends early: " + grouped(needed) + (needed == 1 ? " byte" : " bytes") +
         " needed at byte offset " + std::to_string(offset) + ", but the file has only " + grouped(filesize) +
         " bytes";
}

}  // namespace

// The base class stores its own copy of the temporary string.
MidiTruncated::MidiTruncated(long offset, long needed, long filesize)
    : std::runtime_error(describe(offset, needed, filesize)), offset_(offset) {}

MidiTruncated::MidiTruncated(long offset, const std::string& what) : std::runtime_error(what), offset_(offset) {}

MidiTruncated MidiTruncated::cutchunk(long offset, long length, long left) {
  return MidiTruncated(offset, "the chunk claims " + grouped(length) + (length == 1 ? " byte; " : " bytes; ") +
                                   grouped(left) + (left == 1 ? " is left" : " are left"));
}
