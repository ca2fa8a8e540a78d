// Pieces the conversions share: where the output goes and how it is
// committed, how a damaged input is reported, and the report lines about
// what was carried besides the events.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "job.h"
#include "midiread.h"
#include "safeoutput.h"

namespace quavora {

// The root and notifier of the file being converted (set by runjob).
extern std::string jobroot;
extern Notifier* jobnotifier;
// What became of the file being converted; the conversions and the probe fill it in.
extern Outcome jobresult;
// The folder below FORMAT0 or FORMAT1 that the output goes to ("" for none).
extern std::string jobsubdir;
// Set while a check runs: the conversion writes nothing.
extern bool dryrun;
// The name an output is named by (the source's title), the output kept in
// memory, and which formats are converted.
extern const char* jobtitle;
extern bool jobmemory;
extern Direction jobdirection;

// Runs the conversion the Conversion holds with the job state above.
Outcome runjob(const Source& source, const Target& target, const Settings& settings, Notifier& notifier);

// Records that the file is left alone, and why.
void leavealone(const std::string& reason);

// The message for an input that cannot be opened ("cannot open NAME: reason").
std::string cannotopen(const char* name);

// The output of one conversion, written safely (see SafeOutput) under its
// final name in the FORMAT0 or FORMAT1 directory, at the path the face
// chose, or in memory.
class OutputFile : public SafeOutput {
 public:
  // Makes the directory `sub` under the root (and jobsubdir below it) when it
  // is missing and sets dirname and output for the file named by jobtitle.
  // Throws ConvertError when the directory cannot be made or the output would
  // be the input. In a dry run it makes nothing and only checks that it could.
  static OutputFile open(const char* sub);

  // As SafeOutput::commit, and records the output as the job's result.
  void commit(std::unique_ptr<MidiWrite>& writer);

 private:
  using SafeOutput::SafeOutput;
};

// Throws ConvertError for a damaged input: "track N, byte offset X: what".
// A trackno of 0 leaves the track out.
[[noreturn]] void damaged(int trackno, long offset, const std::string& what);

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

// The reasons every face gives for an input that holds no MIDI file to read,
// so that converting, copying and describing it say the same.
extern const char isfolder[];   // "is a folder"
extern const char emptyfile[];  // "empty file: not a MIDI file"
extern const char textmodedamage[];  // "damaged by a text-mode transfer: every LF became CR LF"

// Throws ConvertError for an input that is no file to read: a folder
// (isfolder), a pipe or a device, or an empty file (emptyfile).
void checkinput(const char* name);

// For the file of `reader` when a text-mode transfer damaged it
// (MidiRead::textmode()): refuses it (ConvertError, textmodedamage) unless
// `mend`, and then gives the bytes it held before the transfer and the report
// line of the undo. False, having read little more than the chunk heads, for
// any other file.
bool untextmode(MidiRead& reader, bool mend, std::vector<unsigned char>& bytes, std::string& line);
// Converts `bytes` (Format1or0) in place of the input, under its name.
void convertbytes(const std::vector<unsigned char>& bytes);

// The final path of the output when the face chose it (-o), else "": the
// conversion then writes there, in a folder that must exist, in place of
// its FORMAT0 or FORMAT1 folder.
extern std::string joboutput;

// Adds the report lines about a file that `reader` has run over: a header
// whose track count differs from the track chunks the file holds, the chunks
// of unknown type carried (their types in `chunks`, in order), and bytes
// behind the last chunk that were left out. `leftout` track chunks beyond
// the header's count were left out (each with a line of its own).
void notecarried(const MidiRead& reader, const std::vector<std::string>& chunks, int leftout = 0);

// The conversions' readers' options for a file as it stands: a data byte
// above 127 refused (or clipped, with repair), a track ended at its first End
// of Track, and the repairs under repair.
int readeroptions();
// The report lines of a repair log, by track and in the order met ("track 2:
// 14 data bytes above 127 clipped to 127 (first at byte offset 812)").
std::vector<std::string> mendlines(std::vector<MidiRead::Mend> mends, long uncounted = 0);
std::vector<std::string> mendlines(const MidiRead& reader);
// Appends the entries of reader's log to `into`, and their uncounted rest to `uncounted`.
void gathermends(const MidiRead& reader, std::vector<MidiRead::Mend>& into, long& uncounted);
// Adds mendlines() to the job's report.
void notemends(const MidiRead& reader);
void notemends(const std::vector<MidiRead::Mend>& mends, long uncounted);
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
