// SPDX-License-Identifier: MIT
// Pieces the conversions share: the context of one conversion, where the
// output goes and how it is committed, how a damaged input is reported, and
// the report lines about what was carried besides the events.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "job.h"
#include "midierror.h"
#include "midiread.h"
#include "safeoutput.h"

namespace quavora {

// Bytes in memory (a source's, those a repair gave back, or a song the Python
// module describes) as a file the readers open by its path: an anonymous
// memory file, or where the system has none a temporary file that goes with
// this object.
class MemoryInput {
 public:
  // Copies the `size` bytes at `data`; throws ConvertError when that cannot
  // be done.
  MemoryInput(const void* data, std::size_t size);
  ~MemoryInput() { release(); }
  MemoryInput(const MemoryInput&) = delete;
  MemoryInput& operator=(const MemoryInput&) = delete;

  const std::string& path() const { return path_; }

 private:
  void release();

  int fd_ = -1;
  std::string path_;
  bool named_ = false;
};

// Everything one conversion needs and makes while it runs: what its
// Conversion was given, where its input is, and its outcome. Made by
// Conversion::run and passed by reference to the probe, the merge and the
// split; nothing of a conversion lives anywhere else.
struct Context {
  // Refers to the pieces of a Conversion, which outlive the context.
  Context(const Source& source, const Target& target, const Settings& settings, Notifier& notifier);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  const Source& source;
  const Target& target;
  const Settings& settings;
  Notifier& notifier;
  Outcome outcome;
  // The path every reader opens the input by: the source's, or that of the
  // copy of bytes in memory.
  std::string input;
  // The source's file name without its folder: the name of an output in a
  // folder, and what a message about the input calls it.
  std::string title;
  // A check: nothing is written.
  bool dry = false;
  // The bytes of a source in memory, as a file; null for a path.
  std::unique_ptr<MemoryInput> memory;

  // Sets `input`, copying a source in memory to a file first. Throws
  // ConvertError when that cannot be done.
  void openinput();
  // Sets `input` to a copy in memory of the `size` bytes at `data`, which
  // the readers then read in place of the source. Throws ConvertError when
  // that cannot be done.
  void openinput(const unsigned char* data, std::size_t size);
  // The options of the conversion's readers for a file as it stands: a data
  // byte above 127 refused (or clipped, with repair), a track ended at its
  // first End of Track, and the repairs under repair.
  int readeroptions() const;
  // Records that the file is left alone, and why.
  void leavealone(const std::string& reason);
  // Records the completion notice and shows it through the notifier (not in
  // a check).
  void shownotice(const char* caption, const char* text);
  // Adds the report lines about a file that `reader` has run over: a header
  // whose track count differs from the track chunks the file holds, the
  // chunks of unknown type carried (their types in `chunks`, in order), and
  // bytes behind the last chunk that were left out. `leftout` track chunks
  // beyond the header's count were left out (each with a line of its own).
  void notecarried(const MidiRead& reader, const std::vector<std::string>& chunks, int leftout = 0);
  // Adds mendlines() to the report.
  void notemends(const MidiRead& reader);
  void notemends(const std::vector<MidiRead::Mend>& mends, long uncounted);
};

// Converts as the context says: opens the input, probes its header and
// runs the conversion its format and the direction call for. Throws
// ConvertError (and whatever else fails) with the outcome filled in as far
// as it got.
void runconversion(Context& context);
// The two conversions, chosen by runconversion().
void midi1to0(Context& context);  // format 1 to format 0
void midifmt(Context& context);   // format 0 to format 1

// The message for an input that cannot be opened ("cannot open NAME: reason").
std::string cannotopen(const char* name);

// The output of one conversion, written safely (see SafeOutput) under its
// final name in the FORMAT0 or FORMAT1 directory, at the path the face
// chose, or in memory, as the context's target says.
class OutputFile : public SafeOutput {
 public:
  // Makes the directory `sub` under the target's root (and its sub-folder
  // below it) when it is missing, for the file named by the context's
  // title. Throws ConvertError when the directory cannot be made or the
  // output would be the input. In a check it makes nothing and only checks
  // that it could.
  static OutputFile open(Context& context, const char* sub);

  // As SafeOutput::commit, and records the output in the context's outcome.
  void commit(std::unique_ptr<MidiWrite>& writer);

