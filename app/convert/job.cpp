// SPDX-License-Identifier: MIT
// The context of a conversion, the output location rule, the failures of a
// conversion and its report lines.
#include "job.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "convert.h"
#include "midierror.h"
#include "midifault.h"
#include "midiread.h"
#include "midiwrite.h"
#include "platform.h"
#include "safeoutput.h"

namespace quavora {

// These texts are shared so that a conversion and the description of a file use the same words.
// textmodedamage is also the start of the line that untextmode() reports after a repair.
const char isfolder[] = "is a folder";
const char emptyfile[] = "empty file: not a MIDI file";
const char notregular[] = "not a regular file (a pipe or a device)";
const char textmodedamage[] = "damaged by a text-mode transfer: every LF became CR LF";

// stat() follows symbolic links, so a link to a folder counts as one. A path that cannot be
// examined gives false, the same as a missing one.
bool isdir(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

// Makes `dir` and any missing parent; an existing directory is no failure.
void makedirs(const std::string& dir) {
  // Mostly it is there already (a batch writes many files to one folder):
  // one call each then. The walk from the top names a part that fails.
  if (::mkdir(dir.c_str(), 0777) == 0 || (errno == EEXIST && isdir(dir))) return;
  // The search starts at 1 to skip the leading slash, which would give an empty part. For "/a/b"
  // it makes "/a" first and then, with no slash left, the whole path.
  for (std::size_t slash = 1;; ++slash) {
    slash = dir.find('/', slash);
    const std::string part = dir.substr(0, slash);
    if (::mkdir(part.c_str(), 0777) != 0) {
      struct stat st;
      // EEXIST alone proves only that the name is taken, so stat() has to show that a folder holds
      // it.
      if (errno != EEXIST || ::stat(part.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        // A file in the way is reported as not being a directory, which tells more than that the
        // name exists.
        if (errno == EEXIST) errno = ENOTDIR;
        throw ConvertError(syserror("cannot make the output directory", part));
      }
    }
    if (slash == std::string::npos) return;
  }
}

// Fails as makedirs(dir) would, without making anything: every part that
// exists is a folder, and the last one that exists takes new entries.
void checkdirs(const std::string& dir) {
  // When even the first part of an absolute path is missing, the top folder is the one that has to
  // take the new entry.
  std::string last = "/";
  for (std::size_t slash = 1;; ++slash) {
    slash = dir.find('/', slash);
    const std::string part = dir.substr(0, slash);
    struct stat st;
    if (::stat(part.c_str(), &st) != 0) {
      // Only a missing part may still be made. Another error, such as a parent that may not be
      // searched, would stop makedirs() too.
      if (errno != ENOENT) throw ConvertError(syserror("cannot make the output directory", part));
      // Adding an entry to a folder takes both write and search permission on it. Below a missing
      // part nothing can exist, so the walk ends here.
      if (::access(last.c_str(), W_OK | X_OK) != 0) throw ConvertError(syserror("cannot make the output directory", part));
      return;
    }
    if (!S_ISDIR(st.st_mode)) {
      // stat() succeeded and left no error to report, so errno is set by hand for the message.
      errno = ENOTDIR;
      throw ConvertError(syserror("cannot make the output directory", part));
    }
    last = part;
    if (slash == std::string::npos) return;
  }
}

// The path is only put behind the working directory: "out" in /work becomes "/work/out", and ".."
// or links stay as they are. If the working directory cannot be found, the path comes back
// unchanged.
std::string absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[4096];
  if (!::getcwd(cwd, sizeof cwd)) return path;
  return std::string(cwd) + "/" + path;
}

}  // namespace

// The readers open their input by name, so bytes in memory are given a descriptor with a path that
// can be opened. The fallback is a real temporary file, and named_ records that release() has to
// unlink it.
MemoryInput::MemoryInput(const void* data, std::size_t size) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  fd_ = memoryfile();
  if (fd_ >= 0) {
    path_ = fdpath(fd_);
  } else {
    fd_ = tempfile(tempdir(), path_);
    named_ = true;
  }
  // pwrite() may take fewer bytes than offered, so the loop goes on from where it stopped: with 10
  // bytes and 4 written, the next call offers 6 at offset 4. With size 0 it does not run and the
  // file stays empty.
  for (std::size_t at = 0; at < size;) {
    const ssize_t put = ::pwrite(fd_, bytes + at, size - at, static_cast<off_t>(at));
    if (put < 0 && errno == EINTR) continue;
    // A result of 0 counts as a failure too, since otherwise the loop could go round forever
    // without moving on.
    if (put <= 0) {
      // The message is built before release(), whose unlink() and close() can change errno. The
      // release has to be called here because a constructor that throws gets no destructor call.
      const std::string why = syserror("cannot write a temporary file in", tempdir());
      release();
      throw ConvertError(why);
    }
    at += static_cast<std::size_t>(put);
  }
}

