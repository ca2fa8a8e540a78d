// SPDX-License-Identifier: MIT
// The command line's JSON: text and file names as JSON strings, the object
// that reports one file of a conversion run (--json), and the one that
// describes a file (info --json).
#pragma once

#include <cstdint>
#include <string>

#include "fileinfo.h"
#include "quavora.h"

namespace quavora {

// Text of a file as UTF-8: kept when it is valid UTF-8, else read as
// Latin-1, the usual encoding of names in older files.
std::string utf8(const std::string& s);

// Text of a file (as utf8() reads it) as a JSON string.
std::string jsonstring(const std::string& s);

// A file name as a JSON string that gives its exact bytes back: valid UTF-8
// stays as it is, and every other byte B is written as the lone surrogate
// U+DC00 + B, the convention by which Python's os.fsencode() restores it.
std::string jsonpath(const std::string& s);

// The number `v` as printf's `format` writes it.
std::string numbertext(double v, const char* format);

// A number of seconds with six decimals, or null when negative (not known).
std::string jsonseconds(double seconds);

// {"before": ..., "after": ...}: a song's length in seconds before and after
// a conversion, each null when not known.
std::string jsonlengths(double before, double after);

// What the report of one file says besides its outcome.
struct JsonFacts {
  bool skipped = false;           // not converted because its output exists
  std::int64_t inputbytes = -1;   // the source's size, -1 when not known
  std::int64_t outputbytes = -1;  // the output's size, -1 when none was written
};

// The object of one file of a run, on one line without its newline: file,
// outcome (converted, left_alone, failed, skipped), direction (merge, split
// or null), output, reason, notes, repairs, input_bytes, output_bytes and
// seconds, always in this order and all present (null where not known).
std::string jsonoutcome(const Outcome& outcome, const JsonFacts& facts);

// The description of the file `file` that `rep` gives, on one line without
// its newline: file, path, and (when its header was read) format,
// announced_tracks, division, tracks, first_tempo, tempo_changes,
// first_time_signature, length_ticks, length_seconds and damaged; then the
// conversion that would be made, with the song's seconds before and after it.
std::string jsoninfo(const std::string& file, const Report& rep);

}  // namespace quavora
