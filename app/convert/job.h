// SPDX-License-Identifier: MIT
// What both faces of the application share besides the conversion itself
// (quavora.h): the failure of a conversion, the root of the outputs, and
// the entry point that takes a file title and the current directory.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "quavora.h"

namespace quavora {

// A conversion that cannot be completed; the message says what is wrong
// (for a damaged file: what, in which track, at which byte offset).
class ConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// 1234567 as "1,234,567": every count a person reads.
std::string grouped(std::int64_t n);

// The root under which FORMAT0 and FORMAT1 are made: `option` (--root) when
// given, else $QUAVORA_ROOT, else the home directory.
std::string rootdir(const char* option);

// True when `path` names a folder (a link to one included).
bool isdir(const std::string& path);

// Ends the reason of a conversion that failed without repair with the hint
// that names `option`, the face's own name of the repair switch, when the
// repair mends it: a check of the same source with repair on converts it.
// Asks `notifier` (when not null) only whether to stop.
void hintrepair(Outcome& outcome, const Source& source, const Target& target, const Settings& settings,
                Notifier* notifier, const std::string& option);

// --- The entry point of a program that hands over a file title --------------
// A program written for one conversion at a time points `input` at the title
// of the file to convert (relative to the current directory) and calls
// Format1or0(), which converts it in the direction its header calls for into
// FORMAT0 or FORMAT1 under rootdir(nullptr), and then points `dirname` and
// `output` at the output's folder and path (null when nothing was written).
// Throws ConvertError when the conversion fails; a file left alone returns.
// One caller at a time: these are the one conversion of such a program.
// Every face of the application uses Conversion instead.
extern const char* input;
extern const char* dirname;
extern const char* output;
void Format1or0();

}  // namespace quavora