// The fields are reset at the end, so a second call finds nothing to unlink or close.
void MemoryInput::release() {
  if (named_) ::unlink(path_.c_str());
  if (fd_ >= 0) ::close(fd_);
  named_ = false;
  fd_ = -1;
}

Context::Context(const Source& source, const Target& target, const Settings& settings, Notifier& notifier)
    : source(source), target(target), settings(settings), notifier(notifier) {
  outcome.file = source.path();
  // A target of kind none has nowhere to put a result, so it is handled as a check even if the
  // target does not ask for a dry run.
  dry = target.dry() || target.kind() == Target::none;
  outcome.check = dry;
  const std::size_t slash = source.path().rfind('/');
  // The title names the output file in outputpath(). It is the part behind the last slash:
  // "a/b.mid" gives "b.mid", while "a/" gives an empty title.
  title = slash == std::string::npos ? source.path() : source.path().substr(slash + 1);
}

Context::~Context() = default;

// A file is read where it lies, so input is its own path. Only bytes in memory go through a
// MemoryInput.
void Context::openinput() {
  if (!source.inmemory()) {
    input = source.path();
    return;
  }
  openinput(source.data(), source.size());
}

// This also replaces an earlier input: probe() calls it with the mended bytes of a damaged file,
// and from then on input names those while source still names the original. The path is usable
// only as long as memory holds its object.
void Context::openinput(const unsigned char* data, std::size_t size) {
  memory = std::make_unique<MemoryInput>(data, size);
  input = memory->path();
}

// The first place that has a value wins, and an empty string counts as no value, so an empty HOME
// falls through to the user database. The result is a copy, which matters because getpwuid()
// returns storage that a later call may overwrite.
std::string rootdir(const char* option) {
  if (option && *option) return option;
  if (const char* env = std::getenv("QUAVORA_ROOT"); env && *env) return env;
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return ".";
}

