// Pieces the conversions share: where the output goes and how it is
// committed, how a damaged input is reported, and the forwarding of meta
// events too long for the reader's window.
#pragma once

#include <memory>
#include <string>

#include "job.h"

class MidiRead;

namespace quavora {

// The root and notifier of the file being converted (set by convertfile).
extern std::string jobroot;
extern Notifier* jobnotifier;
// What became of the file being converted; the conversions and the probe fill it in.
extern Outcome jobresult;

// Records that the file is left alone, and why.
void leavealone(const std::string& reason);

// The message for an input that cannot be opened ("cannot open NAME: reason").
std::string cannotopen(const char* name);

// The output of one conversion. The events go to a temporary file beside the
// final name, which is renamed over that name only once it is complete, so a
// failed conversion leaves an older output as it was and no partial file.
class OutputFile {
 public:
  // Makes the directory `sub` (FORMAT0 or FORMAT1) under the root when it is
  // missing, sets dirname and output for the file named by input, and creates
  // the temporary file. Throws ConvertError when the directory cannot be made,
  // the temporary file cannot be created, or the output would be the input.
  explicit OutputFile(const char* sub);
  // Removes the temporary file unless commit() has renamed it.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Path of the temporary file the writer writes.
  const char* temppath() const { return temp_.c_str(); }
  // Closes `writer` (completing the file), checks that every byte reached the
  // disk and renames the file over the final name; throws ConvertError if not.
  void commit(std::unique_ptr<MidiWrite>& writer);

 private:
  std::string dir_;
  std::string final_;
  std::string temp_;
  bool committed_ = false;
};

// Throws ConvertError for a damaged input: "track N, byte offset X: what".
// A trackno of 0 leaves the track out.
[[noreturn]] void damaged(int trackno, long offset, const std::string& what);

// Hands a meta event to the writer in `write`. Data the reader delivered
// (`data` not null, or len 0) is written as it is; data longer than the
// reader's window is read from `reader` piece by piece and streamed to the
// writer, so that no meta event is dropped or written without its data.
void copymeta(MidiRead& reader, int what, int len, const unsigned char* data);

// Shows a completion notice through the face's notifier.
void shownotice(const char* caption, const char* text);

// Runs `reader` over its whole file and turns a failed traversal or a
// truncated file into ConvertError naming the track and byte offset.
void runall(MidiRead& reader);

}  // namespace quavora