 private:
  OutputFile(Context& context, std::string final);
  OutputFile(Context& context, Memory memory);
  OutputFile(Context& context, Stream stream);
  Context& context_;
};

// Throws ConvertError for a damaged input: "track N, byte offset X: what".
// A trackno of 0 leaves the track out.
[[noreturn]] void damaged(int trackno, long offset, const std::string& what);

// Tells the face how far a conversion has come through its input and stops
// the conversion (ConvertError "cancelled") when the face asks for that.
// Cheap enough for every event: it works only when a new percent is reached.
class JobProgress {
 public:
  // `total` is the amount of work of the whole conversion (bytes to read);
  // `notifier` hears of it and must outlive this object.
  JobProgress(Notifier& notifier, long total) : notifier_(notifier), total_(total > 0 ? total : 1) {}
  JobProgress(const JobProgress&) = delete;
  JobProgress& operator=(const JobProgress&) = delete;

  // Reports that `done` of the total is done.
  void at(long done) {
    if (done >= next_) step(done);
  }

 private:
  void step(long done);
  Notifier& notifier_;
  long total_;
  long next_ = 0;
};

// A reader of the conversions, whose error() fails the conversion with the
// reader's message.
class ConvertRead : public MidiRead {
 public:
  using MidiRead::MidiRead;
  void error(const char* msg) override;
};

// Fails the conversion for a file that ends inside data a reader needed
// (`cut`), in track `trackno` (0 for none).
[[noreturn]] void truncated(int trackno, const MidiTruncated& cut);

// Runs `read`, a step of reading the input, and fails the conversion when
// the file ends inside it, naming track `trackno` (0 for none) or, given
// the reader, the track it was in at that moment.
template <class Read>
decltype(auto) judged(int trackno, Read&& read) {
  try {
    return read();
  } catch (const MidiTruncated& cut) {
    truncated(trackno, cut);
  }
}
template <class Read>
decltype(auto) judged(const MidiRead& reader, Read&& read) {
  try {
    return read();
  } catch (const MidiTruncated& cut) {
    truncated(reader.trackno_, cut);
  }
}

// Runs `reader` over its whole file and turns a failed traversal or a
// truncated file into ConvertError naming the track and byte offset.
void runall(MidiRead& reader);

// The reasons every face gives for an input that holds no MIDI file to read,
// so that converting, copying and describing it say the same.
extern const char isfolder[];   // "is a folder"
extern const char emptyfile[];  // "empty file: not a MIDI file"
extern const char notregular[]; // "not a regular file (a pipe or a device)"
extern const char textmodedamage[];  // "damaged by a text-mode transfer: every LF became CR LF"

// Why the input `name` is no file to read, found without opening it (a
// pipe would wait for a writer): isfolder or notregular; "" for a regular
// file, and for one that cannot be looked at (opening it says why).
std::string notafile(const char* name);

// True for a regular file of no byte: no MIDI file, which a conversion
// leaves alone and a copy refuses.
bool isempty(const char* name);

// Throws ConvertError for an input that is no file to copy: notafile(), or
// an empty file (emptyfile).
void checkinput(const char* name);

// For the file of `reader` when a text-mode transfer damaged it
// (MidiRead::textmode()): refuses it (ConvertError, textmodedamage) unless
// `mend`, and then gives the bytes it held before the transfer and the report
// line of the undo. False, having read little more than the chunk heads, for
// any other file.
bool untextmode(MidiRead& reader, bool mend, std::vector<unsigned char>& bytes, std::string& line);

// The report lines of a repair log, by track and in the order met ("track 2:
// 14 data bytes above 127 clipped to 127 (first at byte offset 812)").
std::vector<std::string> mendlines(std::vector<MidiRead::Mend> mends, long uncounted = 0);
std::vector<std::string> mendlines(const MidiRead& reader);
// Appends the entries of reader's log to `into`, and their uncounted rest to `uncounted`.
void gathermends(const MidiRead& reader, std::vector<MidiRead::Mend>& into, long& uncounted);
// Why the track chunk at file position `chunk` of `name`, numbered
// `trackno`, cannot be decoded as it stands ("byte offset 812: undefined
// status byte F4"), or "" when it can.
std::string undecodable(const char* name, long chunk, int trackno);
// The report line for a track chunk beyond the header's count that was left
// out, and why.
std::string leftoutchunk(int trackno, const std::string& why);
// Why a merge fails on a file that holds no track chunk, and a split on a
// format 0 file that holds more than one; `announced` is the header's count.
std::string notracks(int announced);
std::string severaltracks(int announced);
// Why a file is left alone: its header is no Standard MIDI File header
// (`why` says what the reader found), or it has a format other than 0 and 1.
std::string notmidi(const std::string& why);
std::string otherformat(unsigned version);
// Those lines, for any face; `done` says what became of the tracks ("converted").
std::vector<std::string> carried(const MidiRead& reader, const std::vector<std::string>& chunks, const char* done,
                                 int leftout = 0);

}  // namespace quavora