namespace {

// The folder that holds `path` ("/" for a name at the top).
std::string parentof(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // With the trailing slashes gone, "/a/b/" gives "/a", "/a" gives "/", and a bare "a" gives ".".
  // The loop above leaves one character standing, so "/" is its own parent.
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The root is made when it is missing, but not the folders above it: a
// mistyped root fails instead of growing a whole tree.
void makeroot(const std::string& root, bool dry) {
  if (isdir(root)) return;
  const std::string parent = parentof(root);
  if (!isdir(parent)) throw ConvertError("no such folder: " + parent);
  // A check is content once the parent exists. Otherwise EEXIST with a folder in place is a
  // success, since another process may have made the root after the first test.
  if (dry || ::mkdir(root.c_str(), 0777) == 0 || (errno == EEXIST && isdir(root))) return;
  if (errno == EEXIST) errno = ENOTDIR;
  throw ConvertError(syserror("cannot make the output directory", root));
}

// The final path of the output of `context` in the folder `sub` (FORMAT0 or
// FORMAT1) under the target's root, or at the target's path; makes (or in a
// check, checks) the folders it needs.
std::string outputpath(const Context& context, const char* sub) {
  const Target& target = context.target;
  if (target.kind() == Target::file) {
    // A path the face chose: its folder is the person's, and must be there.
    const std::string to = absolute(target.path());
    const std::string dir = parentof(to);
    // No folder is made on this way, neither in a check nor in a real run.
    if (!isdir(dir)) throw ConvertError("no such folder: " + dir);
    return to;  // what it names is judged by SafeOutput
  }
  const std::string root = absolute(target.root());
  std::string dir = root + "/" + sub;
  // A root of /out, sub FORMAT0, subdir a and title x.mid together give /out/FORMAT0/a/x.mid.
  if (!target.subdir().empty()) dir += "/" + target.subdir();
  // A root that is a file is reported as the folder that cannot be made.
  struct stat st;
  // This has to come before makedirs(), which would make the folders above a missing root as well
  // and so defeat the rule that makeroot() keeps.
  if (::stat(root.c_str(), &st) != 0) makeroot(root, context.dry);
  if (context.dry)
    checkdirs(dir);
  else
    makedirs(dir);
  return dir + "/" + context.title;
}

}  // namespace

OutputFile::OutputFile(Context& context, std::string final)
    : SafeOutput(std::move(final), context.input.c_str(), context.dry, &context.notifier), context_(context) {}

OutputFile::OutputFile(Context& context, Memory memory) : SafeOutput(std::move(memory), context.dry), context_(context) {}

OutputFile::OutputFile(Context& context, Stream stream) : SafeOutput(std::move(stream), context.dry), context_(context) {}

// Only a target with a place in the file system reaches outputpath(), so memory and stream targets
// never cause a folder to be made. Kind none shares the memory form, and its context is always
// dry.
OutputFile OutputFile::open(Context& context, const char* sub) {
  const Target::Kind kind = context.target.kind();
  if (kind == Target::memory || kind == Target::none) return OutputFile(context, Memory{tempdir()});
  if (kind == Target::stream) return OutputFile(context, Stream{tempdir(), context.target.fd(), context.target.path()});
  return OutputFile(context, outputpath(context, sub));
}

void OutputFile::commit(std::unique_ptr<MidiWrite>& writer) {
  // This goes first: if it throws, the outcome is not marked as converted and names no output.
  SafeOutput::commit(writer);
  context_.outcome.kind = Outcome::converted;
  context_.outcome.output = streamed() ? name() : finalpath();
  // The bytes are moved into the outcome, so this object should not be asked for them afterwards.
  context_.outcome.data = std::move(bytes());
}

// This never returns, and callers count on that by writing no return behind it. Those with no
// track to name pass 0, and those with no position pass -1.
void damaged(int trackno, long offset, const std::string& what) {
  throw ConvertError(midiio::Error::describe(trackno, offset, what));
}

// The product is formed in 64 bits so that a large count times 100 does not overflow where long
// has 32, and the percentage is capped at 100.
void JobProgress::step(long done) {
  const int percent = static_cast<int>(std::min<std::int64_t>(100, static_cast<std::int64_t>(done) * 100 / total_));
  // next_ is the count at which the next percent begins: with a total of 1000 and 250 done it is
  // 1000 * 26 / 100 = 260. With a total of 50 and 10 done that formula gives 10 again, so done + 1
  // makes sure that it moves on.
  next_ = std::max<long>(done + 1, static_cast<long>(static_cast<std::int64_t>(total_) * (percent + 1) / 100));
  // Cancelling leaves by the same exception as a failure, so it is noticed only when a step is
  // reported.
  if (notifier_.cancelled()) throw ConvertError("cancelled");
  notifier_.progress(percent);
}

// A check keeps the notice in its outcome but does not show it.
void Context::shownotice(const char* caption, const char* text) {
  outcome.caption = caption;
  outcome.text = text;
  if (!dry) notifier.notice(caption, text);
}

// The fallback text is needed because a string must not be built from a null pointer.
void ConvertRead::error(const char* msg) { throw ConvertError(msg ? msg : "the reader reported an error"); }

void truncated(int trackno, const MidiTruncated& cut) { damaged(trackno, -1, cut.what()); }

void runall(MidiRead& reader) {
  const int ok = judged(reader, [&] { return reader.run(); });
  // A reader can fail without giving a reason, so failure() may be null here.
  if (!ok) damaged(reader.trackno_, reader.geteventpos(), reader.failure() ? reader.failure() : "cannot be read");
  // A run can end well although an event crossed the end of its chunk, so this is tested
  // separately. Neither a track nor an offset is known for it.
  if (reader.overran()) damaged(0, -1, "an event runs past the end of its track chunk");
}

std::string notafile(const char* name) {
  struct stat st;
  // An empty result therefore means only that nothing speaks against opening the file, not that it
  // exists.
  if (::stat(name, &st) != 0) return "";  // opening it says why
  if (S_ISDIR(st.st_mode)) return isfolder;
  // A pipe or a device has no size to check chunks against, the conversions
  // read their input more than once, and opening a pipe waits for a writer.
  if (!S_ISREG(st.st_mode)) return notregular;
  return "";
}

// A missing file or a device gives false, so true is said only of a regular file known to hold no
// byte.
bool isempty(const char* name) {
  struct stat st;
  return ::stat(name, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

// An empty file is an error here, whereas runconversion() leaves it alone.
void checkinput(const char* name) {
  if (const std::string why = notafile(name); !why.empty()) throw ConvertError(why);
  if (isempty(name)) throw ConvertError(emptyfile);
}

// Commas go in from the right, so the positions still to come do not shift: 1234567 becomes
// 1234,567 and then 1,234,567. The sign is added last and so never counts as a digit.
std::string grouped(std::int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return n < 0 ? "-" + digits : digits;
}

namespace {

// The plural is made by adding "s" for every count but 1, zero included, so the noun has to form
// its plural that way.
std::string counted(long n, const char* what) {
  return grouped(n) + " " + what + (n == 1 ? "" : "s");
}

}  // namespace

bool untextmode(MidiRead& reader, bool mend, std::vector<unsigned char>& bytes, std::string& line) {
  // On false, bytes and line are left untouched, and the caller goes on with the same reader.
  if (!reader.textmode()) return false;
  if (!mend) throw ConvertError(textmodedamage);
  bytes.clear();
  // The whole file is read again from its first byte, because the repaired copy has to replace all
  // of it.
  reader.seek(0);
  for (int b; (b = reader.getlf()) >= 0;) bytes.push_back(static_cast<unsigned char>(b));
  // Each pair read back as LF makes the copy one byte shorter, so the difference in size is the
  // number of pairs: 1000 bytes read back as 990 mean 10 pairs.
  line = std::string(textmodedamage) + "; undone: " +
         counted(reader.getfilesize() - static_cast<long>(bytes.size()), "CR LF pair") + " read back as LF";
  return true;
}

std::vector<std::string> carried(const MidiRead& reader, const std::vector<std::string>& chunks, const char* done,
                                 int leftout) {
  std::vector<std::string> notes;
  const int held = reader.gettrackchunks();
  // With 2 tracks announced, 3 held and 1 left out, the 2 remaining match the header and nothing
  // more needs saying.
  if (leftout > 0 && held - leftout == reader.tracks_) {
    // The line of each chunk left out says it all.
  } else if (leftout > 0) {
    // With 2 announced, 5 held and 1 left out, the line ends in "the file holds 5: 4" and the word
    // in done.
    notes.push_back("the header announces " + counted(reader.tracks_, "track") + ", the file holds " +
                    std::to_string(held) + ": " + std::to_string(held - leftout) + " " + done);
  } else if (reader.tracks_ != held && held == 0)
    notes.push_back("the header announces " + counted(reader.tracks_, "track") + ", the file holds none");
  else if (reader.tracks_ != held)
    notes.push_back("the header announces " + counted(reader.tracks_, "track") + ", the file holds " +
                    std::to_string(held) + ": " + (held == 1 ? "it is" : "all " + std::to_string(held)) + " " + done);
  // A type that occurs twice is listed twice, so the list always agrees with the count before it.
  if (!chunks.empty()) {
    std::string list;
    for (const std::string& type : chunks) list += (list.empty() ? "" : ", ") + type;
    notes.push_back("carried " + counted(static_cast<long>(chunks.size()), "unknown chunk") + " (" + list + ")");
  }
  if (reader.gettrailing() > 0)
    notes.push_back("left out " + counted(reader.gettrailing(), "byte") + " behind the last chunk, which are no chunk");
  return notes;
}

std::string notracks(int announced) {
  if (announced == 0) return "the file announces no track: there is nothing to convert";
  return "the header announces " + counted(announced, "track") + ", but the file holds no track chunk: there is nothing to convert";
}

// The header of such a file may well announce a single track. The text then speaks of the chunks
// found, since quoting the number 1 would explain nothing.
std::string severaltracks(int announced) {
  return "a format 0 file holds one track, but this one " +
         (announced > 1 ? "announces " + std::to_string(announced) : std::string("holds more than one track chunk"));
}

std::string notmidi(const std::string& why) {
  // rfind() with position 0 tests for a prefix only. A reason that already opens with the phrase
  // is kept as it is, so the phrase does not appear twice.
  return why.rfind("not a Standard MIDI File", 0) == 0 ? why : "not a Standard MIDI File: " + why;
}

std::string otherformat(unsigned version) {
  return "format " + std::to_string(version) + " (only formats 0 and 1 are converted)";
}

void Context::notecarried(const MidiRead& reader, const std::vector<std::string>& chunks, int leftout) {
  for (std::string& note : carried(reader, chunks, "converted", leftout)) outcome.notes.push_back(std::move(note));
}

// The data byte check and the end at the first End of Track hold for every conversion, and only
// the mending depends on the settings.
int Context::readeroptions() const {
  return MidiRead::opt_checkdata | MidiRead::opt_firstend | (settings.repair ? MidiRead::opt_repair : 0);
}

namespace {

std::string mendline(const MidiRead::Mend& m, bool cut) {
  using Mend = MidiRead::Mend;
  // Three repairs of which the first is at 120 read "(first at byte offset 120)", and a single one
  // reads "(at byte offset 120)".
  const std::string at = std::string(m.count > 1 && m.kind != Mend::behindend ? " (first at byte offset " : " (at byte offset ") +
                         std::to_string(m.first) + ")";
  std::string line;
  switch (m.kind) {
    case Mend::clipped: line = counted(m.count, "data byte") + " above 127 clipped to 127" + at; break;
    case Mend::straystatus:
      line = "left out " + counted(m.count, "status byte") + " that a file cannot hold (F1, F4, F5, F9, FD), with " +
             (m.count == 1 ? "its data" : "their data") + at;
      break;
    case Mend::orphandata: line = "left out " + counted(m.count, "data byte") + " with no status byte to use" + at; break;
    case Mend::cutmeta: line = "cut " + counted(m.count, "meta event") + " that ran past the track chunk at its end" + at; break;
    case Mend::cutsysex:
      line = "cut " + counted(m.count, "system exclusive event") + " that ran past the track chunk at its end" + at;
      break;
    case Mend::cuttrack:
      // For this kind the count is the number of bytes missing from the file, not a number of
      // events.
      line = "the file ends " + counted(m.count, "byte") +
             " short of the track chunk's end: its whole events kept, ended there with an End of Track";
      break;
    case Mend::lonedelta:
      line = "left out " + std::string(m.count == 1 ? "a delta time" : grouped(m.count) + " delta times") +
             " with no event behind it at the end of the track chunk" + at;
      break;
    case Mend::noend:
      // The line of the cut already mentions the added End of Track. The empty string tells
      // mendlines() to leave this repair out.
      if (cut) return "";  // said by the line of the cut
      line = "no End of Track: one added at its last event";
      break;
    case Mend::behindend: line = "left out " + counted(m.count, "byte") + " behind its End of Track"; break;
    case Mend::cutfixed:
      line = "left out " + counted(m.count, "meta event") + " of a fixed length that ran past the track chunk" + at;
      break;
    case Mend::closedsysex:
      line = "cut " + counted(m.count, "system exclusive message") +
             " that ran past the track chunk at its end, closed with F7" + at;
      break;
  }
  // A repair with track 0 belongs to no track and gets no prefix.
  return m.track > 0 ? "track " + std::to_string(m.track) + ": " + line : line;
}

}  // namespace

std::vector<std::string> mendlines(std::vector<MidiRead::Mend> mends, long uncounted) {
  // The sort must be stable: within one track the repairs keep the order in which they were met.
  std::stable_sort(mends.begin(), mends.end(),
                   [](const MidiRead::Mend& a, const MidiRead::Mend& b) { return a.track < b.track; });
  std::vector<std::string> lines;
  for (const MidiRead::Mend& m : mends) {
    bool cut = false;
    // The whole list is searched, since the cut of a track may stand before or behind its missing
    // End of Track.
    for (const MidiRead::Mend& o : mends) cut = cut || (o.track == m.track && o.kind == MidiRead::Mend::cuttrack);
    std::string line = mendline(m, cut);
    if (!line.empty()) lines.push_back(std::move(line));
  }
  // These are repairs that the reader counted without keeping a record, so they can be given only
  // as a sum.
  if (uncounted > 0) lines.push_back("and " + grouped(uncounted) + " further repairs of the same kinds");
  return lines;
}

// Both results are added to, not replaced, so the repairs of several readers can be gathered in
// turn. The caller has to start uncounted at 0.
void gathermends(const MidiRead& reader, std::vector<MidiRead::Mend>& into, long& uncounted) {
  for (int i = 0; i < reader.getmendcount(); ++i) into.push_back(reader.getmend(i));
  uncounted += reader.getmendsuncounted();
}

std::vector<std::string> mendlines(const MidiRead& reader) {
  std::vector<MidiRead::Mend> mends;
  long uncounted = 0;
  gathermends(reader, mends, uncounted);
  return mendlines(std::move(mends), uncounted);
}

namespace {

// These short names go into outcome.repairs, beside the sentences of mendline(). A new kind needs
// an entry in both switches, or it is reported with an empty name.
const char* mendname(MidiRead::Mend::Kind kind) {
  using Mend = MidiRead::Mend;
  switch (kind) {
    case Mend::clipped: return "clipped";
    case Mend::straystatus: return "stray_status";
    case Mend::orphandata: return "orphan_data";
    case Mend::cutmeta: return "cut_meta";
    case Mend::cutsysex: return "cut_sysex";
    case Mend::cuttrack: return "cut_track";
    case Mend::lonedelta: return "lone_delta";
    case Mend::noend: return "no_end";
    case Mend::behindend: return "behind_end";
    case Mend::cutfixed: return "cut_fixed_meta";
    case Mend::closedsysex: return "closed_sysex";
  }
  return "";
}

}  // namespace

void Context::notemends(const std::vector<MidiRead::Mend>& mends, long uncounted) {
  // mendlines() sorts a copy of its own, which is why the records below are sorted again by the
  // same rule.
  for (std::string& line : mendlines(mends, uncounted)) outcome.notes.push_back(std::move(line));
  // In the order of the lines: by track, and as met within a track.
  std::vector<MidiRead::Mend> bytrack = mends;
  std::stable_sort(bytrack.begin(), bytrack.end(),
                   [](const MidiRead::Mend& a, const MidiRead::Mend& b) { return a.track < b.track; });
  // The records and the lines need not match one to one: a missing End of Track in a cut track has
  // a record but no line, and the uncounted repairs have a line but no record.
  for (const MidiRead::Mend& m : bytrack) outcome.repairs.push_back({mendname(m.kind), m.track, m.first, m.count});
}

void Context::notemends(const MidiRead& reader) {
  std::vector<MidiRead::Mend> mends;
  long uncounted = 0;
  gathermends(reader, mends, uncounted);
  notemends(mends, uncounted);
}

namespace {

// Decodes one track chunk as the conversions would, without repairs.
class TrackCheck : public ConvertRead {
 public:
  // With a null stream the check opens the file for itself, so the position of a reader already at
  // work on it does not move.
  explicit TrackCheck(const char* name) : ConvertRead(name, nullptr) {
    options_ = opt_rawcontrol | opt_rawmeta | opt_rawsysex | opt_checkdata | opt_firstend;
  }
  // True when the chunk whose head is at `chunk` lies wholly inside the file.
  bool inside(long chunk) {
    seek(chunk);
    // The head of a chunk is 8 bytes: 4 of type, then the length with its highest byte first.
    const unsigned char* h = need(8);
    if (h == nullptr) return false;
    // The first byte is widened before the shift, because a value from 0x80 up moved by 24 bits
    // does not fit a signed int. The bytes 00 00 01 02 give 258.
    const long length = static_cast<long>(static_cast<std::uint32_t>(h[4]) << 24 | h[5] << 16 | h[6] << 8 | h[7]);
    // A chunk at offset 22 with a length of 100 ends at 22 + 8 + 100 = 130, and it is inside when
    // the data reaches at least that far.
    return chunk + 8 + length <= getsmfend();
  }
};

}  // namespace

// The result is the reason why the chunk fails, or an empty string. The header is read first, and
// then the reader jumps straight to the one chunk without going through those before it.
std::string undecodable(const char* name, long chunk, int trackno) {
  TrackCheck r(name);
  if (!r.getf()) return cannotopen(name);
  try {
    if (!r.runhead()) return r.failure() ? r.failure() : "no header";
    r.seek(chunk);
    // The jump bypasses the reader's own counting of tracks, so the number is set by hand.
    r.trackno_ = trackno;
    if (!r.runtrack(trackno))
      return "byte offset " + std::to_string(r.geteventpos()) + ": " + (r.failure() ? r.failure() : "cannot be read");
    if (r.overran()) return "an event runs past the end of its track chunk";
  } catch (const MidiTruncated&) {
    // A chunk cut by the file's end is a cut track, not foreign data: the
    // conversion judges it (and repairs it under repair). One that the file
    // holds whole, whose event runs past its end, cannot be decoded.
    const long at = r.geteventpos();
    // The position was saved first because inside() seeks with this same reader.
    if (r.inside(chunk)) return "byte offset " + std::to_string(at) + ": the event runs past the end of its track chunk";
  }
  // An empty result covers two cases, a chunk that decodes and one cut off by the end of the file,
  // so it does not prove that every event could be read.
  return "";
}

std::string leftoutchunk(int trackno, const std::string& why) {
  return "left out track chunk " + std::to_string(trackno) +
         ", which the header does not announce and whose events cannot be decoded (" + why + ")";
}

// This is an outcome and not an error: nothing is thrown, so the caller has to return by itself.
void Context::leavealone(const std::string& reason) {
  outcome.kind = Outcome::leftalone;
  outcome.reason = reason;
}

// The message depends on errno, so this has to be called right after the failed opening, before
// another call changes it.
std::string cannotopen(const char* name) { return syserror("cannot open", name); }

}  // namespace quavora
