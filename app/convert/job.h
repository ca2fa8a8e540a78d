// What both faces of the application share: the job state of the conversion
// in progress, the conversions themselves, and one notion of "convert this
// file" with one way of reporting what became of it.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "quavora.h"

class MidiWrite;

namespace quavora {

// --- Job state of the conversion in progress --------------------------------
// Title of the file to convert; the conversions open it relative to the
// current directory.
extern const char* input;
// Output directory of the conversion in progress (the root joined with FORMAT0
// or FORMAT1).
extern const char* dirname;
// Final path of the conversion's output file.
extern const char* output;
// The conversion's writer; its readers forward their events to it.
extern MidiWrite* write;
// When set, the merge keeps the pause before each track's closing End of
// Track, so that the output lasts as long as the longest input track.
extern bool keeplength;
// When set, the conversions repair what players get past in a damaged file
// (a data byte above 127, a stray status byte, a cut track, ...) and name
// each repair in the report; otherwise a damaged file is refused.
extern bool repair;

// A conversion that cannot be completed; the message says what is wrong
// (for a damaged file: what, in which track, at which byte offset).
class ConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The root under which FORMAT0 and FORMAT1 are made: `option` (--root) when
// given, else $QUAVORA_ROOT, else the home directory.
std::string rootdir(const char* option);

// --- The conversions --------------------------------------------------------
// Each reads `input` and throws ConvertError on failure; the output is
// written to a temporary file and renamed over its final name on success.
// They run with the root and notifier of convertfile().
void Format1or0();  // chooses by the header: format 1 merges, format 0 splits
void midi1to0();    // format 1 to format 0
void midifmt();     // format 0 to format 1

}  // namespace quavora
