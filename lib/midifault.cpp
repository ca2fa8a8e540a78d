// SPDX-License-Identifier: MIT
#include "midifault.h"

namespace midiio {

// The text is built for the base class before track_ and offset_ are set, so describe() is static
// and takes them as arguments.
Error::Error(int track, long offset, const std::string& what)
    : std::runtime_error(describe(track, offset, what)), track_(track), offset_(offset) {}

std::string Error::describe(int track, long offset, const std::string& what) {
  std::string where;
  if (track > 0) where = "track " + std::to_string(track);
  // Offset 0 counts as a place, track 0 does not: (0, 0, "bad") gives "byte offset 0: bad",
  // without a comma.
  if (offset >= 0) where += (where.empty() ? "" : ", ") + std::string("byte offset ") + std::to_string(offset);
  return where.empty() ? what : where + ": " + what;
}

}  // namespace midiio
