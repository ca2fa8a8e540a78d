// Pieces the conversions share: where the output goes and how it is
// committed, how a damaged input is reported, and the forwarding of meta
// events too long for the reader's window.
#pragma once

#include <memory>
#include <string>

#include "job.h"
#include "safeoutput.h"

class MidiRead;

namespace quavora {

// The root and notifier of the file being converted (set by convertfile).
extern std::string jobroot;
extern Notifier* jobnotifier;
// What became of the file being converted; the conversions and the probe fill it in.
extern Outcome jobresult;
// The folder below FORMAT0 or FORMAT1 that the output goes to ("" for none).
extern std::string jobsubdir;
// Set while checkfile() runs: the conversion writes nothing.
extern bool dryrun;

// Records that the file is left alone, and why.
void leavealone(const std::string& reason);

// The message for an input that cannot be opened ("cannot open NAME: reason").
std::string cannotopen(const char* name);

// The output of one conversion, written safely (see SafeOutput) under its
// final name in the FORMAT0 or FORMAT1 directory.
class OutputFile : public SafeOutput {
 public:
  // Makes the directory `sub` under the root (and jobsubdir below it) when it
  // is missing and sets dirname and output for the file named by input.
  // Throws ConvertError when the directory cannot be made or the output would
  // be the input. In a dry run it makes nothing and only checks that it could.
  explicit OutputFile(const char* sub);

  // As SafeOutput::commit, and records the output as the job's result.
  void commit(std::unique_ptr<MidiWrite>& writer);
};

// Throws ConvertError for a damaged input: "track N, byte offset X: what".
// A trackno of 0 leaves the track out.
[[noreturn]] void damaged(int trackno, long offset, const std::string& what);

// Hands a meta event to the writer in `write`. Data the reader delivered
// (`data` not null, or len 0) is written as it is; data longer than the
// reader's window is read from `reader` piece by piece and streamed to the
// writer, so that no meta event is dropped or written without its data.
void copymeta(MidiRead& reader, int what, int len, const unsigned char* data);

// Tells the face how far a conversion has come through its input and stops
// the conversion (ConvertError "cancelled") when the face asks for that.
// Cheap enough for every event: it works only when a new percent is reached.
class JobProgress {
 public:
  // `total` is the amount of work of the whole conversion (bytes to read).
  explicit JobProgress(long total) : total_(total > 0 ? total : 1) {}
  JobProgress(const JobProgress&) = delete;
  JobProgress& operator=(const JobProgress&) = delete;

  // Reports that `done` of the total is done.
  void at(long done) {
    if (done >= next_) step(done);
  }

 private:
  void step(long done);
  long total_;
  long next_ = 0;
};

// Shows a completion notice through the face's notifier.
void shownotice(const char* caption, const char* text);

// Runs `reader` over its whole file and turns a failed traversal or a
// truncated file into ConvertError naming the track and byte offset.
void runall(MidiRead& reader);

}  // namespace quavora
