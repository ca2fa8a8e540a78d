/*
 * Turns the three numbers into the exception's message text and also keeps the offset as a number.
 */
#include "midierror.h"

#include <string>

namespace {

std::string describe(long offset, long needed, long filesize) {
  return "the file ends early: " + std::to_string(needed) + (needed == 1 ? " byte" : " bytes") +
         " needed at byte offset " + std::to_string(offset) + ", but the file has only " +
         std::to_string(filesize) + " bytes";
}

}  // namespace

// The base class stores its own copy of the temporary string.
MidiTruncated::MidiTruncated(long offset, long needed, long filesize)
    : std::runtime_error(describe(offset, needed, filesize)), offset_(offset) {}
