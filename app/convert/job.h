// What both faces of the application share: the job state of the conversion
// in progress, the conversions themselves, and one notion of "convert this
// file" with one way of reporting what became of it.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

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

// How a face shows a completion notice to a person (a line on standard output,
// a message box). The conversions call it once, after the output is complete.
class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual void notice(const char* caption, const char* text) = 0;
  // How far the conversion in work has come, 0 to 100; called from the
  // converting thread each time the percentage changes.
  virtual void progress(int percent) { (void)percent; }
  // True once the person has asked to stop; the conversion then fails with
  // "cancelled" and leaves no output behind. Asked as often as progress.
  virtual bool cancelled() { return false; }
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

// --- One file, start to end -------------------------------------------------
struct Outcome {
  enum Kind { converted, leftalone, failed };
  Kind kind = failed;
  std::string file;     // the path as the user gave it
  std::string output;   // the full output path, when converted
  std::string caption;  // the completion notice, when converted
  std::string text;
  std::string reason;   // why it was left alone or failed
  // Further lines of the report about a converted file, each printed on a
  // line of its own after the outcome's line ("carried 2 unknown chunks ...").
  std::vector<std::string> notes;
  // Set by checkfile(): the outcome says what a conversion would do.
  bool check = false;
};

// Converts the file at `path` (absolute or relative to the current directory)
// in the direction its header calls for, into the FORMAT0 or FORMAT1 directory
// under `root`, or into the folder `subdir` (relative, "" for none) below it,
// made when missing. Enters the file's folder for the conversion and returns
// to the current one; shows the completion notice through `notifier`. Never
// throws for a bad file: the outcome says what happened.
Outcome convertfile(const std::string& path, const std::string& root, Notifier& notifier,
                    const std::string& subdir = "");

// Runs the same conversion as convertfile() with the same arguments, reading
// and judging every byte, but writes nothing: no folder, no temporary file, no
// output, and no completion notice. The outcome (with `check` set) is what
// convertfile() would return, with the output path it would write; a failure
// that only the disk can show (a full disk) is not foreseen.
Outcome checkfile(const std::string& path, const std::string& root, Notifier& notifier,
                  const std::string& subdir = "");

// As convertfile() (or checkfile(), when `check`), but the output is written
// to the path `to` (absolute or relative to the current directory) in place
// of the FORMAT0 or FORMAT1 folder; the folder of `to` must exist, and is
// not made. The same safety holds: a temporary file renamed over `to` only
// when complete (an older file there is kept on failure), never the input.
Outcome convertto(const std::string& path, const std::string& to, Notifier& notifier, bool check = false);

// One line a person can read about an outcome ("SONG.MID: converted to ...",
// "... left alone: format 2 ...", "... failed: ..."; for a check "would be
// converted: ...", "would be left alone: ...", "would fail: ...").
std::string describe(const Outcome& outcome);

}  // namespace quavora
